// A person's first install with every service and the CDN behind HTTPS, as in production: the
// launcher trusts the stand-in's test CA, named by the override file, and nothing else.
#include <gtest/gtest.h>

#include "launcher_e2e.h"

namespace e2e {
namespace {

class Https : public LauncherE2E {};

TEST_F(Https, FirstInstallOverHttps) {
  serve({"--tls", "good", "--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  ASSERT_EQ(server().base().rfind("https://", 0), 0u);
  installLauncher(queltLook());
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));

  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "content.pak").size(), 17u << 20);
  // The stand-in speaks nothing but TLS: every request below came over a checked connection.
  EXPECT_GE(servedBytes(), 17LL << 20) << "the archive came from the CDN";
  EXPECT_EQ(trackingKinds(), (std::vector<std::string>{"zb_install_launcher", "zb_download_package", "zb_unpackage",
                                                       "zb_local_verification"}));
  EXPECT_GE(logPositions({"HTTPS certificates are checked against " + server().caFile()})[0], 0) << launcherOutput();
}

}  // namespace
}  // namespace e2e
