/*
 * Checks the headless app's run loop and window closing, the lookups of a table theme, and the
 * decoding and placing of pictures. The loop tests post work from a second thread through the
 * driver's RunOnMain and end the loop with Quit. PNG input is made in memory by pngOf, so no image
 * files are needed.
 */
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "toolkit/canvas/shapes.h"

using namespace toolkit;

TEST(ToolkitApp, RunLoopRunsPostedWorkOnItsThreadUntilQuit) {
  toolkit_test::HeadlessApp app;
  std::thread::id loopThread = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::thread::id ranOn;
  // Work posted before Run has started waits in the queue. Quit is posted last, so the counting
  // work runs first.
  std::thread poster([&] {
    app.driver->RunOnMain([&] {
      ranOn = std::this_thread::get_id();
      ++ran;
    });
    app.driver->RunOnMain([&] { app.app->Quit(); });
  });
  app.app->Run();
  // The thread must be joined before its std::thread object is destroyed, or the program
  // terminates.
  poster.join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ranOn, loopThread);
}

TEST(ToolkitApp, WindowRunsItsClosedHandlerOnce) {
  toolkit_test::HeadlessApp app;
  auto window = app.app->NewWindow("w");
  int closed = 0;
  window->SetOnClosed([&] { ++closed; });
  window->Show();
  window->Close();
  // A second Close is harmless: the handler does not run again.
  window->Close();
  EXPECT_EQ(closed, 1);
}

TEST(ToolkitTheme, TablesAnswerByWholeKeyAndIgnoreTheVariant) {
  TableTheme theme;
  theme.colors = {{"background", {243, 243, 243, 255}}};
  theme.sizes = {{"headingText", 23.8f}};
  theme.fonts = {{TextStyle{.Bold = true}, PoppinsMedium()}};
  EXPECT_EQ(theme.Color("background", ThemeVariant::Light), theme.Color("background", ThemeVariant::Dark));
  EXPECT_FALSE(theme.Color("nope", ThemeVariant::Light));
  EXPECT_EQ(theme.Size("headingText"), 23.8f);
  EXPECT_EQ(theme.Size("nope"), 0.0f);
  EXPECT_EQ(theme.Font({.Bold = true}), PoppinsMedium());
  // A style with one more attribute is another key; there is no fallback to the plain bold font.
  EXPECT_EQ(theme.Font({.Bold = true, .Monospace = true}), nullptr);
  EXPECT_EQ(theme.Font({.Bold = true, .TabWidth = 4}), nullptr);
  EXPECT_EQ(theme.Icon("cancel"), nullptr);
  EXPECT_EQ(LoadResourceFromPath(""), nullptr);
  EXPECT_EQ(LoadResourceFromPath("/no/such/font.ttf"), nullptr);
}

namespace {

// Encodes an opaque white image of w by h pixels, four bytes a pixel.
std::vector<uint8_t> pngOf(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 255);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        // The writer may deliver its output in pieces, so each one is appended.
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

}  // namespace

TEST(ToolkitPicture, DecodesPngAndPlacesItStretchedOrContained) {
  auto picture = Picture::FromBytes("wide.png", pngOf(40, 20));
  auto image = picture->Decoded();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 20);
  EXPECT_EQ(picture->PlacementIn({100, 100}), (Rect{{0, 0}, {100, 100}}));
  picture->SetFill(FillMode::Contain);
  // Contain uses the smaller scale, min(100/40, 100/20) = 2.5, giving 100 by 50, centred with (100
  // - 50) / 2 = 25 above. In the 20 by 100 box the scale is 0.5, giving 20 by 10 with 45 above.
  EXPECT_EQ(picture->PlacementIn({100, 100}), (Rect{{0, 25}, {100, 50}}));
  EXPECT_EQ(picture->PlacementIn({20, 100}), (Rect{{0, 45}, {20, 10}}));

  std::string logged;
  toolkitState().errorLog = [&](const std::string& t) { logged = t; };
  auto broken = Picture::FromBytes("broken.png", {1, 2, 3});
  EXPECT_FALSE(broken->Decoded());
  EXPECT_FALSE(broken->Decoded());
  // The handler is global and refers to the local string logged, so it must be removed before this
  // test returns.
  toolkitState().errorLog = nullptr;
  EXPECT_NE(logged.find("broken.png"), std::string::npos);
}

TEST(ToolkitApp, QuitBeforeRunEndsTheLoopAtOnce) {
  toolkit_test::HeadlessApp app;
  bool ran = false;
  app.app->Quit();
  std::thread poster([&] { app.driver->RunOnMain([&] { ran = true; }); });
  // Joining before Run ensures the work is already queued when the loop makes its single pass.
  poster.join();
  app.app->Run();  // returns after one pass over the queue
  EXPECT_TRUE(ran);
}
