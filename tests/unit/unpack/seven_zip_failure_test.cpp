// What a failed extraction tells the player, read from output the real 7-Zip (7zz 26.02, Linux)
// wrote into a pipe: tests/unit/unpack/fixtures/extract_disk_full_*.out are an extraction into a
// full 200 KiB tmpfs, extract_cannot_open_plain.out one into a folder it may not write,
// extract_not_archive_plain.out one of a file that is no archive.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "unpack/seven_zip.h"
#include "unpack/seven_zip_progress.h"

namespace launcher {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(LAUNCHER_SOURCE_DIR) + "/tests/unit/unpack/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The output as runSevenZip keeps it: without the progress line.
std::string withoutProgress(const std::string& output) {
  SevenZipOutputReader reader;
  reader.feed(output);
  return reader.text();
}

TEST(SevenZipFailure, RealOutputTellsAFullDiskOrTheFileAndTheReason) {
  const struct {
    const char* fixture;
    std::string line;
    bool diskFull;
    std::string file;
    std::string reason;
  } cases[] = {
      {"extract_disk_full_plain.out", "System ERROR: errno=28 : No space left on device", true, "",
       "errno=28 : No space left on device"},
      {"extract_disk_full_bsp1.out", "System ERROR: errno=28 : No space left on device", true, "",
       "errno=28 : No space left on device"},
      // The closing counts after the error line are not taken for it.
      {"extract_crc_error_plain.out", "ERROR: CRC Failed : WindowsNoEditor/中文目录/文件 一.bin", false,
       "WindowsNoEditor/中文目录/文件 一.bin", "CRC Failed"},
      {"extract_crc_error_bsp1.out", "ERROR: CRC Failed : WindowsNoEditor/中文目录/文件 一.bin", false,
       "WindowsNoEditor/中文目录/文件 一.bin", "CRC Failed"},
      {"extract_cannot_open_plain.out",
       "ERROR: Cannot open output file : errno=2 : No such file or directory : ro/WindowsNoEditor/sub/b.bin", false,
       "ro/WindowsNoEditor/sub/b.bin", "Cannot open output file : errno=2 : No such file or directory"},
      {"extract_not_archive_plain.out", "ERRORS: Is not archive", false, "", "Is not archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string line = sevenZipErrorLine(withoutProgress(fixture(c.fixture)));
    EXPECT_EQ(line, c.line);
    const SevenZipFailure failure = describeFailure("exit status 2: " + line);
    EXPECT_EQ(failure.diskFull, c.diskFull);
    EXPECT_EQ(failure.file, c.file);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

// Texts that did not come from a captured run: the system's full-disk message as the Windows
// build prints it (English and Chinese systems), the test's stand-in, a start failure.
TEST(SevenZipFailure, ErrorTextsOfOtherSystemsAndOfNoRun) {
  const struct {
    std::string text;
    bool diskFull;
    std::string file;
    std::string reason;
  } cases[] = {
      {"exit status 2: ERROR: There is not enough space on the disk. : C:\\g\\WindowsNoEditor\\a.pak", true,
       "C:\\g\\WindowsNoEditor\\a.pak", "There is not enough space on the disk."},
      {"exit status 2: System ERROR: 磁盘空间不足。", true, "", "磁盘空间不足。"},
      {"exit status 1: ERROR: made up for the test", false, "", "made up for the test"},
      {"exit status 2", false, "", "exit status 2"},
      {"posix_spawn /x/7z: No such file or directory", false, "", "posix_spawn /x/7z: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SevenZipFailure failure = describeFailure(c.text);
    EXPECT_EQ(failure.diskFull, c.diskFull);
    EXPECT_EQ(failure.file, c.file);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

}  // namespace
}  // namespace launcher
