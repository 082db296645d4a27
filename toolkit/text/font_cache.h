// Text measuring and rasterising with FreeType; glyphs are cached per face, size and glyph.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/theme/theme.h"

namespace toolkit {

// An 8-bit coverage mask of a line of text; the baseline is `ascent` pixels below the top.
struct TextBitmap {
  int width = 0;
  int height = 0;
  int ascent = 0;
  std::vector<uint8_t> coverage;
};

class FontCache {
 public:
  FontCache();
  ~FontCache();
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  // The size of `text` in units when drawn at `size` units with the theme's font for `style`.
  Extent measure(std::string_view text, float size, const TextStyle& style, const Theme& theme);
  // The text rasterised at `pixelSize` pixels.
  TextBitmap render(std::string_view text, float pixelSize, const TextStyle& style, const Theme& theme);
  // True when `codepoint` can be drawn by the theme font or one of the fallbacks.
  bool canDraw(char32_t codepoint, const TextStyle& style, const Theme& theme);
  // Overrides the system font used for characters the theme font lacks ("" finds none).
  void setFallbackPath(std::string path);
  // How many glyph bitmaps are held (for tests).
  size_t cachedGlyphs();

 private:
  struct Face;
  struct Glyph {
    int left = 0, top = 0, width = 0, height = 0;
    float advance = 0;
    std::vector<uint8_t> coverage;
  };
  struct Run {
    Face* face;
    unsigned glyphIndex;
  };

  Face* faceFor(const ResourcePtr& font);
  Face* fallbackFace();
  std::vector<Run> shape(std::string_view text, Face* primary);
  const Glyph& glyph(Face* face, unsigned index, float pixelSize);
  Face* primaryFace(const TextStyle& style, const Theme& theme);

  std::mutex mutex_;
  void* library_ = nullptr;
  std::map<const Resource*, std::unique_ptr<Face>> faces_;
  std::map<std::tuple<Face*, unsigned, int>, Glyph> glyphs_;
  bool fallbackResolved_ = false;
  std::string fallbackPath_;
  ResourcePtr fallbackResource_;
};

FontCache& fontCache();

// Splits UTF-8 into code points; a bad byte becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);

}  // namespace toolkit
