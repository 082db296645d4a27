/*
 * Checks the two launcher looks by the colours, sizes and fonts their themes hand out. Both
 * getters share one process-wide slot that the first call fills, so the fixture empties it before
 * and after each test, and a test that wants both looks empties it again between the two calls.
 * Colours are looked up by exact name and fonts by the whole text style; a colour or style the
 * theme does not have gives no value or null.
 */
#include <gtest/gtest.h>

#include "ui/launcher_theme.h"

namespace {

using toolkit::Rgba;
using toolkit::TextStyle;
using toolkit::ThemeVariant;

class LauncherTheme : public testing::Test {
 protected:
  void SetUp() override { launcher::resetThemeSlot(); }
  void TearDown() override { launcher::resetThemeSlot(); }
};

TEST_F(LauncherTheme, TheLooksDifferOnlyInTheBackground) {
  auto r58 = launcher::R58ThemeGetter();
  // Without this reset the second getter would hand back the R58 theme, and the loop below would
  // compare that theme with itself.
  launcher::resetThemeSlot();
  auto quelt = launcher::QueltThemeGetter();
  EXPECT_EQ(r58->Color("background", ThemeVariant::Light), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(quelt->Color("background", ThemeVariant::Dark), (Rgba{243, 243, 243, 255}));
  ASSERT_EQ(r58->colors.size(), 19u);
  for (const auto& [name, colour] : r58->colors) {
    for (auto variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
      // Light and Dark must both give the one stored colour, so a theme looks the same whichever
      // variant is asked for.
      EXPECT_EQ(r58->Color(name, variant), colour) << name;
      if (name != "background") EXPECT_EQ(quelt->Color(name, variant), colour) << name;
    }
  }
  EXPECT_EQ(r58->Color("hover", ThemeVariant::Light), (Rgba{136, 255, 255, 34}));
  EXPECT_EQ(r58->Color("selection", ThemeVariant::Dark), (Rgba{120, 58, 58, 153}));
  EXPECT_FALSE(r58->Color("Background", ThemeVariant::Light).has_value()) << "names match exactly";
  EXPECT_FALSE(quelt->Color("accent", ThemeVariant::Light).has_value());
}

TEST_F(LauncherTheme, SizesAndUnknownNames) {
  auto theme = launcher::QueltThemeGetter();
  EXPECT_EQ(theme->sizes.size(), 12u);
  EXPECT_EQ(theme->Size("headingText"), 23.8f);
  EXPECT_EQ(theme->Size("text"), 14.0f);
  EXPECT_EQ(theme->Size("scrollBarSmall"), 3.0f);
  EXPECT_EQ(theme->Size("inputRadius"), 0.0f);
}

TEST_F(LauncherTheme, FontsByWholeStyle) {
  auto r58 = launcher::R58ThemeGetter();
  EXPECT_EQ(r58->Font(TextStyle{}), toolkit::PoppinsLight());
  EXPECT_EQ(r58->Font(TextStyle{.Bold = true}), toolkit::PoppinsMedium());
  EXPECT_EQ(r58->Font(TextStyle{.Monospace = true}), toolkit::DejaVuSansMono());
  // Without "simhei.ttf" installed the Chinese slots fall back to Noto Sans Regular.
  if (launcher::FindChineseTTF().empty()) {
    EXPECT_EQ(r58->Font(TextStyle{.Italic = true}), toolkit::NotoSansRegular());
    EXPECT_EQ(r58->Font(TextStyle{.Bold = true, .Italic = true}), toolkit::NotoSansRegular());
  }
  // Bold and Monospace each have a font of their own, yet together they match none: flags are not
  // tried one by one.
  for (const TextStyle& missing : {TextStyle{.Symbol = true}, TextStyle{.TabWidth = 4},
                                   TextStyle{.Bold = true, .Monospace = true}}) {
    EXPECT_EQ(r58->Font(missing), nullptr);
  }
  launcher::resetThemeSlot();
  auto quelt = launcher::QueltThemeGetter();
  EXPECT_EQ(quelt->Font(TextStyle{.Bold = true, .Italic = true}), toolkit::NotoSansBoldItalic());
}

TEST_F(LauncherTheme, FirstGetterDecidesForTheProcess) {
  auto first = launcher::R58ThemeGetter();
  auto second = launcher::QueltThemeGetter();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->Color("background", ThemeVariant::Light), (Rgba{0, 0, 0, 255}));
}

}  // namespace
