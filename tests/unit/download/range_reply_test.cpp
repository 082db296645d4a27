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
      {"another total: a changed file", 206, "bytes 100-199/1001", 100, false},
      {"total with no digits", 206, "bytes 100-199/", 100, false},
      {"total with more after it", 206, "bytes 100-199/1000x", 100, false},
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
    const std::string why = checkRangeReply(c.status, c.contentRange, 100, 199, 1000, c.bodySize);
    EXPECT_EQ(why.empty(), c.accepted) << c.name << ": " << why;
  }
}

TEST(DiskCheck, TheLastDriveWhoseNameStartsTheRootDecides) {
  const std::int64_t GiB = 1073741824;
  const std::vector<DriveFree> drives = {{"C:", 100}, {"D:", 9}, {"/", 50}, {"/data", 3}};
  struct Case {
    const char* root;
    std::int64_t zip;
    bool passes;
  };
  // Free must exceed the archive's whole GiB + 1 and be at least 9.
  const Case cases[] = {
      {"C:\\Games\\Editor_Win64", 2 * GiB, true},
      {"c:\\Games\\Editor_Win64", 1, false},  // letter case as written: no drive matches, 0 free
      {"D:\\x", 1, true},                     // 9 > 1 and 9 >= 9
      {"D:\\x", 7 * GiB, true},               // 9 > 8
      {"D:\\x", 8 * GiB, false},              // 9 > 9 fails
      {"/home/u", 1, true},
      {"/data/u", 1, false},                  // the later, longer mount point wins with its 3 GiB
      {"E:\\x", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(diskCheckPasses(drives, c.root, c.zip), c.passes) << c.root << " " << c.zip;
  EXPECT_FALSE(diskCheckPasses({{"D:", 8}}, "D:\\x", 1)) << "under 9 GiB";
}

}  // namespace
}  // namespace launcher
