// The download and unpack windows of the shipped layout file, drawn for real on a private X
// server: their progress lines show up in the screenshot at their layout places.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/json_record.h"
#include "common/launcher_values.h"
#include "download/download_values.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "ui/windows.h"
#include "unpack/unpack_progress.h"

namespace {

using namespace std::chrono_literals;
using launcher::uiState;

class ProgressWindows : public testing::Test {
 protected:
  void SetUp() override { setenv("DISPLAY", x_.display().c_str(), 1); }
  void TearDown() override { unsetenv("DISPLAY"); }

  // Pixels of the layout place of text key `key` (its left and top, `width` x `height` from
  // there) that stand out from the window's background: glyphs.
  int inkAt(const testing_support::Screenshot& shot, const std::string& key, int width, int height) {
    const auto [x, y] = uiState().window->Pos();
    const auto set = launcher::layoutText(key);
    const int left = x + static_cast<int>(set.Left);
    const int top = y + titleHeight_ + static_cast<int>(set.Top);
    int ink = 0;
    for (int dy = 0; dy < height; ++dy) {
      for (int dx = 0; dx < width; ++dx) {
        const auto c = shot.at(left + dx, top + dy);
        if (std::abs(c.r - background_.r) + std::abs(c.g - background_.g) + std::abs(c.b - background_.b) > 90) {
          ++ink;
        }
      }
    }
    return ink;
  }

  bool waitForInk(const std::string& key, const std::string& keepAs) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      const auto shot = testing_support::takeScreenshot(x_.display(), (dir_.path() / keepAs).string());
      if (!shot.empty() && inkAt(shot, key, 220, 20) > 30) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  testing_support::Xvfb x_;
  testing_support::TempDir dir_;
  int titleHeight_ = 38;                                // the R58 look of the shipped file
  testing_support::Rgb background_ = {0, 0, 0};
};

TEST_F(ProgressWindows, BothProgressLinesAreDrawnWhereTheShippedLayoutPutsThem) {
  const std::string file = testing_support::readFile(std::string(LAUNCHER_SOURCE_DIR) + "/resources/launcherConfig.json");
  auto config = json::decode<launcher::launcherConfig>(file);
  ASSERT_TRUE(config.ok()) << config.error();
  auto& values = launcher::launcherValues();
  values.launcherDir = LAUNCHER_SOURCE_DIR;  // the pictures of resources/
  values.config = config.value();
  values.editionKey = values.config.Res;
  values.uiStyle = values.config.UI;
  ASSERT_TRUE(values.isR58());
  ASSERT_GT(launcher::layoutText("dw_progressText").FontSize, 0) << "the shipped file places the line";
  ASSERT_GT(launcher::layoutText("vw_progressText").FontSize, 0);

  launcher::resetDownloadValues();
  launcher::downloadValues().bytesAlreadyPresent = 412LL << 20;
  launcher::unpackProgress().begin();
  launcher::unpackProgress().extracted(42);
  launcher::AppInit();
  ASSERT_TRUE(uiState().app) << "no display";
  launcher::StartDownloadWindow(1.2 * (1LL << 30));
  uiState().window->Show();

  bool download = false, unpack = false;
  std::thread person([&] {
    download = waitForInk("dw_progressText", "download.png");
    launcher::StartVerifyWindow();  // from the install flow's task, as the launcher does
    unpack = waitForInk("vw_progressText", "unpack.png");
    uiState().app->Quit();
  });
  uiState().app->Run();
  person.join();
  testing_support::keepGlDriverLoaded();
  launcher::resetUiState();  // closes the display connection while the X server still runs
  EXPECT_TRUE(download) << "no text at dw_progressText; last screenshot: " << (dir_.path() / "download.png");
  EXPECT_TRUE(unpack) << "no text at vw_progressText; last screenshot: " << (dir_.path() / "unpack.png");
}

}  // namespace
