/*
 * Feeds small launcherConfig.json files to LauncherInitialize and checks the process-wide launcher
 * values it sets, the lines it logs and how it ends on a malformed file. The fixture replaces the
 * shared logger and the function that presents message boxes, then restores both. Tests for
 * malformed files run the call in a child process, because it exits instead of returning.
 */
#include <gtest/gtest.h>

#include "common/launcher_values.h"
#include "common/notices.h"
#include "log/log.h"
#include "startup/launcher_initialize.h"
#include "support/temp_dir.h"

namespace {

// Launcher values, shared logger and notice settings are all global. SetUp keeps the old logger
// and settings in members, and TearDown puts them back so that other tests in the process see no
// change.
class LauncherInitializeTest : public testing::Test {
 protected:
  void SetUp() override {
    launcher::resetLauncherValues();
    previousLogger_ = logging::setShared(std::make_unique<logging::Logger>(nullptr, nullptr));
    saved_ = launcher::noticeSettings();
    // Boxes are written to standard error, where the death tests look for them.
    launcher::noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
      // A string_view need not end in NUL, so the lengths are passed through %.*s, which takes
      // them as int.
      std::fprintf(stderr, "box{%.*s}{%.*s}\n", static_cast<int>(caption.size()), caption.data(),
                   static_cast<int>(text.size()), text.data());
      // Answers at once, so no test waits for somebody to press a button.
      return platform::BoxAnswer::Ok;
    };
    launcher::noticeSettings().endingBoxTimeout = std::chrono::seconds(30);
  }
  void TearDown() override {
    launcher::noticeSettings() = saved_;
    logging::setShared(std::move(previousLogger_));
    launcher::resetLauncherValues();
  }

  testing_support::TempDir dir_;
  std::unique_ptr<logging::Logger> previousLogger_;
  launcher::NoticeSettings saved_;
};

