#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dir.h"
#include "ui/launcher_theme.h"

namespace {

// The user's own font folder is searched after the system's; the match is on the exact name.
TEST(FindChineseTTF, MatchesTheExactFileNameOnly) {
  testing_support::TempDir home;
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.str().c_str(), 1);

  home.write(".fonts/b/SimHei.ttf", "x");
  const std::string before = launcher::FindChineseTTF();
  EXPECT_EQ(before.find(home.str()), std::string::npos) << "a name differing in letter case does not match";

  const auto exact = home.write(".fonts/c/simhei.ttf", "x");
  home.write(".fonts/d/simhei.ttf", "x");
  const std::string found = launcher::FindChineseTTF();
  setenv("HOME", savedHome.c_str(), 1);
  if (before.empty()) EXPECT_EQ(found, exact.string()) << "the first in lexical order";
}

}  // namespace
