// The web start page, opened through a recording xdg-open placed first on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/launcher_values.h"
#include "game/game_start.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

// Runs PopWebPage and compares the address it hands to xdg-open with the one expected for each
// environment, start page address, version and override. The constructor puts a stub script named
// xdg-open first on PATH, and the stub writes its arguments to the file that BROWSER_RECORD names.
// PopWebPage ends its process, so EXPECT_EXIT runs it in a child that inherits the environment and
// the sources set beforehand, and the record file carries the result back. Sources and launcher
// values are global, so the destructor resets them between cases.
struct RecordingBrowser {
  TempDir dir;
  fs::path record = dir.path() / "opened.txt";
  // Read before the constructor body changes PATH, so that the destructor can put the same value
  // back.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

  RecordingBrowser() {
    const auto stub = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$BROWSER_RECORD\"\n");
    // The PATH search needs an executable file; without this the stub would not be run.
    fs::permissions(stub, fs::perms::owner_all);
    setenv("PATH", (dir.path() / "bin").string().append(":").append(oldPath).c_str(), 1);
    setenv("BROWSER_RECORD", record.string().c_str(), 1);
  }
  ~RecordingBrowser() {
    setenv("PATH", oldPath.c_str(), 1);
    gameStartSources() = GameStartSources{};
    resetLauncherValues();
  }
};

TEST(PopWebPage, OpensTheAddressForEnvironmentAndUri) {
  const WebStartPageBases& bases = webStartPageBases();
  const std::string stand = "http://127.0.0.1:9/start";  // the override file's start page base
  struct Case {
    std::optional<std::string> env, uri, version;  // nullopt: the source gives nothing
    std::string address;
    std::string overrideBase = "";
  } cases[] = {
      {std::nullopt, std::nullopt, "1.2.3",
       bases.online + "?environment=quelt-online-oversea&source=1&metaverseEngineVersion=1.2.3"},
      {"dev", "http://127.0.0.1:1/start", "1.2.3",
       bases.online + "?environment=quelt-online-oversea&source=1&metaverseEngineVersion=1.2.3"},
      {"test", "", "1.2.3", bases.test + "?environment=quelt-test-oversea&source=1&metaverseEngineVersion=1.2.3"},
      {"meta", "http://127.0.0.1:1/start", "1.2.3",
       "http://127.0.0.1:1/start?environment=quelt-pre-oversea&source=1&metaverseEngineVersion=1.2.3"},
      {"online", "", std::nullopt,
       bases.online + "?environment=quelt-online-oversea&source=1&metaverseEngineVersion=undefined"},
      // The override replaces the build's base of every environment; config.json's address still wins.
      {std::nullopt, std::nullopt, "1.2.3",
       stand + "?environment=quelt-online-oversea&source=1&metaverseEngineVersion=1.2.3", stand},
      {"test", "", "1.2.3", stand + "?environment=quelt-test-oversea&source=1&metaverseEngineVersion=1.2.3", stand},
      {"meta", "http://127.0.0.1:1/start", "1.2.3",
       "http://127.0.0.1:1/start?environment=quelt-pre-oversea&source=1&metaverseEngineVersion=1.2.3", stand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RecordingBrowser browser;
    launcherValues().args = {"launcher"};
    if (c.env) gameStartSources().configEnv = [e = *c.env] { return e; };
    if (c.uri) gameStartSources().configUri = [u = *c.uri] { return u; };
    gameStartSources().resourceListVersion = [v = c.version] { return v; };
    gameStartSources().startPageBase = [b = c.overrideBase] { return b; };
    EXPECT_EXIT(PopWebPage(), ::testing::ExitedWithCode(0), "");
    // The stub prints one line per argument, so equality with a single line also shows that the
    // address arrived as one argument, its & signs intact.
    EXPECT_EQ(readFile(browser.record), c.address + "\n");
  }
}

TEST(PopWebPage, WithALinkArgumentOpensNothing) {
  RecordingBrowser browser;
  launcherValues().args = {"launcher", "zb://link"};
  // This path ends with status 0 too, so only the missing record file tells it from an opened
  // page.
  EXPECT_EXIT(PopWebPage(), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(browser.record));
}

}  // namespace
}  // namespace launcher
