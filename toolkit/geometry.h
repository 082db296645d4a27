// Plain value types shared by every part of the toolkit. Units are device-independent unless named pixels.
#pragma once

#include <cstdint>
#include <optional>

namespace toolkit {

struct Point {
  float X = 0;
  float Y = 0;
  Point operator+(Point o) const { return {X + o.X, Y + o.Y}; }
  Point operator-(Point o) const { return {X - o.X, Y - o.Y}; }
  bool operator==(const Point&) const = default;
};

struct Extent {
  float Width = 0;
  float Height = 0;
  Extent max(Extent o) const { return {Width > o.Width ? Width : o.Width, Height > o.Height ? Height : o.Height}; }
  bool operator==(const Extent&) const = default;
};

// Straight-alpha 8-bit colour.
struct Rgba {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  bool operator==(const Rgba&) const = default;
};

using OptionalColor = std::optional<Rgba>;

struct Rect {
  Point Pos;
  Extent Size;
  bool operator==(const Rect&) const = default;
};

}  // namespace toolkit
