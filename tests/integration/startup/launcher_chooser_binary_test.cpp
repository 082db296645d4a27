// The real launcher binary pointed at the devserver through services.override.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "../services/devserver.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* kState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0"}, "test": {"Editor_Win64": "0.9-test"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]},
    "0.9-test": {"resources": [{"id": 2, "path": "0.9-test.7z", "ossKey": "b", "fileSize": 1, "sha1": "CD"}]}}}
})";

// A launcher folder: the binary, its configuration, the override file and the sample chooser.
// `offlineStart` replaces the shipped configuration's key (nullopt: none at all).
fs::path installLauncher(const TempDir& dir, const std::string& base, bool withChooser,
                         std::optional<bool> offlineStart = true) {
  const fs::path folder = dir.path() / "Launcher";
  fs::create_directories(folder / "resources");
  fs::copy_file(fs::path(LAUNCHER_BIN_DIR) / "launcher", folder / "launcher");
  auto config = nlohmann::ordered_json::parse(readFile(fs::path(LAUNCHER_SOURCE_DIR) / "resources/launcherConfig.json"));
  config.erase("offlineStart");
  if (offlineStart) config["offlineStart"] = *offlineStart;
  dir.write("Launcher/resources/launcherConfig.json", config.dump(2));
  dir.write("Launcher/services.override.json", R"({"base": ")" + base + R"("})");
  if (withChooser) fs::copy_file(fs::path(LAUNCHER_BIN_DIR) / "sample_chooser", folder / "编辑器版本选择");
  return folder;
}

ChildOptions launcherRun(const fs::path& folder) {
  ChildOptions options;
  options.args = {(folder / "launcher").string()};
  options.workingDir = folder.string();
  options.env["DISPLAY"] = std::nullopt;  // boxes go to standard error
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  options.env["LAUNCHER_TEST_ENDING_BOX_MS"] = "200";
  return options;
}

TEST(LauncherWithServices, ChooserWritesConfigAndTheLauncherFollowsIt) {
  Devserver server({}, kState);
  TempDir dir;
  const fs::path folder = installLauncher(dir, server.base(), true);
  ChildOptions options = launcherRun(folder);
  options.env["SAMPLE_CHOOSER_CONFIG"] = R"({"env":"test"})";
  options.env["SAMPLE_CHOOSER_HOLD_MS"] = "300";

  const RunResult run = runToEnd(options, std::chrono::seconds(60));
  EXPECT_NE(run.out.find("service addresses from services.override.json"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("解析config.json env:test version:\n"), std::string::npos) << run.out;
  const auto queries = server.records("query");
  ASSERT_EQ(queries.size(), 2u) << run.out << run.err;
  EXPECT_EQ(queries[0]["target"], "/test/resource/Shipping/GetVersion?name=Editor_Win64");
  EXPECT_EQ(queries[1]["target"], "/test/resource/Shipping/Res?name=Editor_Win64&version=0.9-test");
  EXPECT_FALSE(fs::exists(folder / "versionSelect.lock"));
}

// The first request of the sequence is the launcher's own update check: with nothing
// listening it ends there, with notice 4. With "offlineStart" the check goes on, and the version
// request, which finds no install to start, ends the launcher with notice 3.
TEST(LauncherWithServices, UnreachableServiceEndsAtTheSelfUpdateWithNotice4) {
  const struct {
    std::optional<bool> offlineStart;
    bool versionAsked;
    const char* notice;
  } cases[] = {
      {std::nullopt, false, "[网络异常] 无法获取editor相关资源信息!"},
      {false, false, "[网络异常] 无法获取editor相关资源信息!"},
      {true, true, "[网络异常] 获取editor的版本信息失败!请检查网络环境后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offlineStart ? (*c.offlineStart ? "true" : "false") : "absent");
    TempDir dir;
    const fs::path folder = installLauncher(dir, deadBase(), false, c.offlineStart);
    const RunResult run = runToEnd(launcherRun(folder), std::chrono::seconds(60));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("url: http://127.0.0.1:1/dev/zb/hotfix/common/api/versionDistribute"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find(c.notice), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("GetVersion") != std::string::npos, c.versionAsked) << run.out;
    EXPECT_EQ(run.err.find("无法连接更新服务"), std::string::npos) << "nothing installed, nothing offered: " << run.err;
  }
}

}  // namespace
