/*
 * Opens real toolkit windows on a private X server and judges them by the pixels of its
 * screenshots. A test builds its app and window on the gtest thread, which then becomes the GUI
 * thread inside Run, while a worker polls screenshots, sends mouse input through xdotool and
 * finally calls Quit. Results travel back in locals captured by reference, mostly checked once the
 * worker has been joined. Sample points are offsets from the window's Pos(), because screenshots
 * cover the whole screen.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "toolkit/canvas/container.h"
#include "toolkit/canvas/shapes.h"
#include "toolkit/driver/app.h"
#include "toolkit/driver/glfw_driver.h"
#include "toolkit/widget/multipart_button.h"
#include "toolkit/widget/window_title_bar.h"

using namespace toolkit;
using namespace std::chrono_literals;

namespace {

// A whole-screen picture with three bytes per pixel and no padding between rows. At width 1280,
// at(2, 1) starts at byte (1 * 1280 + 2) * 3 = 3846. There is no range check, so a caller must
// know that the picture is not empty and the point lies inside it. Alpha is set to 255 so that a
// pixel can be compared by == with an opaque Rgba.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgba at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2], 255};
  }
};

// The X server is static and shared by the whole suite, while each test has its own temporary
// folder and makes its own app.
class GlWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testing_support::Xvfb();
    // Has to be set before a test calls newApp(), because GLFW finds its X server through this
    // variable.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  Screenshot screenshot() {
    const auto taken = testing_support::takeScreenshot(xvfb_->display());
    Screenshot shot;
    shot.width = taken.width;
    shot.height = taken.height;
    shot.rgb = taken.rgb;
    return shot;
  }

  // Takes screenshots until `ok` accepts one (the first frames may still be on their way).
  bool waitForScreen(const std::function<bool(const Screenshot&)>& ok, Screenshot* last = nullptr) {
    // The deadline is looked at only between attempts, so a slow screenshot may carry the wait a
    // little past five seconds.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      Screenshot shot = screenshot();
      // The width test comes first because the predicates index the pixels unchecked, which an
      // empty screenshot would not survive.
      bool good = shot.width > 0 && ok(shot);
      // Rejected shots are kept too, so after a timeout the caller can report the colours that
      // were really on the screen.
      if (last) *last = shot;
      if (good) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  void xdotool(const std::string& args) {
    // Starts as a failure, so the check passes only if a status of 0 was written. ASSERT_EQ leaves
    // just this helper; the calling test body goes on.
    int status = -1;
    testing_support::runWithDisplay(xvfb_->display(), "xdotool " + args, &status);
    ASSERT_EQ(status, 0) << args;
  }

  // Runs the app's loop on this thread while `body` works on another, then quits.
  void runWhile(App& app, const std::function<void()>& body) {
    // Quit follows the body on the worker, which is what lets Run return on the calling thread.
    // The body therefore has to end by itself, hence the time limits on the waits inside it.
    std::thread worker([&] {
      body();
      app.Quit();
    });
    app.Run();
    // Joining even when the loop ended early keeps the captured locals alive for the body, and
    // makes its plain, non-atomic results readable afterwards.
    worker.join();
  }

  // Ending the app ends the windowing layer; the GL driver stays loaded (see keepGlDriverLoaded).
  struct EndApp {
    void operator()(App* app) const {
      testing_support::keepGlDriverLoaded();
      delete app;
    }
  };

  std::unique_ptr<App, EndApp> newApp() {
    std::string error;
    auto driver = NewGlfwDriver(&error);
    // ADD_FAILURE records the reason without returning, since ASSERT macros cannot be used in a
    // function that returns a value. The null pointer then stops the test at its own
    // ASSERT_TRUE(app).
    if (!driver) ADD_FAILURE() << error;
    return std::unique_ptr<App, EndApp>(driver ? new App(std::move(driver)) : nullptr);
  }

  std::string writeSquarePng(const std::string& name, Rgba color, int side) {
    // Four bytes per pixel, so a side of 20 gives 1600 bytes in rows of 80, the stride passed to
    // the PNG writer below.
    std::vector<uint8_t> px(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = color.R;
      px[i + 1] = color.G;
      px[i + 2] = color.B;
      px[i + 3] = color.A;
    }
    std::string path = (dir_.path() / name).string();
    stbi_write_png(path.c_str(), side, side, 4, px.data(), side * 4);
    return path;
  }

  static testing_support::Xvfb* xvfb_;
  testing_support::TempDir dir_;
};

testing_support::Xvfb* GlWindowTest::xvfb_ = nullptr;

// Copies the default theme and replaces one colour, so all other entries keep their defaults.
// DefaultTheme() must be a TableTheme, as the cast gives null for anything else.
std::shared_ptr<TableTheme> themeWithBackground(Rgba background) {
  auto theme = std::make_shared<TableTheme>();
  auto base = std::dynamic_pointer_cast<const TableTheme>(DefaultTheme());
  *theme = *base;
  theme->colors["background"] = background;
  return theme;
}

}  // namespace

TEST_F(GlWindowTest, SplashWindowIsCentredAndFilledWithTheThemeBackground) {
  for (Rgba background : {Rgba{243, 243, 243, 255}, Rgba{0, 0, 0, 255}}) {
    // Each background gets a fresh app. The window handle is declared later, so it is released
    // before the app at the end of the round.
    auto app = newApp();
    ASSERT_TRUE(app);
    app->SetTheme(themeWithBackground(background));
    auto window = CreateSplashWindow();
    ASSERT_TRUE(window);
    window->SetContent(NewWithoutLayout());
    window->Resize({200, 150});
    window->Show();
    std::pair<int, int> pos;
    Screenshot last;
    bool matched = false;
    runWhile(*app, [&] {
      matched = waitForScreen(
          [&](const Screenshot& s) {
            // Read again for each shot so that the sample points follow the window if it moves;
            // the last value is also the one checked for centring.
            pos = window->Pos();
            return s.at(pos.first + 100, pos.second + 75) == background &&
                   s.at(pos.first + 2, pos.second + 2) == background;
          },
          &last);
    });
    EXPECT_TRUE(matched) << int(background.R);
    // (1280 - 200) / 2 = 540 and (800 - 150) / 2 = 325.
    EXPECT_EQ(pos, (std::pair<int, int>{540, 325}));  // centred on the 1280 × 800 screen
  }
}

TEST_F(GlWindowTest, GreyButtonDrawsItsPictureGreyAndANormalOneInColour) {
  auto app = newApp();
  ASSERT_TRUE(app);
  app->SetTheme(themeWithBackground({255, 255, 255, 255}));
  std::string red = writeSquarePng("red.png", {255, 0, 0, 255}, 20);
  auto makeButton = [&](float x, bool disabled) {
    auto button = std::make_shared<MultipartButton>();
    auto picture = Picture::FromFile(red);
    picture->Resize({40, 40});
    button->Append(picture);
    button->Move({x, 20});
    if (disabled) button->Disable();
    return button;
  };
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({makeButton(20, false), makeButton(120, true)}));
  window->Resize({200, 100});
  window->Show();
  Screenshot last;
  bool matched = false;
  runWhile(*app, [&] {
    matched = waitForScreen(
        [&](const Screenshot& s) {
          auto [x, y] = window->Pos();
          // Both points lie 20 px inside their button's corner: 20 + 20 and 120 + 20 across, 20 +
          // 20 down. The grey of pure red is its luma, 0.299 * 255 = 76.2, hence 76 in all three
          // channels.
          return s.at(x + 40, y + 40) == Rgba{255, 0, 0, 255} && s.at(x + 140, y + 40) == Rgba{76, 76, 76, 255};
        },
        &last);
  });
  auto [x, y] = window->Pos();
  // If no screenshot was ever taken, last is empty and at() must not be called on it.
  Rgba normal = last.width ? last.at(x + 40, y + 40) : Rgba{};
  Rgba grey = last.width ? last.at(x + 140, y + 40) : Rgba{};
  EXPECT_TRUE(matched) << "normal " << int(normal.R) << "," << int(normal.G) << "," << int(normal.B) << " grey "
                       << int(grey.R) << "," << int(grey.G) << "," << int(grey.B);
}

TEST_F(GlWindowTest, TitleBarMovesTheWindowByDragAndToTheCornerAndCloses) {
  auto app = newApp();
  ASSERT_TRUE(app);
  std::shared_ptr<Window> window = CreateSplashWindow();
  // The bar asks for its window through this callback, which captures the local by reference, so
  // the variable has to outlive the bar's use of it.
  auto bar = NewWindowTitleBar([&] { return window; });
  bar->MinHeight = 32;
  bar->CloseBtn = std::make_shared<Rectangle>(Rgba{200, 0, 0, 255});
  bar->MinBtn = std::make_shared<Rectangle>(Rgba{0, 0, 200, 255});
  auto body = std::make_shared<Rectangle>(Rgba{0, 150, 0, 255});
  body->SetMinSize({300, 150});
  window->SetContent(NewVBox({bar, body}));
  window->Resize({300, 200});
  std::atomic<bool> closed{false};
  window->SetOnClosed([&] { closed = true; });
  window->Show();

  std::pair<int, int> before, after, corner;
  bool shown = false;
  std::thread worker([&] {
    shown = waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 150, y + 100) == Rgba{0, 150, 0, 255};
    });
    before = window->Pos();
    // The grab point is halfway down the 32 px bar and clear of both buttons near its right end.
    int px = before.first + 100, py = before.second + 16;
    // The one-pixel step begins the drag, and the distance expected below counts from there: px +
    // 1 to px + 101 is 100 across, py to py + 20 is 20 down. The sleeps give the GUI thread time
    // to handle each event separately.
    xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.2 mousedown 1 sleep 0.2 " +
            "mousemove " + std::to_string(px + 1) + " " + std::to_string(py) + " sleep 0.3 mousemove " +
            std::to_string(px + 101) + " " + std::to_string(py + 20) + " sleep 0.3 mouseup 1 sleep 0.3");
    after = window->Pos();
    // The second button (12 × 12 at (W − 54, 10)) sends the window to the screen's corner.
    xdotool("mousemove " + std::to_string(after.first + 300 - 48) + " " + std::to_string(after.second + 16) +
            " sleep 0.2 click 1 sleep 0.3");
    corner = window->Pos();
    // The close picture: 12 × 12 at (W − 22, 10).
    xdotool("mousemove " + std::to_string(corner.first + 300 - 16) + " " + std::to_string(corner.second + 16) +
            " sleep 0.2 click 1");
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!closed && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    // Ends the loop even if the close click had no effect; otherwise Run would not return and the
    // test would hang instead of failing.
    app->Quit();
  });
  app->Run();  // also ends on its own when the last window closes
  worker.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(after.first - before.first, 100);
  EXPECT_EQ(after.second - before.second, 20);
  EXPECT_EQ(corner, (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(closed);
}

TEST_F(GlWindowTest, ChineseTextDrawsInItsBox) {
  auto app = newApp();
  ASSERT_TRUE(app);
  app->SetTheme(themeWithBackground({255, 255, 255, 255}));
  auto text = std::make_shared<Text>("中文测试", Rgba{0, 0, 0, 255});
  text->SetTextSize(24);
  text->Move({20, 20});
  text->Resize({160, 40});
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({text}));
  window->Resize({200, 80});
  window->Show();
  int dark = 0;
  runWhile(*app, [&] {
    waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      // Counted afresh for each shot; without the reset, dark pixels would add up over the
      // attempts and could pass the limit by repetition.
      dark = 0;
      for (int j = y + 20; j < y + 60; ++j) {
        // The box holds 160 * 40 = 6400 pixels, so the limit of 200 asks for about 3 % ink. A
        // blank white box counts 0, and pale edge pixels of the glyphs are left out.
        for (int i = x + 20; i < x + 180; ++i) dark += s.at(i, j).R < 100;
      }
      return dark > 200;
    });
  });
  EXPECT_GT(dark, 200);
}

TEST_F(GlWindowTest, AHandlerThatBlocksDoesNotStopDrawing) {
  auto app = newApp();
  ASSERT_TRUE(app);
  std::string green = writeSquarePng("green.png", {0, 200, 0, 255}, 10);
  auto button = std::make_shared<MultipartButton>();
  auto picture = Picture::FromFile(green);
  picture->Resize({40, 40});
  button->Append(picture);
  button->Move({10, 10});
  std::promise<void> release;
  std::atomic<bool> inHandler{false};
  // Holds the handler until the worker fulfils the promise. get_future() may be called only once
  // per promise, so the test must tap the button only once.
  button->OnTapped = [&] {
    inHandler = true;
    release.get_future().wait();
    inHandler = false;
  };
  auto swatch = std::make_shared<Rectangle>(Rgba{255, 0, 0, 255});
  swatch->Move({100, 10});
  swatch->Resize({40, 40});
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({button, swatch}));
  window->Resize({160, 60});
  window->Show();
  bool redrawn = false;
  runWhile(*app, [&] {
    waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 120, y + 30) == Rgba{255, 0, 0, 255};
    });
    auto [x, y] = window->Pos();
    xdotool("mousemove " + std::to_string(x + 30) + " " + std::to_string(y + 30) + " click 1");
    // The colour must not change before the handler is known to be blocked, or the redraw would
    // prove nothing.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!inHandler && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    swatch->SetFillColor({0, 0, 255, 255});
    swatch->Refresh();
    redrawn = waitForScreen([&](const Screenshot& s) { return s.at(x + 120, y + 30) == Rgba{0, 0, 255, 255}; });
    // Has to be checked before set_value(), since the handler clears the flag as soon as it wakes.
    EXPECT_TRUE(inHandler);  // still blocked while the frame changed
    release.set_value();
  });
  EXPECT_TRUE(redrawn);
}

TEST_F(GlWindowTest, AnimationsTickOnTheGuiThreadAndRedraw) {
  auto app = newApp();
  ASSERT_TRUE(app);
  auto swatch = std::make_shared<Rectangle>(Rgba{255, 0, 0, 255});
  swatch->Resize({50, 50});
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({swatch}));
  window->Resize({50, 50});
  window->Show();
  // runWhile calls Run on this same thread, so its id is the GUI thread's.
  std::thread::id guiThread = std::this_thread::get_id();
  std::atomic<bool> offThread{false};
  // A colour strictly between the two ends: the animation stepped rather than jumped. (A count of ticks
  // would depend on the frame rate, which a slowed build under load cuts to a few frames; a 300 ms
  // animation once saw no frame between its start and its end under ThreadSanitizer.)
  std::atomic<bool> between{false};
  bool blue = false;
  runWhile(*app, [&] {
    // Waiting for the red frame makes sure that the loop is already drawing when the animation
    // starts.
    waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 25, y + 25) == Rgba{255, 0, 0, 255};
    });
    auto animation = NewColorRGBAAnimation({255, 0, 0, 255}, {0, 0, 255, 255}, std::chrono::milliseconds(1500),
                                           [&](Rgba c) {
                                             if (std::this_thread::get_id() != guiThread) offThread = true;
                                             // Both ends fail this test, (255, 0, 0) by its blue
                                             // and (0, 0, 255) by its red; a midway colour such as
                                             // (127, 0, 127) passes.
                                             if (c.B > 0 && c.B < 255 && c.R > 0 && c.R < 255) between = true;
                                             swatch->SetFillColor(c);
                                             swatch->Refresh();
                                           });
    animation->Start();  // from this worker thread; it runs on the GUI thread
    blue = waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 25, y + 25) == Rgba{0, 0, 255, 255};
    });
  });
  EXPECT_TRUE(blue);
  EXPECT_FALSE(offThread);
  EXPECT_TRUE(between);
}

// The switch between launcher windows resizes the shown window; the next frames must fill the new size.
TEST_F(GlWindowTest, AShownWindowThatIsResizedDrawsOverItsNewSize) {
  auto app = newApp();
  ASSERT_TRUE(app);
  app->SetTheme(themeWithBackground({255, 255, 255, 255}));
  auto body = std::make_shared<Rectangle>(Rgba{0, 150, 0, 255});
  // Larger than the first window from the start, so the window's size alone decides how much green
  // is visible.
  body->Resize({400, 250});
  auto window = CreateSplashWindow();
  window->SetContent(NewWithoutLayout({body}));
  window->Resize({200, 100});
  window->Show();
  const Rgba green{0, 150, 0, 255};
  bool small = false, large = false;
  runWhile(*app, [&] {
    small = waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 100, y + 50) == green && s.at(x + 198, y + 98) == green;
    });
    window->Resize({400, 250});
    large = waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      // (200, 125) and (397, 247) lie outside the old 200 × 100 area, so they turn green only if
      // the new part is drawn as well.
      return s.at(x + 2, y + 2) == green && s.at(x + 200, y + 125) == green && s.at(x + 397, y + 247) == green;
    });
  });
  EXPECT_TRUE(small);
  EXPECT_TRUE(large);
}

// A window changes from one screen to the next by a Resize and then a SetContent, from another
// thread than the GUI's: the size must follow the new content whenever the GUI thread applies it.
TEST_F(GlWindowTest, AFixedWindowTakesItsSizeOnceTheOldTallerContentIsReplaced) {
  auto app = newApp();
  ASSERT_TRUE(app);
  // The blue background differs from both rectangles and from the black screen, so window area
  // left uncovered by the content cannot pass for either.
  app->SetTheme(themeWithBackground({0, 0, 200, 255}));
  const Rgba red{200, 0, 0, 255}, green{0, 150, 0, 255}, screen{0, 0, 0, 255};
  auto tall = std::make_shared<Rectangle>(red);
  tall->SetMinSize({300, 336});
  auto window = CreateSplashWindow();
  window->SetPadded(false);
  window->SetContent(tall);
  window->Resize({300, 336});
  window->SetFixedSize(true);
  window->Show();
  bool tallShown = false, shortShown = false;
  Screenshot last;
  runWhile(*app, [&] {
    tallShown = waitForScreen([&](const Screenshot& s) {
      auto [x, y] = window->Pos();
      return s.at(x + 150, y + 320) == red;
    });
    // The new size is applied while the tall content is still in place: it stays 336 high.
    window->Resize({300, 200});
    // Gives the GUI thread time to handle the resize against the tall content, so the later shrink
    // has to come from SetContent alone.
    std::this_thread::sleep_for(300ms);
    auto next = std::make_shared<Rectangle>(green);
    // A minimum of 100 is below the requested 200, so the content no longer holds the window
    // taller than that.
    next->SetMinSize({300, 100});
    window->SetContent(next);
    shortShown = waitForScreen(
        [&](const Screenshot& s) {
          auto [x, y] = window->Pos();
          // Green at 190 shows the content stretched beyond its minimum of 100 to fill the 200 px
          // window; the screen's black at 320 shows that the window really shrank.
          return s.at(x + 150, y + 190) == green && s.at(x + 150, y + 320) == screen;
        },
        &last);
  });
  EXPECT_TRUE(tallShown);
  auto [x, y] = window->Pos();
  Rgba below = last.width ? last.at(x + 150, y + 320) : Rgba{};
  EXPECT_TRUE(shortShown) << "at 120 px below the new bottom edge: " << int(below.R) << "," << int(below.G) << ","
                          << int(below.B);
}
