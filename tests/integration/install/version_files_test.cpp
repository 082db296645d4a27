// The version files and the install-folder cache file on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "install_test_support.h"
#include "install/version_files.h"

namespace launcher {
namespace {

using testing_support::readFile;
using testing_support::TempDir;

// Writes and reads back last.json in the install root, version.config in its WindowsNoEditor
// folder, and the file that remembers the install folder. The two version readers turn a missing
// file into an empty version, while the other calls report failure through a status or a bool and
// partly through the shared log, which LogCapture redirects into the test's folder. This clock
// counts whole seconds, like the timestamp in last.json that it is compared with.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(VersionFiles, LastJsonIsCompactWithTimestampThenVersion) {
  TempDir dir;
  const auto path = (dir.path() / "last.json").string();
  // Bytes left over from this longer text would make the match below fail, since regex_match has
  // to cover the entire file.
  dir.write("last.json", "an older, much longer content that must be truncated away");
  const auto before = nowSeconds();
  ASSERT_TRUE(CreateVersionMessageFile(path, "1.2.3-20240102030405").ok());
  const auto after = nowSeconds();

  const std::string text = readFile(path);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\{"timestamp":(\d+),"version":"1\.2\.3-20240102030405"\})")))
      << text;
  const auto stamp = std::stoll(m[1].str());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(getLastVersion(dir.str()), "1.2.3-20240102030405");
}

// A missing file and a missing key are quiet, but an empty file, broken JSON and a version that is
// not a string each log a parse error. The key matches in any case, so "VERSION" is found.
TEST(VersionFiles, UnreadableLastJsonCountsAsNoVersion) {
  struct Case {
    std::optional<std::string> content;  // nullopt: no file
    std::string version;
    bool logsParseError;
  } cases[] = {
      {std::nullopt, "", false},
      {"", "", true},
      {"not json", "", true},
      {R"({"version":5})", "", true},
      {R"({"timestamp":1})", "", false},
      {R"({"VERSION":"V1","other":[1,2]})", "V1", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A new capture for each case keeps an error logged for an earlier one from being counted
    // here.
    testing::LogCapture log(dir);
    if (c.content) dir.write("last.json", *c.content);
    EXPECT_EQ(getLastVersion(dir.str()), c.version) << c.content.value_or("(none)");
    EXPECT_EQ(log.text().find("解析last.json文件时出错:") != std::string::npos, c.logsParseError)
        << c.content.value_or("(none)") << "\n" << log.text();
  }
}

TEST(VersionFiles, VersionConfigIsTakenWhole) {
  TempDir dir;
  EXPECT_EQ(getPtrCacheVersion(dir.str()), "");
  dir.write("WindowsNoEditor/version.config", "V1\n");
  // The line break stays part of the version, so this value would not compare equal to "V1".
  EXPECT_EQ(getPtrCacheVersion(dir.str()), "V1\n");
  EXPECT_FALSE(GetFileInfToStr((dir.path() / "missing").string()).ok());
}

TEST(VersionFiles, CreateVersionFlagWritesBothFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "WindowsNoEditor");
  dir.write("WindowsNoEditor/version.config", "OLD-VERSION-LONGER");
  EXPECT_TRUE(createVersionFlag(dir.str(), "W"));
  EXPECT_EQ(getLastVersion(dir.str()), "W");
  EXPECT_EQ(readFile(dir.path() / "WindowsNoEditor/version.config"), "W");
}

// A failed last.json does not stop createVersionFlag: it still tries version.config, so both
// errors appear in the log.
TEST(VersionFiles, WriteFailuresAreReportedNotThrown) {
  TempDir dir;
  testing::LogCapture log(dir);
  // The folder that should hold the files does not exist.
  EXPECT_FALSE(CreateVersionMessageFile((dir.path() / "no/last.json").string(), "V").ok());
  EXPECT_NE(log.text().find("Create last.json fail!"), std::string::npos);
  EXPECT_FALSE(createVersionFlag((dir.path() / "no").string(), "V"));
  EXPECT_NE(log.text().find("After rectify, create last.json err: "), std::string::npos);
  EXPECT_NE(log.text().find("Create version.config err: "), std::string::npos);
}

// Trimming takes whitespace from the ends only, so the space inside "my folder" survives. The
// reader does not trim, so a file edited by hand keeps its spaces.
TEST(InstallFolderCache, TrimmedWhenWrittenUnchangedWhenRead) {
  TempDir dir;
  const auto cache = (dir.path() / "Editor_Win64.config").string();
  EXPECT_FALSE(ReadInstallFolderCache(cache).ok());
  EXPECT_TRUE(WriteInstallFolderCache(cache, "  \t/games/my folder \r\n"));
  EXPECT_EQ(readFile(cache), "/games/my folder");
  EXPECT_FALSE(WriteInstallFolderCache(cache, "/elsewhere")) << "an existing file is not replaced";
  dir.write("Editor_Win64.config", "  /spaced  ");
  EXPECT_EQ(ReadInstallFolderCache(cache).value(), "  /spaced  ");
}

}  // namespace
}  // namespace launcher