// Key names match in any letter case ("RES", "Launcher_Env"), but values do not: "r58" is kept as
// the style yet is not R58. The resource name is the edition without its leading Domestic_ or
// Overseas_, removed once: Domestic_Overseas_X becomes Overseas_X.
TEST_F(LauncherInitializeTest, SetsTheDerivedValues) {
  struct Case {
    std::string file;
    std::string edition, resourceName, env, version, uiStyle;
    bool r58;
  } cases[] = {
      {R"({"launcher":{"launcher_env":"online","launcher_version":"3.2.1"},"res":"Overseas_Editor_Win64","UI":"R58"})",
       "Overseas_Editor_Win64", "Editor_Win64", "online", "3.2.1", "R58", true},
      {R"({"RES":"Editor_Win64","ui":"r58"})", "Editor_Win64", "Editor_Win64", "", "", "r58", false},
      {R"({"res":"Mobile_Win64","Launcher":{"Launcher_Env":"dev"}})", "Mobile_Win64", "Mobile_Win64", "dev", "", "",
       false},
      {R"({"res":"Domestic_Editor_Win64"})", "Domestic_Editor_Win64", "Editor_Win64", "", "", "", false},
      {R"({"res":"Domestic_Overseas_X"})", "Domestic_Overseas_X", "Overseas_X", "", "", "", false},
      {"{}", "", "", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // There is no reset between rows, so the last one, {}, also requires that absent keys clear
    // what the row before had set.
    launcher::LauncherInitialize(dir_.write("launcherConfig.json", c.file).string());
    const auto& v = launcher::launcherValues();
    EXPECT_EQ(v.editionKey, c.edition);
    EXPECT_EQ(v.resourceName, c.resourceName);
    EXPECT_EQ(v.launcherEnv, c.env);
    EXPECT_EQ(v.launcherVersion, c.version);
    EXPECT_EQ(v.uiStyle, c.uiStyle);
    EXPECT_EQ(v.isR58(), c.r58);
  }
}

TEST_F(LauncherInitializeTest, LogsThePathAndTheValues) {
  // The log gets a directory of its own, apart from the config file's.
  testing_support::TempDir logDir;
  const auto logPath = (logDir.path() / "test.log").string();
  logging::setShared(logging::NewLogger(logPath, nullptr));
  const auto file = dir_.write("launcherConfig.json",
                               R"({"launcher":{"launcher_env":"test","launcher_version":"1.2"},"res":"Mobile_Win64"})");
  launcher::LauncherInitialize(file.string());
  // setShared hands back the file logger, and since the result is dropped the logger is destroyed
  // here, before its file is read.
  logging::setShared(std::make_unique<logging::Logger>(nullptr, nullptr));
  const std::string log = testing_support::readFile(logPath);
  // The leading "] " anchors the match just after the line's prefix, whose content is not
  // compared; the final newline pins the end of the line.
  EXPECT_NE(log.find("] launcher config path " + file.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] LauncherInitialize Res: Mobile_Win64, env: test, ver: 1.2\n"), std::string::npos) << log;
}

// "offlineStart" turns the start without the services on only as a JSON true; a file whose value is
// of another kind still decodes (it did before the key existed) and leaves it off.
TEST_F(LauncherInitializeTest, OfflineStartOnlyForTrue) {
  struct Case {
    const char* file;
    bool on;
  } cases[] = {
      {R"({"res":"Editor_Win64"})", false},
      {R"({"res":"Editor_Win64","offlineStart":true})", true},
      {R"({"res":"Editor_Win64","offlineStart":false})", false},
      {R"({"res":"Editor_Win64","OFFLINESTART":true})", true},
      {R"({"res":"Editor_Win64","offlinestart":false,"offlineStart":true})", true},
      {R"({"res":"Editor_Win64","offlineStart":"true"})", false},
      {R"({"res":"Editor_Win64","offlineStart":1})", false},
      {R"({"res":"Editor_Win64","offlineStart":null})", false},
  };
  // In the row with both spellings, the later and exactly spelled key is expected to win over the
  // lower-case one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Some rows expecting false follow one expecting true; the reset keeps a stale true from
    // reaching them.
    launcher::resetLauncherValues();
    launcher::LauncherInitialize(dir_.write("launcherConfig.json", c.file).string());
    // Shows that the rest of the file was still read although offlineStart had an unusable value.
    EXPECT_EQ(launcher::launcherValues().editionKey, "Editor_Win64");
    EXPECT_EQ(launcher::launcherValues().offlineStart, c.on);
  }
}

// "downloadSpeedLimit" is the maker's cap in bytes a second; a value of another kind is ignored, and the
// file still decodes.
TEST_F(LauncherInitializeTest, DownloadSpeedLimitOnlyForAWholeNumberOfBytes) {
  struct Case {
    const char* file;
    std::int64_t cap;
  } cases[] = {
      {R"({"res":"Editor_Win64"})", 0},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":2097152})", 2097152},
      {R"({"res":"Editor_Win64","DOWNLOADSPEEDLIMIT":65536})", 65536},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":0})", 0},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":-5})", 0},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":"2MB"})", 0},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":1.5})", 0},
      {R"({"res":"Editor_Win64","downloadSpeedLimit":null})", 0},
  };
  // A negative number, text, a fraction and null all end as 0, the same as when the key is absent.
  // Only whole numbers such as 2097152, which is 2 * 1024 * 1024, come through unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Without the reset, a cap from an earlier row could hide that this row set none.
    launcher::resetLauncherValues();
    launcher::LauncherInitialize(dir_.write("launcherConfig.json", c.file).string());
    EXPECT_EQ(launcher::launcherValues().editionKey, "Editor_Win64");
    EXPECT_EQ(launcher::launcherValues().downloadSpeedLimit, c.cap);
  }
}

// Every malformed file ends with the format-error box (the decoder's text appended) and status 1.
TEST_F(LauncherInitializeTest, MalformedFilesEndWithTheFormatErrorBox) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file at all
    // A regular expression matched against standard error. The braces are escaped because a bare
    // brace would start a repeat count.
    const char* boxPattern;
  } cases[] = {
      {"missing", std::nullopt, "box\\{Error\\}\\{launcherConfig.json format error!.*end of input"},
      {"empty", "", "box\\{Error\\}\\{launcherConfig.json format error!.*end of input"},
      {"not json", "launcher", "box\\{Error\\}\\{launcherConfig.json format error!.*syntax error"},
      {"colour 256", R"({"colors":{"bg":{"R":256}}})",
       "box\\{Error\\}\\{launcherConfig.json format error!field \"colors.bg.R\": 256 is out of range"},
      {"text for number", R"({"imgsPosition":{"bg":{"left":"10"}}})",
       "box\\{Error\\}\\{launcherConfig.json format error!field \"imgsPosition.bg.left\": expected a number"},
      {"number for text", R"({"res":64})", "box\\{Error\\}\\{launcherConfig.json format error!field \"res\""},
      {"truncated", R"({"res":"Editor_Win64")", "box\\{Error\\}\\{launcherConfig.json format error!.*end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a file name of its own, so "missing" cannot find a file written by another row.
    const auto path = dir_.path() / (std::string(c.name) + ".json");
    if (c.content) dir_.write(path.filename().string(), *c.content);
    // EXPECT_EXIT runs the call in a child process and checks both its exit status and its
    // standard error. The process running the tests carries on to the next row.
    EXPECT_EXIT(launcher::LauncherInitialize(path.string()), testing::ExitedWithCode(1), c.boxPattern);
  }
}

}  // namespace
