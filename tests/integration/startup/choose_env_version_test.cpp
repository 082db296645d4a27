// config.json, the environment and version choice, and the wait for the version-choice program,
// against the real devserver and the real sample chooser.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../services/devserver.h"
#include "../services/service_test_support.h"
#include "common/paths.h"
#include "platform/process.h"
#include "startup/choose_env_version.h"

using namespace launcher;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The first tests write a config.json, run ChooseVersionProcess on it and check the environment
// values, the held replies and the requests that reached the devserver. The later ones start a
// copy of the sample chooser, or stand in for it, and check how the launcher waits on
// versionSelect.lock beside it. Service state, edition and server address must be set before the
// call under test, since it reads them from process-wide settings. Version 0.5 is current in no
// environment, so a request for it can come only from a config that names it.
const char* kState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0"}, "test": {"Editor_Win64": "0.9-test"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]},
    "0.9-test": {"resources": [{"id": 2, "path": "0.9-test.7z", "ossKey": "b", "fileSize": 1, "sha1": "CD"}]},
    "0.5": {"resources": [{"id": 3, "path": "0.5.7z", "ossKey": "c", "fileSize": 1, "sha1": "EF"}]}}}
})";

// Does the same reset as EditorServiceTest and adds a short poll interval and a temp folder. gtest
// builds a new fixture object for each test, so no config, lock or chooser carries over.
class ChooseVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllServiceState();
    setEdition("Editor_Win64");
    captureBoxesAndLog();
    // The accessor returns a reference to a process-wide value, so the change reaches the waiting
    // code and has to be undone in TearDown.
    versionChoicePollInterval() = std::chrono::milliseconds(100);
  }
  void TearDown() override {
    resetAllServiceState();
    versionChoicePollInterval() = std::chrono::milliseconds(1000);
  }
  TempDir dir;
};

TEST_F(ChooseVersion, ConfigTable) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file
    const char* currentEnv;
    bool envSubfolder;
    const char* version;       // held version record
    const char* listVersion;   // the held file list's version
    const char* fixedVersion;
    const char* firstQuery;    // target of the first request
  };
  // The environment text is kept as written while the request uses lower case: "TEST" stays "TEST"
  // but asks "/test/...". The subfolder flag goes by the exact text, so "online" gives false and
  // "Online" gives true. A fixed version skips GetVersion, and the first request is already the
  // file list.
  const Case cases[] = {
      {"absent", nullptr, "online", false, "1.0.0", "1.0.0", "",
       "/online/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"env only", R"({"env":"test"})", "test", true, "0.9-test", "0.9-test", "",
       "/test/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"Online", R"({"ENV":"Online"})", "Online", true, "1.0.0", "1.0.0", "",
       "/online/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"TEST", R"({"env":"TEST","uri":"http://page"})", "TEST", true, "0.9-test", "0.9-test", "",
       "/test/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"version", R"({"env":"online","version":"0.5","other":1})", "online", false, "0.5", "0.5", "0.5",
       "/online/resource/Shipping/Res?name=Editor_Win64&version=0.5"},
  };
  Devserver server({}, kState);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replies held from the previous case would be returned without a request, and the query
    // checks below would fail.
    resetHeldReplies();
    resetEnvValues();
    setEdition("Editor_Win64");
    pointServicesAt(server.base());
    const fs::path config = dir.path() / "config.json";
    // Removes the previous case's file; when there is none, remove just returns false.
    fs::remove(config);
    if (c.config) dir.write("config.json", c.config);
    // The server keeps its records across cases, so this count is also the index of the first
    // request this case makes.
    const size_t before = server.records("query").size();

    ChooseVersionProcess(config.string());

    const EnvValues& v = envValues();
    EXPECT_EQ(v.configPresent, c.config != nullptr);
    EXPECT_EQ(v.currentEnv, c.currentEnv);
    EXPECT_EQ(v.envSubfolder, c.envSubfolder);
    EXPECT_EQ(v.fixedVersion, c.fixedVersion);
    ASSERT_TRUE(heldReplies().versionMessageInstance.has_value());
    EXPECT_EQ(heldReplies().versionMessageInstance->Version, c.version);
    ASSERT_TRUE(heldReplies().resourcesMessageInstance.has_value());
    EXPECT_EQ(heldReplies().resourcesMessageInstance->Version, c.listVersion);
    const auto queries = server.records("query");
    // Asserted because queries[before] would be out of range if no request was made.
    ASSERT_GT(queries.size(), before);
    EXPECT_EQ(queries[before]["target"], c.firstQuery);
    // With a fixed version the version service is not asked, and the record holds the version alone.
    if (*c.fixedVersion) {
      EXPECT_EQ(queries.size(), before + 1);
      EXPECT_TRUE(heldReplies().versionMessageInstance->CdnUri.empty());
    }
  }
  EXPECT_EQ(envValues().config.Uri, "");
}

// Each config must stop the launcher in its first step; the boxes tell text that does not decode
// from a decoded record with an unusable "env".
TEST_F(ChooseVersion, BadConfigEndsWithItsBox) {
  struct Case {
    const char* config;
    const char* box;
  };
  const Case cases[] = {
      {R"({"env":"prod"})", "BOX\\[Error\\] config.json \"env\" 字段填写错误, 请确认是否为dev、test、meta、online其中之一!"},
      {R"({"env":""})", "字段填写错误"},
      {R"({"version":"0.5"})", "字段填写错误"},  // no "env": the decoded record replaces "online"
      {R"({"env":"test")", "BOX\\[Error\\] config.json format error!"},
      {R"({"env":5})", "BOX\\[Error\\] config.json format error!"},
      {"", "BOX\\[Error\\] config.json format error!"},
  };
  Devserver server({}, kState);
  pointServicesAt(server.base());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const std::string path = dir.write("config.json", c.config).string();
    EXPECT_EXIT(ChooseVersionProcess(path), ::testing::ExitedWithCode(1), c.box);
  }
  // Checked once after the loop: none of the configs may lead to a request before its box.
  EXPECT_TRUE(server.records("query").empty());
}

