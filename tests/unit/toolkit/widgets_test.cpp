/*
 * Checks the widget toolkit on a headless driver: merged bounds, the multipart button, the
 * progress bar, the title bar and the splash window. Apart from the bounds test, each test first
 * builds a HeadlessApp, then drives a widget by calling its handlers directly or by sending raw
 * mouse events through an EventDispatcher. Painted output is read back from a RecordingPainter in
 * paint order. A change in bound data reaches the progress bar only once the driver's pending work
 * is run, so the tests step that queue by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/event_dispatcher.h"
#include "toolkit/painter/painter.h"
#include "toolkit/widget/multipart_button.h"
#include "toolkit/widget/progressbar.h"
#include "toolkit/widget/window_title_bar.h"

using namespace toolkit;

TEST(ToolkitMergeRects, SmallestRectangleHoldingAll) {
  EXPECT_EQ(MergeRects({{{5, 5}, {10, 10}}}), (Rect{{5, 5}, {10, 10}}));
  // A Rect is a position plus a size. The first spans 5..15 both ways, the second -2..2 across and
  // 8..38 down, so the union runs from (-2, 5) to (15, 38), which is 17 by 33.
  EXPECT_EQ(MergeRects({{{5, 5}, {10, 10}}, {{-2, 8}, {4, 30}}}), (Rect{{-2, 5}, {17, 33}}));
  EXPECT_EQ(MergeRects({}), (Rect{}));

  auto small = std::make_shared<Rectangle>();
  small->Move({10, 0});
  small->Resize({5, 5});
  small->SetMinSize({20, 2});  // the larger of size and minimum size counts, per dimension
  EXPECT_EQ(MergeRectsCanvasObjects({small}), (Rect{{10, 0}, {20, 5}}));
}

TEST(ToolkitMultipartButton, SizedByItsItemsNotByItsContainer) {
  toolkit_test::HeadlessApp app;
  MultipartButton button;
  auto picture = Picture::FromFile("x.png");
  picture->Move({5, 5});
  picture->Resize({10, 10});
  button.Append(picture);
  // The size given by a container is ignored, and the picture's offset of (5, 5) adds nothing to
  // the button's size.
  button.Resize({300, 300});
  EXPECT_EQ(button.Size(), (Extent{10, 10}));
  EXPECT_EQ(button.MinSize(), (Extent{10, 10}));
  // The renderer keeps the items it was made with.
  button.Renderer();
  button.Append(std::make_shared<Rectangle>());
  EXPECT_EQ(button.Renderer()->Objects().size(), 1u);
}

TEST(ToolkitMultipartButton, EnabledAndDisabledBehaviour) {
  toolkit_test::HeadlessApp app;
  auto button = std::make_shared<MultipartButton>();
  auto picture = Picture::FromFile("x.png");
  picture->Resize({120, 40});
  button->Append(picture);
  int taps = 0;
  button->OnTapped = [&] { ++taps; };

  // taps is the total over all inputs of one pass: the direct call, three typed inputs and two
  // clicks. An enabled button ends at 3, so some of these must not count.
  struct Case {
    bool disabled;
    int taps;
    CursorKind cursor;
    bool gray;
  };
  for (auto c : {Case{false, 3, CursorKind::Pointer, false}, Case{true, 0, CursorKind::Default, true}}) {
    // Both passes share one button and one counter, so the count starts again here.
    taps = 0;
    if (c.disabled) button->Disable(); else button->Enable();
    button->Tapped({});
    button->TypedKey({"Space"});
    button->TypedKey({"Return"});
    button->TypedRune(U' ');
    // Through the dispatcher: taps count only over the items' 120 × 40.
    auto root = std::shared_ptr<CanvasObject>(button);
    // The dispatcher asks for the root through a callback that refers to the local variable, so
    // root has to be declared first and outlive it.
    EventDispatcher events([&] { return root; });
    for (Point p : {Point{119, 39}, Point{121, 20}}) {
      events.MouseButton(true, p);
      events.MouseButton(false, p);
    }
    EXPECT_EQ(taps, c.taps) << c.disabled;
    EXPECT_EQ(button->Cursor(), c.cursor);
    EXPECT_EQ(button->IsGray(), c.gray);
  }
  // The loop ends with the button disabled, so this also shows that hover is still tracked in that
  // state.
  button->MouseIn({});
  EXPECT_TRUE(button->hovered());
  button->MouseOut();
  EXPECT_FALSE(button->hovered());
}

namespace {

// A hand-driven data source for a progress bar. source() returns a reader and a subscriber that
// both hold this, so a Bound must stay in place and outlive the bar using it. Only the latest
// listener is kept; tests fire it themselves after changing value, or set fail to make the read
// return an error.
struct Bound {
  double value = 0;
  bool fail = false;
  std::function<void()> listener;
  FloatSource source() {
    return {[this]() -> platform::Result<double> {
              if (fail) return platform::Error{"broken"};
              return value;
            },
            [this](std::function<void()> l) { listener = std::move(l); }};
  }
};

std::string labelOf(ProgressBar& bar) {
  RecordingPainter painter;
  // The empty deleter makes this pointer non-owning; the caller's own pointer still frees the bar.
  PaintCanvas(std::shared_ptr<CanvasObject>(&bar, [](CanvasObject*) {}), painter);
  for (const auto& e : painter.entries) {
    if (e.kind == "text") return e.text;
  }
  return "<none>";
}

}  // namespace

TEST(ToolkitProgressBar, ClampFractionAndLabel) {
  toolkit_test::HeadlessApp app;
  Bound data;
  auto bar = NewProgressBarWithBackground(Rgba{1, 2, 3, 255}, Rgba{4, 5, 6, 255}, data.source());
  bar->Min = 0;
  bar->Max = 1000;
  bar->Resize({400, 20});
  bar->SetValue(250);
  RecordingPainter painter;
  PaintCanvas(bar, painter);
  // Paint order is background, filled part, label. The background must come first or it would
  // cover the filled part.
  ASSERT_EQ(painter.entries.size(), 3u);
  EXPECT_EQ(painter.entries[0].color, (Rgba{4, 5, 6, 255}));
  EXPECT_EQ(painter.entries[0].size, (Extent{400, 20}));
  EXPECT_EQ(painter.entries[1].color, (Rgba{1, 2, 3, 255}));
  // 250 in the range 0 to 1000 is a quarter, and a quarter of the 400 width is 100.
  EXPECT_EQ(painter.entries[1].size, (Extent{100, 20}));
  EXPECT_EQ(painter.entries[2].text, "25%");
  EXPECT_EQ(painter.entries[2].color, *currentTheme().Color("foreground", ThemeVariant::Dark));

  // Values outside the range are clamped when set: 1500 is stored as 1000, and -5 shows as 0%.
  bar->SetValue(1500);
  EXPECT_EQ(bar->Value, 1000);
  EXPECT_EQ(labelOf(*bar), "100%");
  bar->SetValue(-5);
  EXPECT_EQ(labelOf(*bar), "0%");

  bar->TextFormatter = [] { return std::string(); };
  bar->Refresh();
  EXPECT_EQ(labelOf(*bar), "");
}

TEST(ToolkitProgressBar, FollowsItsBindingOnTheGuiThread) {
  toolkit_test::HeadlessApp app;
  Bound data;
  auto bar = NewProgressBarWithBackground(std::nullopt, Rgba{4, 5, 6, 255}, data.source());
  // With no bar colour given, the theme's primary colour is used.
  EXPECT_EQ(bar->barColor, currentTheme().Color("primary", ThemeVariant::Dark));
  EXPECT_FALSE(bar->barBackGroundColor);
  EXPECT_EQ(bar->Min, 0);
  EXPECT_EQ(bar->Max, 1);
  bar->Resize({100, 10});
  // Building the bar already subscribes it to the source; without a listener the call below would
  // throw.
  ASSERT_TRUE(data.listener);
  data.value = 0.5;
  data.listener();
  EXPECT_EQ(bar->Value, 0);  // not yet: the change waits for the GUI thread
  EXPECT_EQ(app.driver->runPending(), 1);
  EXPECT_EQ(bar->Value, 0.5);
  EXPECT_EQ(labelOf(*bar), "50%");

  std::string logged;
  // The error log is shared toolkit state and this closure refers to a local string, so it is
  // cleared again before the test ends.
  toolkitState().errorLog = [&](const std::string& t) { logged = t; };
  data.fail = true;
  data.listener();
  app.driver->runPending();
  toolkitState().errorLog = nullptr;
  // A failed read leaves the last good value in place and is only logged.
  EXPECT_EQ(bar->Value, 0.5);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(logged.rfind("Error getting current data value", 0), 0u);
}

TEST(ToolkitProgressBar, MinimumSizeIsTheLabelPlusInnerPadding) {
  toolkit_test::HeadlessApp app;
  Bound data;
  auto bar = NewProgressBarWithBackground(std::nullopt, std::nullopt, data.source());
  // The minimum is measured from "100%" although the value here is 0, so the bar need not grow as
  // its label gets longer.
  Text probe("100%");
  float pad = currentTheme().Size("innerPadding");
  EXPECT_EQ(bar->MinSize(), (Extent{probe.MinSize().Width + 2 * pad, probe.MinSize().Height + 2 * pad}));
}

namespace {

// Members are built in declaration order: the app has to exist before its window, and the bar
// looks the window up through a callback. The closures hold this, so a fixture must not be copied
// or moved. cursorX and cursorY stand for the system cursor, in screen coordinates, and tests
// write them directly.
struct TitleBarFixture {
  toolkit_test::HeadlessApp app;
  std::shared_ptr<Window> window = app.app->NewWindow("w");
  std::shared_ptr<WindowTitleBar> bar = NewWindowTitleBar([this] { return window; });
  int cursorX = 0, cursorY = 0;
  bool closed = false;

  explicit TitleBarFixture(float height, bool withMin = true, bool withHover = false) {
    bar->MinHeight = height;
    bar->CloseBtn = std::make_shared<Rectangle>();
    if (withMin) bar->MinBtn = std::make_shared<Rectangle>();
    if (withHover) bar->CloseBtnHover = std::make_shared<Rectangle>();
    bar->cursorPosition = [this]() -> platform::Result<platform::ScreenPoint> {
      return platform::ScreenPoint{cursorX, cursorY};
    };
    window->SetOnClosed([this] { closed = true; });
    bar->Resize({400, height});
  }
};

}  // namespace

TEST(ToolkitTitleBar, GeometryForBothLooks) {
  struct Case {
    float h;
    Rect close, min, hover;
  };
  // For a 400 wide bar of height h, the pictures are h - 20 square and 10 from the top. Close
  // starts at 400 - (h - 10), and min lies h further left: 378 and 346 for 32, 376 and 342 for 34.
  const Case cases[] = {
      {32, {{378, 10}, {12, 12}}, {{346, 10}, {12, 12}}, {{378, 0}, {32, 32}}},
      {34, {{376, 10}, {14, 14}}, {{342, 10}, {14, 14}}, {{376, 0}, {34, 34}}},
  };
  for (const auto& c : cases) {
    TitleBarFixture f(c.h, true, true);
    f.bar->Renderer()->Layout({400, c.h});
    EXPECT_EQ((Rect{f.bar->CloseBtn->Position(), f.bar->CloseBtn->Size()}), c.close) << c.h;
    EXPECT_EQ((Rect{f.bar->MinBtn->Position(), f.bar->MinBtn->Size()}), c.min) << c.h;
    EXPECT_EQ((Rect{f.bar->CloseBtnHover->Position(), f.bar->CloseBtnHover->Size()}), c.hover) << c.h;
    EXPECT_FALSE(f.bar->CloseBtnHover->Visible());
    EXPECT_EQ(f.bar->MinSize(), (Extent{200, c.h}));
  }
}

TEST(ToolkitTitleBar, HitRectangleEdgesCountAsInside) {
  TitleBarFixture f(34);
  // Close: 376..390 across, 10..24 down; min: 342..356 across (W − 58 to W − 44).
  struct Case {
    float x, y;
    bool close, min;
  };
  // The points sit on or just beyond the edges. x = 357 falls in the gap between the two spots,
  // which belongs to neither.
  const Case cases[] = {{376, 10, true, false},   {390, 10, true, false},  {390, 24, true, false},
                        {375.9f, 10, false, false}, {390.1f, 10, false, false}, {380, 9.9f, false, false},
                        {380, 24.1f, false, false}, {342, 10, false, true},  {356, 24, false, true},
                        {357, 15, false, false},   {341, 15, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.bar->isInCloseRect(c.x, c.y), c.close) << c.x << "," << c.y;
    EXPECT_EQ(f.bar->isInMinRect(c.x, c.y), c.min) << c.x << "," << c.y;
  }
}

TEST(ToolkitTitleBar, TapsCloseOrMoveToTheCorner) {
  {
    TitleBarFixture f(32);
    f.window->SetPos(300, 200);
    // At height 32 the min spot spans 346..358 across and 10..22 down; at 34 it spans 342..356, so
    // (350, 15) hits it in both looks.
    f.bar->Tapped({{350, 15}, {}});  // on the min button
    EXPECT_EQ(f.window->Pos(), (std::pair<int, int>{0, 0}));
    EXPECT_FALSE(f.closed);
    f.bar->Tapped({{390, 10}, {}});  // the close rectangle's right edge
    EXPECT_TRUE(f.closed);
  }
  {
    TitleBarFixture f(34, false);  // the domestic look: no min picture, yet its spot still moves the window
    f.window->SetPos(300, 200);
    f.bar->Tapped({{350, 15}, {}});
    EXPECT_EQ(f.window->Pos(), (std::pair<int, int>{0, 0}));
  }
  {
    TitleBarFixture f(32);
    f.bar->CloseBtn = nullptr;  // without a close picture every tap is ignored
    f.window->SetPos(300, 200);
    f.bar->Tapped({{350, 15}, {}});
    f.bar->Tapped({{380, 15}, {}});
    EXPECT_EQ(f.window->Pos(), (std::pair<int, int>{300, 200}));
    EXPECT_FALSE(f.closed);
  }
}

TEST(ToolkitTitleBar, DragFollowsTheSystemCursorFromWhereItStarted) {
  struct Case {
    Point press;
    bool moves;
  };
  // A press on the close or min spot never moves the window; the rest of the bar does, including
  // its corner and a point just above its bottom edge.
  const Case cases[] = {{{100, 16}, true}, {{380, 15}, false}, {{350, 15}, false}, {{0, 0}, true}, {{100, 31.5f}, true}};
  for (const auto& c : cases) {
    TitleBarFixture f(32);
    auto root = std::shared_ptr<CanvasObject>(f.bar);
    EventDispatcher events([&] { return root; });
    f.window->SetPos(500, 400);
    f.cursorX = 600;
    f.cursorY = 420;
    events.MouseButton(true, c.press);
    events.MouseMoved(c.press + Point{3, 1});  // the first event only records where things were
    EXPECT_TRUE(f.bar->dragFlag);
    EXPECT_EQ(f.window->Pos(), (std::pair<int, int>{500, 400}));
    f.cursorX = 700;
    f.cursorY = 440;
    events.MouseMoved(c.press + Point{100, 20});
    // The cursor went from (600, 420) to (700, 440), so the window shifts by (100, 20) from (500,
    // 400). The drag flag is set for every press, even where the window stays put.
    std::pair<int, int> want = c.moves ? std::pair<int, int>{600, 420} : std::pair<int, int>{500, 400};
    EXPECT_EQ(f.window->Pos(), want) << c.press.X << "," << c.press.Y;
    events.MouseButton(false, c.press + Point{100, 20});
    EXPECT_FALSE(f.bar->dragFlag);
    EXPECT_FALSE(f.bar->dragActive);
  }
}

TEST(ToolkitTitleBar, HoverSwapsTheClosePictureOnlyWithBothPresent) {
  TitleBarFixture f(32, true, true);
  f.bar->Renderer();
  f.bar->MouseIn({{385, 15}, {}});
  EXPECT_TRUE(f.bar->CloseBtnHover->Visible());
  EXPECT_FALSE(f.bar->CloseBtn->Visible());
  f.bar->MouseMoved({{100, 15}, {}});
  EXPECT_FALSE(f.bar->CloseBtnHover->Visible());
  EXPECT_TRUE(f.bar->CloseBtn->Visible());
  // Hover is entered again so that MouseOut alone has to bring the normal picture back.
  f.bar->MouseMoved({{385, 15}, {}});
  f.bar->MouseOut();
  EXPECT_TRUE(f.bar->CloseBtn->Visible());
  EXPECT_FALSE(f.bar->CloseBtnHover->Visible());

  TitleBarFixture plain(32);
  // With no hover picture the close picture must stay, or nothing would be drawn there.
  plain.bar->MouseIn({{385, 15}, {}});
  EXPECT_TRUE(plain.bar->CloseBtn->Visible());
}

TEST(ToolkitTitleBar, ObjectsAreFixedWhenTheRendererIsMade) {
  TitleBarFixture f(32, true, true);
  auto objects = f.bar->Renderer()->Objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0], f.bar->CloseBtn);
  EXPECT_EQ(objects[1], f.bar->CloseBtnHover);
  EXPECT_EQ(objects[2], f.bar->MinBtn);
  // A background set after the renderer exists is not picked up, so the count stays at 3.
  f.bar->Background = std::make_shared<Rectangle>();
  EXPECT_EQ(f.bar->Renderer()->Objects().size(), 3u);
}

TEST(ToolkitSplashWindow, UnpaddedAndCentredWhenShown) {
  toolkit_test::HeadlessApp app;
  auto window = CreateSplashWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->Padded());
  EXPECT_EQ(window->Title(), "");
  window->Resize({600, 400});
  window->Show();
  // Centred from its size: (1920 - 600) / 2 = 660 and (1080 - 400) / 2 = 340, which is why Resize
  // comes before Show.
  EXPECT_EQ(window->Pos(), (std::pair<int, int>{660, 340}));  // on the headless 1920 × 1080 screen
  auto* headless = dynamic_cast<HeadlessWindow*>(window.get());
  ASSERT_NE(headless, nullptr);
  EXPECT_FALSE(headless->decorated());
}
