/*
 * Supplies a theme backed by tables, the embedded fonts, and a loader that reads a file into a
 * Resource. TableTheme reports a missing entry by type, with nullopt for a colour, null for a font
 * and 0 for a size, so callers choose their own fallback. DefaultTheme fills one shared instance
 * on first use.
 */
#include "toolkit/theme/theme.h"

#include <filesystem>
#include <fstream>

#include "toolkit/fonts/embedded_fonts.h"

namespace toolkit {

// The variant is ignored: one table serves light and dark alike.
OptionalColor TableTheme::Color(const std::string& name, ThemeVariant) const {
  auto it = colors.find(name);
  if (it == colors.end()) return std::nullopt;
  return it->second;
}

ResourcePtr TableTheme::Font(const TextStyle& style) const {
  auto it = fonts.find(style);
  return it == fonts.end() ? nullptr : it->second;
}

ResourcePtr TableTheme::Icon(const std::string&) const { return nullptr; }

float TableTheme::Size(const std::string& name) const {
  auto it = sizes.find(name);
  return it == sizes.end() ? 0.0f : it->second;
}

namespace {

ResourcePtr embedded(const char* name, EmbeddedFont font) {
  auto bytes = embeddedFontBytes(font);
  return std::make_shared<const Resource>(Resource{name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
}

}  // namespace

// Built on the first call and shared after that. FontCache keys its faces by resource address, so
// handing out the same pointer each time keeps it to one face per font.
ResourcePtr NotoSansRegular() {
  static ResourcePtr font = embedded("NotoSans-Regular.ttf", EmbeddedFont::NotoSansRegular);
  return font;
}

ResourcePtr NotoSansBoldItalic() {
  static ResourcePtr font = embedded("NotoSans-BoldItalic.ttf", EmbeddedFont::NotoSansBoldItalic);
  return font;
}

ResourcePtr DejaVuSansMono() {
  static ResourcePtr font = embedded("DejaVuSansMono.ttf", EmbeddedFont::DejaVuSansMono);
  return font;
}

ResourcePtr PoppinsLight() {
  static ResourcePtr font = embedded("Poppins_300Light.ttf", EmbeddedFont::PoppinsLight);
  return font;
}

ResourcePtr PoppinsMedium() {
  static ResourcePtr font = embedded("Poppins_500Medium.ttf", EmbeddedFont::PoppinsMedium);
  return font;
}

ResourcePtr LoadResourceFromPath(const std::string& path) {
  if (path.empty()) return nullptr;
  // The path is taken as UTF-8, whatever the platform's narrow encoding is.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
  if (!in) return nullptr;
  // istream::read turns a failed read (a folder, on Linux) into badbit; a stream-buffer
  // iterator would let it throw.
  std::vector<uint8_t> bytes;
  char buffer[1 << 16];
  // The last, short read sets failbit but still delivers bytes, so gcount decides: a file of
  // 100000 bytes arrives as 65536 and then 34464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (!in) break;
  }
  // A read error drops what was read so far, and an empty file counts as no resource.
  if (in.bad() || bytes.empty()) return nullptr;
  auto slash = path.find_last_of("/\\");
  return std::make_shared<const Resource>(
      Resource{slash == std::string::npos ? path : path.substr(slash + 1), std::move(bytes)});
}

std::shared_ptr<const Theme> DefaultTheme() {
  // Never destroyed: detached threads may still ask for it while exit runs static destructors.
  static const auto& theme = *new std::shared_ptr<const Theme>([] {
    auto t = std::make_shared<TableTheme>();
    // Components are red, green, blue and straight alpha, which painters have to premultiply
    // themselves; hover is black at 15 of 255, a light tint.
    t->colors = {
        {"background", {255, 255, 255, 255}}, {"button", {0, 0, 0, 0}},
        {"disabled", {136, 136, 136, 255}},   {"disabledButton", {229, 229, 229, 255}},
        {"error", {244, 67, 54, 255}},        {"focus", {33, 150, 243, 127}},
        {"foreground", {33, 33, 33, 255}},    {"hover", {0, 0, 0, 15}},
        {"placeholder", {136, 136, 136, 255}}, {"pressed", {0, 0, 0, 25}},
        {"primary", {33, 150, 243, 255}},     {"scrollBar", {0, 0, 0, 153}},
        {"separator", {229, 229, 229, 255}},  {"shadow", {0, 0, 0, 51}},
    };
    // Other styles, such as bold alone, are not found here, and FontCache then falls back to the
    // plain font.
    t->fonts = {
        {TextStyle{}, NotoSansRegular()},
        {TextStyle{.Bold = true, .Italic = true}, NotoSansBoldItalic()},
        {TextStyle{.Monospace = true}, DejaVuSansMono()},
    };
    t->sizes = {{"iconInline", 20}, {"innerPadding", 8}, {"lineSpacing", 4}, {"padding", 4},
                {"scrollBar", 16},  {"scrollBarSmall", 3}, {"separator", 1}, {"text", 14},
                {"headingText", 24}, {"subHeadingText", 18}, {"helperText", 12}, {"inputBorder", 2}};
    return t;
  }());
  return theme;
}

}  // namespace toolkit