TEST_F(ChooseVersion, LogsTheChoice) {
  Devserver server({}, kState);
  pointServicesAt(server.base());
  const std::string path = dir.write("config.json", R"({"env":"test","version":"0.5"})").string();
  // The call itself returns, so the comma expression then exits with 7, a status distinct from the
  // 1 of the error boxes. The death test is used here to capture the log line on standard error.
  EXPECT_EXIT((ChooseVersionProcess(path), std::exit(7)), ::testing::ExitedWithCode(7),
              "解析config.json env:test version:0.5");
}

// `path` as UTF-8 with forward slashes, as the launcher's paths are.
std::string utf8(const fs::path& path) {
  // Copied through iterators because u8string yields char8_t text from C++20 on, which does not
  // convert to std::string.
  const auto text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// A copy of the sample chooser under the name the launcher looks for.
std::string installChooser(const TempDir& dir) {
  const std::string suffix = platform::executableSuffix();
  const fs::path target = dir.path() / paths::fsPath("编辑器版本选择" + suffix);
  fs::copy_file(fs::path(LAUNCHER_BIN_DIR) / ("sample_chooser" + suffix), target, fs::copy_options::overwrite_existing);
  return utf8(target);
}

// Variables set here are inherited by the chooser the test starts, so they must be set before
// StartCustomVersionUI. The destructor removes them and does not bring back earlier values.
struct ScopedEnv {
  std::vector<std::string> names;
  void set(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
    names.push_back(name);
  }
  ~ScopedEnv() {
    for (const auto& n : names) {
#ifdef _WIN32
      // On Windows an empty value removes the variable.
      _putenv_s(n.c_str(), "");
#else
      unsetenv(n.c_str());
#endif
    }
  }
};

TEST_F(ChooseVersion, WaitsForTheChooserAndDeletesItsLock) {
  const std::string chooser = installChooser(dir);
  ScopedEnv env;
  // The hold of 800 ms spans about eight polls of the launcher side and some forty looks of the
  // watcher, so a held lock is hard to miss.
  env.set("SAMPLE_CHOOSER_HOLD_MS", "800");
  env.set("SAMPLE_CHOOSER_CONFIG", R"({"env":"test"})");
  env.set("SAMPLE_CHOOSER_RECORD", (dir.path() / "chooser.txt").string());

  // Watch the lock appear while the launcher side waits.
  bool sawHeldLock = false;
  // Atomic because both threads use it while running; sawHeldLock can be a plain bool since it is
  // read after the join.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done) {
      if (fs::exists(dir.path() / "versionSelect.lock")) sawHeldLock = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Blocks until the chooser has let go of its lock, so the files checked below are complete by
  // then.
  StartCustomVersionUI(chooser);
  done = true;
  watcher.join();

  EXPECT_TRUE(sawHeldLock);
  EXPECT_FALSE(fs::exists(dir.path() / "versionSelect.lock"));  // released, then deleted by the test
  EXPECT_EQ(readFile(dir.path() / "config.json"), R"({"env":"test"})");
  // Started with its path alone, in our working folder.
  EXPECT_EQ(readFile(dir.path() / "chooser.txt"), "arg: " + chooser + "\ncwd: " + utf8(fs::current_path()) + "\n");
}

TEST_F(ChooseVersion, StaleLockIsDeletedAndTheLauncherGoesOn) {
  // An empty file that no process holds, as a chooser that has ended would leave it.
  const fs::path lock = dir.write("versionSelect.lock", "");
  BeforeLauncherContinue(lock.string());
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ChooseVersion, AChooserThatNeverLocksKeepsTheLauncherWaiting) {
  const std::string chooser = installChooser(dir);
  ScopedEnv env;
  env.set("SAMPLE_CHOOSER_NO_LOCK", "1");
  env.set("SAMPLE_CHOOSER_RECORD", (dir.path() / "chooser.txt").string());
  // Read by the test thread while the waiter may still be writing it.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    StartCustomVersionUI(chooser);
    returned = true;
  });
  // Bounded: the chooser has long finished, and the launcher side still waits.
  for (int i = 0; i < 100 && !fs::exists(dir.path() / "chooser.txt"); ++i) {
    // At most 100 rounds of 50 ms, so a chooser that never writes its record costs 5 seconds and
    // not a hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Two seconds are about twenty polls at the 100 ms interval, enough for a wait that ends wrongly
  // to show.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that is still joinable,
  // which terminates the program.
  EXPECT_FALSE(returned) << "the launcher side stopped waiting";
  EXPECT_TRUE(fs::exists(dir.path() / "chooser.txt"));
  // A lock file that nobody holds lets it go on (and is deleted).
  dir.write("versionSelect.lock", "");
  // Must come after the lock file is written, because nothing else ends the wait in the other
  // thread.
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(fs::exists(dir.path() / "versionSelect.lock"));
}

TEST_F(ChooseVersion, AChooserThatCannotStartEndsWithNotice9) {
  // Not in the test's temp folder: a death test's child on Windows runs the test again and gets another.
  const std::string missing = utf8(fs::current_path() / "no-chooser-here" / paths::fsPath("编辑器版本选择"));
  EXPECT_EXIT(StartCustomVersionUI(missing), ::testing::ExitedWithCode(1), "BOX\\[错误\\] 启动" + missing + "发生错误！");
}

}  // namespace
