// The real launcher binary against the devserver's TLS mode, pointed at it (and at its test CA) by
// services.override.json: the start-up talks HTTPS, and a certificate it must refuse ends the
// launcher as an unreachable service does, before anything is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "../services/devserver.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kServiceState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]}}}
})";

constexpr const char* kSampleConfig =
    R"({"launcher":{"launcher_env":"test","launcher_version":"1.4.0"},"res":"Editor_Win64","UI":"R58"})";

// The launcher in <dir>/app with the override file `overrideJson`, run headless from <dir>.
testing_support::RunResult runLauncher(const TempDir& dir, const std::string& overrideJson) {
  const fs::path exe = dir.path() / "app" / "launcher";
  fs::create_directories(exe.parent_path() / "resources");
  fs::create_directories(dir.path() / "log");
  fs::create_directories(dir.path() / "runtime");
  fs::copy_file(fs::path(LAUNCHER_BIN_DIR) / "launcher", exe, fs::copy_options::overwrite_existing);
  dir.write("app/resources/launcherConfig.json", kSampleConfig);
  dir.write("app/services.override.json", overrideJson);
  testing_support::ChildOptions options{{exe.string()},
                                        {{"DISPLAY", std::nullopt},
                                         {"WAYLAND_DISPLAY", std::nullopt},
                                         {"XDG_RUNTIME_DIR", (dir.path() / "runtime").string()}},
                                        dir.str()};
  return testing_support::runToEnd(options, 30s);
}

// Every file under `root`, relative to it, but the single-instance lock (its name holds the path).
std::vector<fs::path> filesUnder(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() && entry.path().parent_path().filename() != "runtime") {
      out.push_back(fs::relative(entry.path(), root));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LauncherHttps, TheStartUpTrustsTheOverrideFilesCa) {
  testing_support::Devserver server({"--tls", "good"}, kServiceState);
  TempDir dir;
  auto run = runLauncher(dir, server.overrideJson());
  // No install folder recorded yet and no display: the main window's place, then status 0.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("HTTPS certificates are checked against " + server.caFile() + " only"), std::string::npos)
      << run.out;
  EXPECT_EQ(server.records("distribute").size(), 1u);
  EXPECT_EQ(server.records("query").size(), 2u) << "the version and the resource list were asked for";
}

TEST(LauncherHttps, ARefusedCertificateEndsAsAnUnreachableServiceAndStoresNothing) {
  // What the launcher does when nobody answers: its first request (the self-update query) fails.
  TempDir unreachableDir;
  const auto unreachable =
      runLauncher(unreachableDir, R"({"base": ")" + testing_support::deadBase() + R"("})");
  ASSERT_EQ(unreachable.status, 1) << unreachable.out;
  ASSERT_FALSE(unreachable.err.empty()) << "the notice's text (no display: on standard error)";

  const struct {
    const char* kind;
    const char* why;  // OpenSSL's words, in the log line of the failed request
  } cases[] = {
      {"wrong-name", "no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"expired", "certificate has expired"},
      {"unknown-ca", "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing_support::Devserver server({"--tls", c.kind}, kServiceState);
    TempDir dir;
    const auto run = runLauncher(dir, server.overrideJson());
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, unreachable.err) << "the same notice as for an unreachable service";
    EXPECT_NE(run.out.find("Post \"" + server.base() + "/test/zb/hotfix/common/api/versionDistribute\": SSL peer "
                           "certificate or SSH remote key was not OK: SSL"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    EXPECT_TRUE(server.records().empty()) << "no request got through the handshake";
    EXPECT_EQ(filesUnder(dir.path()), filesUnder(unreachableDir.path())) << "no file more than without an answer";
  }
}

}  // namespace
