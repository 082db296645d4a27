#include <gtest/gtest.h>

#include "download/download_run.h"
#include "download/multi_thread_file_downloader.h"

namespace launcher {
namespace {

struct ReplyCase {
  const char* name;
  long status;
  const char* contentRange;
  std::size_t bodySize;
  bool accepted;
};

// Only a 206 for exactly the asked bytes, with exactly that many bytes, may be stored.
TEST(CheckRangeReply, AcceptsOnlyAnExactPartialReply) {
  const ReplyCase cases[] = {
      {"exact", 206, "bytes 100-199/1000", 100, true},
      {"unknown total", 206, "bytes 100-199/*", 100, true},
      {"whole file with 200", 200, "", 1000, false},
      {"200 with a Content-Range", 200, "bytes 100-199/1000", 100, false},
      {"other range", 206, "bytes 0-99/1000", 100, false},
      {"range one byte longer", 206, "bytes 100-200/1000", 100, false},
      {"no Content-Range", 206, "", 100, false},
      {"garbage Content-Range", 206, "items 100-199/1000", 100, false},
      {"short body", 206, "bytes 100-199/1000", 99, false},
      {"long body", 206, "bytes 100-199/1000", 101, false},
      {"empty body", 206, "bytes 100-199/1000", 0, false},
  };
  for (const auto& c : cases) {
    const std::string why = checkRangeReply(c.status, c.contentRange, 100, 199, c.bodySize);
    EXPECT_EQ(why.empty(), c.accepted) << c.name << ": " << why;
  }
}

TEST(ResourcePathRefusal, PathsThatLeaveTheInstallRootAreRefused) {
  const std::pair<const char*, bool> cases[] = {
      {"pkg/1.0.0.7z", true},
      {"1.0.0.7z", true},
      {"./a/b.7z", true},
      {"a\\b.7z", true},
      {"a/..b/c", true},  // ".." only as a whole element
      {"../evil.7z", false},
      {"a/../../evil.7z", false},
      {"a\\..\\..\\evil.7z", false},
      {"a/../b.7z", false},  // stays inside, but ".." is refused as a rule
      {"/etc/evil", false},
      {"\\\\server\\share\\x", false},
      {"C:\\evil.7z", false},
      {"C:evil.7z", false},
      {"", false},
      {".", false},
      {"./", false},
  };
  for (const auto& [path, allowed] : cases) {
    EXPECT_EQ(resourcePathRefusal(path).empty(), allowed) << "\"" << path << "\"";
  }
}

}  // namespace
}  // namespace launcher
