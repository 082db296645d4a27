// Filled shapes, texts and pictures: the leaves of the canvas tree that a painter draws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas/canvas_object.h"
#include "toolkit/theme/theme.h"

namespace toolkit {

class Rectangle : public CanvasObject {
 public:
  explicit Rectangle(Rgba fill = {}) : fill_(fill) {}
  Rgba FillColor() const;
  void SetFillColor(Rgba fill);

 private:
  Rgba fill_;
};

class Circle : public CanvasObject {
 public:
  explicit Circle(Rgba fill = {}) : fill_(fill) {}
  Rgba FillColor() const;
  void SetFillColor(Rgba fill);

 private:
  Rgba fill_;
};

enum class TextAlign { Leading, Center, Trailing };

// A line of text; its minimum size is the size of the text drawn with its style and size.
class Text : public CanvasObject {
 public:
  Text(std::string text = {}, Rgba color = {0, 0, 0, 255});

  std::string Content() const;
  void SetText(std::string text);
  Rgba Color() const;
  void SetColor(Rgba color);
  // 0 means the theme's "text" size.
  float TextSize() const;
  void SetTextSize(float size);
  TextStyle Style() const;
  void SetStyle(TextStyle style);
  TextAlign Alignment() const;
  void SetAlignment(TextAlign align);

  Extent MinSize() const override;

 private:
  std::string text_;
  Rgba color_;
  float textSize_ = 0;
  TextStyle style_;
  TextAlign align_ = TextAlign::Leading;
};

enum class FillMode { Stretch, Contain };

// Decoded 8-bit RGBA pixels (straight alpha).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// A picture from a file or from bytes; decoded on first use and kept.
class Picture : public CanvasObject {
 public:
  static std::shared_ptr<Picture> FromFile(std::string path);
  static std::shared_ptr<Picture> FromBytes(std::string name, std::vector<uint8_t> bytes);

  FillMode Fill() const;
  void SetFill(FillMode mode);
  const std::string& Name() const { return name_; }
  // The decoded picture, or nullptr when it cannot be read (the failure is logged once).
  std::shared_ptr<const Image> Decoded() const;
  // Where the picture's pixels go inside a box of `box` for the fill mode (relative to the box).
  Rect PlacementIn(Extent box) const;

 private:
  std::string name_;
  std::string path_;
  std::vector<uint8_t> bytes_;
  FillMode fill_ = FillMode::Stretch;
  mutable bool decodeTried_ = false;
  mutable std::shared_ptr<const Image> image_;
};

}  // namespace toolkit
