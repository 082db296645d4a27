// A newer launcher published: the launcher fetches its installer, starts it and ends, with a display
// present and before any window or game.
#include <gtest/gtest.h>

#include <thread>

#include "launcher_e2e.h"

namespace e2e {
namespace {

class SelfUpdate : public LauncherE2E {};

TEST_F(SelfUpdate, NewerLauncherStartsItsInstallerAndEndsWithZero) {
  // The installer notes how it was started: its path, its argument count and its working folder.
  const fs::path ran = dir_.path() / "installer-ran.txt";
  const auto installer = dir_.write(
      "published/setup.exe", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" \"$(pwd)\" > '" + ran.string() + "'\n");
  // The quelt sample's business name carries its look; launcher_version is 1.0.0.
  serve({"--publish-launcher", installer.string(), "--launcher-version", "1.1.0", "--biz", std::string(LAUNCHER_BIZNAME_EDITOR) + "_Quelt"});
  installLauncher(queltLook());
  prepareInstall("1.0.0");
  startLauncher();
  EXPECT_EQ(launcherWindow(), "") << "no window is shown while the launcher updates itself";
  const auto status = waitForEnd(30s);
  ASSERT_TRUE(status.has_value()) << launcherOutput();
  EXPECT_EQ(*status, 0) << launcherOutput();

  // Fetched beside the launcher's folder, started there with no arguments, in the launcher's folder.
  const fs::path setup = dir_.path() / "launcher" / "setup.exe";
  EXPECT_EQ(testing_support::readFile(setup), testing_support::readFile(installer));
  for (int i = 0; i < 100 && testing_support::readFile(ran).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing_support::readFile(ran), setup.string() + "\n0\n" + appDir().string() + "\n");
  EXPECT_EQ(servedBytes(), static_cast<long long>(fs::file_size(installer)));

  EXPECT_TRUE(waitForGame(1s).is_null()) << "the installed game is not started";
  EXPECT_EQ(server().records("distribute").size(), 1u);
  // The tracking record's identity asks for the current version; the resource list is never asked for.
  for (const auto& query : server().records("query")) {
    EXPECT_EQ(query["target"].get<std::string>().find("/resource/Shipping/Res"), std::string::npos)
        << "the start-up went on: " << query["target"];
  }
  EXPECT_EQ(trackingKinds(), std::vector<std::string>{"zb_update_launcher"});
}

}  // namespace
}  // namespace e2e
