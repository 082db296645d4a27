/*
 * Captures an X display by running ImageMagick in a shell and parsing the PPM bytes it prints. A
 * failed command, an unexpected header or too few pixel bytes all end in the default Screenshot,
 * whose width of 0 makes empty() true.
 */
#include "support/screenshot.h"

#include <cstdio>
#include <sstream>

#include "support/xvfb.h"

namespace testing_support {

std::string toString(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

Rgb Screenshot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // Three bytes a pixel, row after row: in a shot 10 wide, at(2, 1) starts at byte (1 * 10 + 2) *
  // 3 = 36.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

// ImageMagick writes binary PPM (P6, maxval 255) to standard output: no image library needed.
Screenshot takeScreenshot(const std::string& display, const std::string& keepAs) {
  int status = -1;
  std::string command = "import -window root -depth 8 ppm:-";
  // With &&, a failed import skips convert and its status fails the whole command.
  if (!keepAs.empty()) command = "import -window root -depth 8 png:'" + keepAs + "' && convert '" + keepAs + "' ppm:-";
  const std::string ppm = runWithDisplay(display, command, &status);
  Screenshot shot;
  if (status != 0) return shot;
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();  // the single white space before the pixels
  if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return shot;
  const size_t size = static_cast<size_t>(width) * height * 3;
  const auto offset = static_cast<size_t>(in.tellg());
  if (ppm.size() < offset + size) return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(offset),
                  ppm.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return shot;
}

}  // namespace testing_support
