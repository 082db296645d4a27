/*
 * Runs the path helpers over tables of inputs and expected results. The first test is pure text
 * work in both separator styles: join, parent, last element and cleaning. The other two work on a
 * real tree under a TempDir, built before the calls they check, and tell a path that is missing or
 * unreadable from one that is there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/paths.h"
#include "support/temp_dir.h"

namespace {

using paths::PathStyle;

TEST(Paths, CleanJoinDirBaseBothStyles) {
  struct Case {
    PathStyle style;
    const char* a;
    const char* b;
    const char* join;
    const char* dirOfA;
    const char* baseOfA;
  } cases[] = {
      {PathStyle::Posix, "/opt/launcher/bin", "resources/launcherConfig.json",
       "/opt/launcher/bin/resources/launcherConfig.json", "/opt/launcher", "bin"},
      {PathStyle::Posix, "bin", "../x", "x", ".", "bin"},
      {PathStyle::Posix, "./bin/", "", "bin", "bin", "bin"},
      {PathStyle::Posix, "", "a//b/./c/..", "a/b", ".", "."},
      {PathStyle::Posix, "/", "..", "/", "/", "/"},
      {PathStyle::Posix, "../up", "/ZembrialSaved/Saved/launcher.lock", "../up/ZembrialSaved/Saved/launcher.lock", "..",
       "up"},
      {PathStyle::Windows, "D:\\Games\\R58", "Editor_Win64", "D:\\Games\\R58\\Editor_Win64", "D:\\Games", "R58"},
      {PathStyle::Windows, "D:/Games/", "/ZembrialSaved/Saved/launcher.lock", "D:\\Games\\ZembrialSaved\\Saved\\launcher.lock",
       "D:\\Games", "Games"},
      {PathStyle::Windows, "C:\\", "..\\x", "C:\\x", "C:\\", "\\"},
      {PathStyle::Windows, "launcher.exe", "", "launcher.exe", ".", "launcher.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    // The joined path comes out cleaned: "bin" + "../x" gives "x", and ".." at the root stays "/".
    // A leading slash in `b` does not restart at the root, so "../up" + "/ZembrialSaved/..." stays
    // below "../up".
    EXPECT_EQ(paths::joinPath(c.a, c.b, c.style), c.join);
    // A trailing separator counts here but not for the base name: "./bin/" has the parent "bin"
    // and also the base "bin".
    EXPECT_EQ(paths::dirPath(c.a, c.style), c.dirOfA);
    EXPECT_EQ(paths::baseName(c.a, c.style), c.baseOfA);
  }
  EXPECT_EQ(paths::joinPath("", "", PathStyle::Posix), "");
  EXPECT_EQ(paths::cleanPath("", PathStyle::Posix), ".");
  // The first ".." cancels "a"; the second has nothing left to remove and is kept, as the path is
  // relative.
  EXPECT_EQ(paths::cleanPath("a/../..", PathStyle::Posix), "..");
}

TEST(Paths, PathExistsTellsMissingFromPresent) {
  testing_support::TempDir dir;
  const auto file = dir.write("sub/file.txt", "x");
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {file.string(), true},
      {(dir.path() / "sub").string(), true},
      {(dir.path() / "missing").string(), false},
      {(dir.path() / "missing" / "deeper").string(), false},
  };
  for (const auto& c : cases) {
    auto result = paths::PathExists(c.path);
    // A missing path is a successful answer of false, even when its parent is missing too. The
    // assert stops the test before value() is read from a failed result.
    ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
    EXPECT_EQ(result.value(), c.exists) << c.path;
  }
}

TEST(Paths, ReadFileGivesTheBytesOrNothingForWhatCannotBeRead) {
  testing_support::TempDir dir;
  // UTF-8 paths throughout, as the launcher holds them.
  const std::u8string base = dir.path().u8string();
  // The char8_t bytes are copied one by one into a plain string. The non-ASCII folder name puts
  // every case below through UTF-8 conversion.
  const std::string root = paths::joinPath(std::string(base.begin(), base.end()), "中文");
  std::filesystem::create_directories(paths::fsPath(root));
  const auto write = [&](const std::string& name, const std::string& content) {
    const std::string path = paths::joinPath(root, name);
    // The stream is a temporary, closed at the end of this statement, so the content is on disk
    // before the path is returned.
    std::ofstream(paths::fsPath(path), std::ios::binary) << content;
    return path;
  };
  std::string large(200000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, zero and line ends included, so a
  // text-mode read or a stop at a zero byte would show.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  struct Case {
    std::string path;
    std::optional<std::string> content;
  } cases[] = {
      {write("large.bin", large), large},  // more than one read's buffer
      {write("empty.json", ""), ""},
      {write("版本.json", "{\"v\":1}"), "{\"v\":1}"},
      {paths::joinPath(root, "missing.json"), std::nullopt},
      // A folder where a file is expected: on Linux it opens, and only the read fails.
      {root, std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps an empty file, which gives "", apart from one that cannot be read,
    // which gives nullopt.
    EXPECT_EQ(paths::readFile(c.path), c.content) << c.path;
  }
}

}  // namespace
