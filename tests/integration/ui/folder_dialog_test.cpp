// The real folder picker under a private X server, answered with the keyboard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "ui/folder_choice.h"

namespace {

using namespace std::chrono_literals;

// Each test gets its own X server and folder, so a dialog left open by one cannot be found by the
// next.
class FolderDialog : public testing::Test {
 protected:
  void SetUp() override { setenv("DISPLAY", x_.display().c_str(), 1); }
  void TearDown() override { unsetenv("DISPLAY"); }

  // Returns the first window id whose whole title matches, or an empty string after 400 tries 100
  // ms apart, at least 40 seconds.
  std::string waitForDialog() {
    for (int i = 0; i < 400; ++i) {
      std::istringstream ids(
          testing_support::runWithDisplay(x_.display(), "xdotool search --name '^Pick Folder For Download$'"));
      std::string id;
      if (std::getline(ids, id) && !id.empty()) return id;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }
  // Focus and keys go in one xdotool call; --sync holds the keys back until the window has the
  // focus.
  void keys(const std::string& window, const std::string& xdotoolArgs) {
    testing_support::runWithDisplay(x_.display(), "xdotool windowfocus --sync " + window + " " + xdotoolArgs);
  }

  testing_support::Xvfb x_;
  testing_support::TempDir dir_;
};

TEST_F(FolderDialog, PickedFolderIsReturned) {
  std::filesystem::create_directories(dir_.path() / "games" / "target");
  const std::string target = (dir_.path() / "games" / "target").string();
  // The call blocks until the dialog is answered, so it runs on another thread while this one
  // plays the user. The starting path names a folder that is not created here; only its sibling
  // target is.
  auto picked = std::async(std::launch::async, [&] {
    return launcher::ShowFileDialog((dir_.path() / "games" / "Orvane").string(), "/previous");
  });
  const std::string window = waitForDialog();
  ASSERT_FALSE(window.empty()) << "the dialog opens with its title";
  std::this_thread::sleep_for(700ms);
  keys(window, "key ctrl+l");
  keys(window, "type --delay 5 '" + target + "/'");
  std::this_thread::sleep_for(300ms);
  keys(window, "key Return");
  ASSERT_EQ(picked.wait_for(20s), std::future_status::ready);
  // Trailing slashes are dropped before comparing, as the path was typed with one; the size check
  // keeps a bare "/" whole.
  std::string result = picked.get();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  EXPECT_EQ(result, target);
}

TEST_F(FolderDialog, CancelKeepsTheCurrentFolder) {
  auto picked = std::async(std::launch::async, [&] { return launcher::ShowFileDialog(dir_.str(), "/previous"); });
  const std::string window = waitForDialog();
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(700ms);
  keys(window, "key Escape");
  ASSERT_EQ(picked.wait_for(20s), std::future_status::ready);
  // Cancelling gives back the second argument, not the folder the dialog was opened with.
  EXPECT_EQ(picked.get(), "/previous");
}

}  // namespace
