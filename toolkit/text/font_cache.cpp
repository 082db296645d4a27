/*
 * Turns UTF-8 text into sizes and coverage masks. measure and render lock the mutex, pick a
 * primary face, let shape choose a face and glyph index for each code point, and take the glyphs
 * from a cache that rasterises them on first use. The private methods touch the shared maps
 * without locking, so their callers must hold the mutex, which is not recursive. Faces and glyphs
 * stay cached for the life of the object.
 */
#include "toolkit/text/font_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "platform/fonts.h"

namespace toolkit {

// Holds the resource because FreeType reads the font bytes in place while the face is open, and
// sizeKey because a face has one current size at a time.
struct FontCache::Face {
  ResourcePtr resource;
  FT_Face face = nullptr;
  int sizeKey = -1;
};

namespace {

// Sizes are cached in 1/64 pixel steps, FreeType's own unit.
int sizeKeyOf(float pixelSize) { return static_cast<int>(std::lround(pixelSize * 64)); }

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes; -1 marks a byte that cannot start a
    // sequence.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    bool bad = extra < 0;
    if (extra > 0 && i + static_cast<size_t>(extra) >= text.size()) bad = true;
    char32_t cp = 0;
    if (!bad) {
      // The mask keeps the payload bits of the lead byte: C3 A9 starts with 3, and 3 << 6 | 0x29
      // gives E9.
      cp = extra == 0 ? c : c & (0x3F >> extra);
      for (int k = 1; k <= extra && !bad; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) bad = true;
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    if (bad) {
      out.push_back(U'\uFFFD');
      // Moving on by one byte lets decoding resume at the next valid lead; a text ending in a
      // cut-off E2 82 yields two U+FFFD.
      ++i;
    } else {
      out.push_back(cp);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return out;
}

FontCache::FontCache() {
  FT_Library library = nullptr;
  // If FreeType does not start, library_ stays null, faceFor returns null and texts come out
  // empty.
  if (FT_Init_FreeType(&library) == 0) library_ = library;
}

FontCache::~FontCache() {
  // Faces go first: FT_Done_FreeType closes those still open, and closing them again afterwards
  // would touch freed memory.
  for (auto& [key, face] : faces_) {
    if (face) FT_Done_Face(face->face);  // fonts that failed to load are kept as empty entries
  }
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

FontCache::Face* FontCache::faceFor(const ResourcePtr& font) {
  if (!font || library_ == nullptr) return nullptr;
  auto it = faces_.find(font.get());
  if (it != faces_.end()) return it->second.get();
  auto face = std::make_unique<Face>();
  face->resource = font;
  if (FT_New_Memory_Face(static_cast<FT_Library>(library_), font->content.data(),
                         static_cast<FT_Long>(font->content.size()), 0, &face->face) != 0) {
    // The null entry keeps a font that cannot be opened from being parsed again on each lookup.
    faces_[font.get()] = nullptr;
    return nullptr;
  }
  Face* raw = face.get();
  faces_[font.get()] = std::move(face);
  return raw;
}

void FontCache::setFallbackPath(std::string path) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Marked as resolved so that fallbackFace does not search the system and replace this choice.
  fallbackResolved_ = true;
  fallbackPath_ = std::move(path);
  fallbackResource_ = LoadResourceFromPath(fallbackPath_);
}

FontCache::Face* FontCache::fallbackFace() {
  if (!fallbackResolved_) {
    // Set before the search, which therefore runs once even when it finds nothing.
    fallbackResolved_ = true;
    fallbackPath_ = platform::findCjkFontFile();
    fallbackResource_ = LoadResourceFromPath(fallbackPath_);
  }
  return faceFor(fallbackResource_);
}

// Tries the theme's font for the style, then its plain font, then the embedded Noto Sans, which
// also replaces a font FreeType cannot open. Returns null if that fails as well.
FontCache::Face* FontCache::primaryFace(const TextStyle& style, const Theme& theme) {
  ResourcePtr font = theme.Font(style);
  if (!font) font = theme.Font(TextStyle{});
  if (!font) font = NotoSansRegular();
  Face* face = faceFor(font);
  return face != nullptr ? face : faceFor(NotoSansRegular());
}

std::vector<FontCache::Run> FontCache::shape(std::string_view text, Face* primary) {
  std::vector<Run> runs;
  for (char32_t cp : decodeUtf8(text)) {
    Face* chosen = primary;
    unsigned index = primary ? FT_Get_Char_Index(primary->face, cp) : 0;
    // Index 0 is a font's missing glyph. If no fallback has the character either, the primary face
    // is kept with index 0 and draws its placeholder.
    if (index == 0) {
      for (Face* candidate : {fallbackFace(), faceFor(NotoSansRegular())}) {
        if (candidate == nullptr) continue;
        unsigned i = FT_Get_Char_Index(candidate->face, cp);
        if (i != 0) {
          chosen = candidate;
          index = i;
          break;
        }
      }
    }
    if (chosen != nullptr) runs.push_back({chosen, index});
  }
  return runs;
}

// The reference survives later insertions, since map nodes do not move and none are erased. A
// glyph that fails to load is cached empty, with no advance.
const FontCache::Glyph& FontCache::glyph(Face* face, unsigned index, float pixelSize) {
  int key = sizeKeyOf(pixelSize);
  auto cacheKey = std::make_tuple(face, index, key);
  auto it = glyphs_.find(cacheKey);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  if (face->sizeKey != key) {
    // At 72 dpi a point is a pixel, so the key is the size in FreeType's units: 14 pixels are 896.
    FT_Set_Char_Size(face->face, 0, key, 72, 72);
    face->sizeKey = key;
  }
  if (FT_Load_Glyph(face->face, index, FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    FT_GlyphSlot slot = face->face->glyph;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(slot->bitmap.width);
    g.height = static_cast<int>(slot->bitmap.rows);
    // Unhinted advances, so a text measures the same at every scale.
    g.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
    g.coverage.resize(static_cast<size_t>(g.width) * g.height);
    for (int row = 0; row < g.height; ++row) {
      // Rows lie pitch bytes apart, which can differ from the width, so they are copied one by
      // one.
      const uint8_t* src = slot->bitmap.buffer + row * slot->bitmap.pitch;
      std::copy(src, src + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(row) * g.width);
    }
  }
  return glyphs_.emplace(cacheKey, std::move(g)).first->second;
}

namespace {

struct LineMetrics {
  float ascent = 0;
  float descent = 0;
};

LineMetrics metricsOf(FT_Face face, float pixelSize) {
  // Design units scaled by hand, so the metrics do not depend on the size last set on the face.
  float scale = pixelSize / static_cast<float>(face->units_per_EM);
  // FreeType's descender is negative below the baseline, hence the sign. With 1000 units per em,
  // ascender 900 and descender -300, 20 pixels give 18 and 6.
  return {face->ascender * scale, -face->descender * scale};
}

}  // namespace

Extent FontCache::measure(std::string_view text, float size, const TextStyle& style, const Theme& theme) {
  std::lock_guard<std::mutex> guard(mutex_);
  Face* primary = primaryFace(style, theme);
  if (primary == nullptr || text.empty()) return {};
  float width = 0;
  for (const Run& run : shape(text, primary)) width += glyph(run.face, run.glyphIndex, size).advance;
  // The height comes from the primary face alone, so fallback characters do not change it.
  LineMetrics m = metricsOf(primary->face, size);
  return {std::ceil(width), std::ceil(m.ascent + m.descent)};
}

TextBitmap FontCache::render(std::string_view text, float pixelSize, const TextStyle& style, const Theme& theme) {
  std::lock_guard<std::mutex> guard(mutex_);
  TextBitmap out;
  Face* primary = primaryFace(style, theme);
  if (primary == nullptr || text.empty()) return out;
  auto runs = shape(text, primary);
  LineMetrics m = metricsOf(primary->face, pixelSize);
  float width = 0;
  for (const Run& run : runs) width += glyph(run.face, run.glyphIndex, pixelSize).advance;
  out.ascent = static_cast<int>(std::ceil(m.ascent));
  // One spare column leaves room for pen positions that round up: advances adding up to 10.6 give
  // a width of 12.
  out.width = static_cast<int>(std::ceil(width)) + 1;
  out.height = static_cast<int>(std::ceil(m.ascent + m.descent));
  out.coverage.assign(static_cast<size_t>(out.width) * out.height, 0);
  float pen = 0;
  for (const Run& run : runs) {
    const Glyph& g = glyph(run.face, run.glyphIndex, pixelSize);
    // The pen stays fractional and is rounded per glyph, so errors do not add up: advances of 7.4
    // place glyphs at 0, 7 and 15.
    int x0 = static_cast<int>(std::lround(pen)) + g.left;
    int y0 = out.ascent - g.top;
    for (int row = 0; row < g.height; ++row) {
      int y = y0 + row;
      if (y < 0 || y >= out.height) continue;
      for (int col = 0; col < g.width; ++col) {
        int x = x0 + col;
        if (x < 0 || x >= out.width) continue;
        uint8_t& dst = out.coverage[static_cast<size_t>(y) * out.width + x];
        // Where glyphs overlap the larger coverage wins, so neither erases the other.
        dst = std::max(dst, g.coverage[static_cast<size_t>(row) * g.width + col]);
      }
    }
    pen += g.advance;
  }
  return out;
}

// Searches the faces in the order shape does, but only looks up indices and rasterises nothing.
bool FontCache::canDraw(char32_t codepoint, const TextStyle& style, const Theme& theme) {
  std::lock_guard<std::mutex> guard(mutex_);
  Face* primary = primaryFace(style, theme);
  if (primary != nullptr && FT_Get_Char_Index(primary->face, codepoint) != 0) return true;
  for (Face* candidate : {fallbackFace(), faceFor(NotoSansRegular())}) {
    if (candidate != nullptr && FT_Get_Char_Index(candidate->face, codepoint) != 0) return true;
  }
  return false;
}

size_t FontCache::cachedGlyphs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return glyphs_.size();
}

FontCache& fontCache() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static FontCache& cache = *new FontCache();
  return cache;
}

}  // namespace toolkit
