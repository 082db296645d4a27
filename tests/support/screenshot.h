// Screenshots of a private X server, read as RGB pixels for probes at known places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::string toString(const Rgb& c);  // "R,G,B"

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool empty() const { return width == 0; }
  Rgb at(int x, int y) const;  // black outside the screen
};

// The whole screen of `display`; empty when it cannot be taken. `keepAs`, when given, also keeps it
// there as PNG for people to look at after a failure.
Screenshot takeScreenshot(const std::string& display, const std::string& keepAs = "");

}  // namespace testing_support
