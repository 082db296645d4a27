/*
 * Checks that the font search walks a folder tree in a fixed order, and that a missing folder adds
 * nothing and raises no error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/font_walk.h"
#include "platform/fonts.h"
#include "support/temp_dir.h"

TEST(PlatformFonts, WalkIsRecursiveLexicalAndKeepsOnlyFontEndings) {
  testing_support::TempDir dir;
  for (const char* name : {"b/inner.TTF", "a.otf", "c.ttc", "b.ttf", "notes.txt", "b/deeper/x.ttf", "ttf",
                           "a/z.OtF"}) {
    dir.write(name, "x");
  }
  std::vector<std::string> files;
  platform::detail::appendFontFiles(dir.str(), files);
  std::vector<std::string> want;
  // Order goes by path element: "a" sorts before "a.otf", so "a/z.OtF" comes first, although as
  // plain text '.' sorts before '/'. The file named just "ttf" has no ending and is left out.
  for (const char* name : {"a/z.OtF", "a.otf", "b/deeper/x.ttf", "b/inner.TTF", "b.ttf", "c.ttc"}) {
    want.push_back((dir.path() / std::filesystem::path(name).make_preferred()).string());
  }
  EXPECT_EQ(files, want);
}

TEST(PlatformFonts, MissingFolderGivesNothing) {
  std::vector<std::string> files;
  platform::detail::appendFontFiles("/no/such/folder", files);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(platform::fontFolders().empty());
}
