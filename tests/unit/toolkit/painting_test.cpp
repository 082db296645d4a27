/*
 * Checks grey conversion, the painting walk, the embedded fonts and text measuring, all without a
 * screen. PaintCanvas and PaintWindow walk a tree of objects and hand each visible one to a
 * RecordingPainter, whose entries the tests then read in paint order. Text tests depend on the
 * current theme, which belongs to the app, so they create a HeadlessApp first and set a theme
 * where they need certain fonts.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/fonts.h"
#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/fonts/embedded_fonts.h"
#include "toolkit/painter/painter.h"
#include "toolkit/text/font_cache.h"
#include "toolkit/widget/multipart_button.h"

using namespace toolkit;

// The rows fit the usual weights for red, green and blue, about 0.299, 0.587 and 0.114: 255 *
// 0.299 = 76.2 gives 76, and 255 * 0.587 = 149.7 gives 150. Colour is first scaled by alpha, so
// white at alpha 128 gives 128, and the result is always opaque.
TEST(ToolkitGray, IntegerFormulaOnPremultipliedChannels) {
  struct Case {
    Rgba in;
    uint8_t grey;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, 76},      // red
      {{0, 255, 0, 255}, 150},     // green
      {{0, 0, 255, 255}, 29},      // blue
      {{255, 255, 255, 255}, 255}, // white stays white
      {{255, 255, 255, 128}, 128}, // half-transparent white: a middle grey, made opaque
      {{0, 0, 0, 0}, 0},
      {{255, 0, 0, 0}, 0},         // fully transparent: premultiplied to nothing
  };
  for (const auto& c : cases) {
    Rgba g = GrayOf(c.in);
    EXPECT_EQ(g, (Rgba{c.grey, c.grey, c.grey, 255})) << int(c.in.R) << "," << int(c.in.G) << "," << int(c.in.B)
                                                       << "," << int(c.in.A) << " -> " << int(g.R);
  }
}

TEST(ToolkitGray, OnlyTheDirectParentOfAGreyWidgetIsAsked) {
  toolkit_test::HeadlessApp app;
  auto button = std::make_shared<MultipartButton>();
  auto picture = Picture::FromFile("missing.png");
  picture->Resize({10, 10});
  auto label = std::make_shared<Text>("x", Rgba{255, 0, 0, 255});
  auto nestedRect = std::make_shared<Rectangle>(Rgba{255, 0, 0, 255});
  button->Append(picture);
  button->Append(label);
  button->Append(NewWithoutLayout({nestedRect}));
  // A disabled button is what turns its direct children grey.
  button->Disable();

  RecordingPainter painter;
  PaintCanvas(button, painter);
  ASSERT_EQ(painter.entries.size(), 3u);
  EXPECT_EQ(painter.entries[0].kind, "picture");
  EXPECT_EQ(painter.entries[0].program, kProgramSimpleGray);
  // Pictures and text go grey in different ways: a picture is drawn by another program, while text
  // keeps the plain one and gets a grey colour, here red turned to 76.
  EXPECT_EQ(painter.entries[1].kind, "text");
  EXPECT_EQ(painter.entries[1].program, kProgramSimple);
  EXPECT_EQ(painter.entries[1].color, (Rgba{76, 76, 76, 255}));
  EXPECT_EQ(painter.entries[2].kind, "rectangle");
  EXPECT_EQ(painter.entries[2].program, kProgramSimple);  // its parent is the container, not the button

  button->Enable();
  // The painter adds to its list, so without this the old entries would be checked again.
  painter.entries.clear();
  PaintCanvas(button, painter);
  EXPECT_EQ(painter.entries[0].program, kProgramSimple);
  EXPECT_EQ(painter.entries[1].color, (Rgba{255, 0, 0, 255}));
}

TEST(ToolkitPaint, WalkGivesAbsolutePositionsAndSkipsHiddenSubtrees) {
  toolkit_test::HeadlessApp app;
  auto inner = std::make_shared<Circle>(Rgba{1, 2, 3, 255});
  inner->Move({5, 6});
  inner->Resize({8, 8});
  auto group = NewWithoutLayout({inner});
  group->Move({100, 200});
  auto hiddenGroup = NewWithoutLayout({std::make_shared<Rectangle>()});
  hiddenGroup->Hide();
  auto window = app.app->NewWindow("w");
  // Padding would shift the content and spoil the exact positions expected below.
  window->SetPadded(false);
  window->SetContent(NewWithoutLayout({group, hiddenGroup}));
  window->Resize({400, 300});

  RecordingPainter painter;
  PaintWindow(*window, painter, 1);
  EXPECT_EQ(painter.canvasSize, (Extent{400, 300}));
  EXPECT_EQ(painter.background, *currentTheme().Color("background", ThemeVariant::Light));
  ASSERT_EQ(painter.entries.size(), 1u);
  EXPECT_EQ(painter.entries[0].kind, "circle");
  // The offsets of the parents add up: 100 + 5 and 200 + 6.
  EXPECT_EQ(painter.entries[0].absolute, (Point{105, 206}));
}

TEST(ToolkitFonts, EmbeddedFontsHaveTheirExactSizes) {
  // An exact byte count notices a font that was cut short or exchanged for another.
  EXPECT_EQ(embeddedFontBytes(EmbeddedFont::PoppinsLight).size(), 159892u);
  EXPECT_EQ(embeddedFontBytes(EmbeddedFont::PoppinsMedium).size(), 156520u);
  for (auto f : {EmbeddedFont::NotoSansRegular, EmbeddedFont::NotoSansBoldItalic, EmbeddedFont::DejaVuSansMono}) {
    auto bytes = embeddedFontBytes(f);
    ASSERT_GT(bytes.size(), 1000u);
    // TrueType files start with version 1.0.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
  }
}

TEST(ToolkitText, MeasuresWithTheThemesFontForTheStyle) {
  toolkit_test::HeadlessApp app;
  auto theme = std::make_shared<TableTheme>();
  // The theme has just these two styles, so each text below is measured with a known font.
  theme->fonts = {{TextStyle{}, PoppinsLight()}, {TextStyle{.Monospace = true}, DejaVuSansMono()}};
  theme->sizes = {{"text", 14}};
  app.app->SetTheme(theme);

  Text regular("iiiiii");
  Text mono("iiiiii");
  mono.SetStyle({.Monospace = true});
  Extent r = regular.MinSize();
  Extent m = mono.MinSize();
  EXPECT_GT(r.Height, 14);
  EXPECT_LT(r.Height, 30);
  // Monospaced 'i' is as wide as any other character; proportional 'i' is narrow.
  EXPECT_GT(m.Width, r.Width);
  Text big("iiiiii");
  big.SetTextSize(28);
  // 28 is twice the theme's size of 14, so the width should about double; the tolerance of 2
  // allows for rounding.
  EXPECT_NEAR(big.MinSize().Width, 2 * r.Width, 2);
  // Empty text takes no room at all, not even the height of a line.
  EXPECT_EQ(Text("").MinSize(), (Extent{0, 0}));
}

TEST(ToolkitText, GlyphsAreCachedAndMissingCharactersFallBack) {
  toolkit_test::HeadlessApp app;
  const Theme& theme = currentTheme();
  auto& cache = fontCache();
  cache.render("cache me", 17, {}, theme);
  size_t held = cache.cachedGlyphs();
  cache.render("cache me", 17, {}, theme);
  // Drawing the same text again at the same size and style must find all its glyphs in the cache.
  EXPECT_EQ(cache.cachedGlyphs(), held);

  // Noto Sans has no Han characters; only a system font can draw them.
  std::string cjk = platform::findCjkFontFile();
  if (cjk.empty()) GTEST_SKIP() << "no Chinese-capable font installed (scripts/setup.sh installs one)";
  EXPECT_TRUE(cache.canDraw(U'中', {}, theme));
  TextBitmap bitmap = cache.render("中文", 20, {}, theme);
  int inked = 0;
  // Counts the pixels that are more than about half covered. An empty bitmap would give 0, so
  // passing 40 means that strokes were really drawn.
  for (uint8_t c : bitmap.coverage) inked += c > 128;
  EXPECT_GT(inked, 40);
}

TEST(ToolkitText, DecodesUtf8AndReplacesBadBytes) {
  EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::u32string{U'a', U'é', U'中', U'\U0001F600'}));
  // The bad byte costs one replacement character and decoding resumes with the next byte.
  EXPECT_EQ(decodeUtf8("a\xFFz"), (std::u32string{U'a', U'\uFFFD', U'z'}));
  // A sequence cut off at the end gives one replacement for each of its two bytes, not one for the
  // whole.
  EXPECT_EQ(decodeUtf8("\xE4\xB8"), (std::u32string{U'\uFFFD', U'\uFFFD'}));
}

TEST(ToolkitText, AnUnreadableThemeFontFallsBackToTheBuiltInFont) {
  toolkit_test::HeadlessApp app;
  auto theme = std::make_shared<TableTheme>();
  // Three bytes cannot be a font, so loading this resource has to fail.
  theme->fonts = {{TextStyle{}, std::make_shared<const Resource>(Resource{"bad.ttf", {1, 2, 3}})}};
  theme->sizes = {{"text", 14}};
  app.app->SetTheme(theme);
  Extent broken = Text("Hello").MinSize();
  // A copy of the theme keeps the text size of 14, so the font is the only difference between the
  // two measurements.
  auto noto = std::make_shared<TableTheme>(*theme);
  noto->fonts = {{TextStyle{}, NotoSansRegular()}};
  app.app->SetTheme(noto);
  EXPECT_GT(broken.Width, 0);
  // Equal sizes show that the fallback measures just like Noto Sans Regular set on purpose.
  EXPECT_EQ(broken, Text("Hello").MinSize());
}
