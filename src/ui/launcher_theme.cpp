/*
 * Builds the theme's colour, size and font tables and keeps the result in one process-wide slot.
 * Both getters go through buildTheme with a flag that counts only while the slot is empty: once it
 * is filled, either getter returns what is there. The flag decides the background colour and the
 * bold italic font; the rest is common to both looks.
 */
#include "ui/launcher_theme.h"

#include "platform/fonts.h"

namespace launcher {
namespace {

// Hands out a reference to the slot itself, so that buildTheme can fill it and resetThemeSlot can
// empty it.
std::shared_ptr<const configurableTheme>& themeSlot() {
  static std::shared_ptr<const configurableTheme> slot;
  return slot;
}

std::shared_ptr<const configurableTheme> buildTheme(bool r58) {
  if (themeSlot()) return themeSlot();

  toolkit::ResourcePtr chinese = toolkit::LoadResourceFromPath(FindChineseTTF());
  // Covers both an absent font file and one that gives no resource; the italic entry below uses
  // this font in either look.
  if (!chinese) chinese = toolkit::NotoSansRegular();

  auto theme = std::make_shared<configurableTheme>();
  theme->colors = {
      {"background", r58 ? toolkit::Rgba{0, 0, 0, 255} : toolkit::Rgba{243, 243, 243, 255}},
      {"button", {0, 0, 0, 0}},
      {"disabled", {136, 136, 136, 255}},
      {"disabledButton", {34, 34, 34, 255}},
      {"error", {244, 67, 54, 255}},
      {"focus", {120, 58, 58, 255}},
      {"foreground", {255, 255, 255, 255}},
      {"hover", {136, 255, 255, 34}},
      {"inputBackground", {102, 102, 102, 255}},
      {"inputBorder", {134, 134, 134, 255}},
      {"menuBackground", {86, 86, 86, 255}},
      {"overlayBackground", {34, 34, 34, 255}},
      {"placeholder", {170, 170, 170, 255}},
      {"pressed", {0, 0, 0, 51}},
      {"primary", {255, 204, 128, 255}},
      {"scrollBar", {0, 0, 0, 170}},
      {"separator", {136, 136, 136, 255}},
      {"selection", {120, 58, 58, 153}},
      {"shadow", {0, 0, 0, 136}},
  };
  theme->sizes = {
      {"iconInline", 20.0f},  {"innerPadding", 8.0f}, {"lineSpacing", 4.0f},      {"padding", 4.0f},
      {"scrollBar", 16.0f},   {"scrollBarSmall", 3.0f}, {"separator", 1.0f},      {"text", 14.0f},
      {"headingText", 23.8f}, {"subHeadingText", 18.0f}, {"helperText", 11.0f},   {"inputBorder", 2.0f},
  };
  using toolkit::TextStyle;
  theme->fonts = {
      {TextStyle{}, toolkit::PoppinsLight()},
      {TextStyle{.Bold = true}, toolkit::PoppinsMedium()},
      {TextStyle{.Bold = true, .Italic = true}, r58 ? chinese : toolkit::NotoSansBoldItalic()},
      {TextStyle{.Italic = true}, chinese},
      {TextStyle{.Monospace = true}, toolkit::DejaVuSansMono()},
  };
  // Stored only after the three tables are filled, since the slot gives out a theme to const.
  themeSlot() = theme;
  return theme;
}

}  // namespace

std::shared_ptr<const configurableTheme> R58ThemeGetter() { return buildTheme(true); }

std::shared_ptr<const configurableTheme> QueltThemeGetter() { return buildTheme(false); }

std::string FindChineseTTF() {
  for (const std::string& path : platform::listFontFiles()) {
    if (path.find("simhei.ttf") != std::string::npos) return path;
  }
  return {};
}

// Drops the slot's reference only: whoever already holds the theme keeps it, and the next getter
// builds a new one.
void resetThemeSlot() { themeSlot().reset(); }

}  // namespace launcher
