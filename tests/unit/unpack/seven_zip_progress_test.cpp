// Reading the archiver's progress line ("-bsp1") from its output, against output the real
// 7-Zip (7zz 26.02, Linux) wrote into a pipe: tests/unit/unpack/fixtures/extract_*.out are its
// extraction of a stored archive with a Chinese name in it, with and without "-bsp1", the same
// for an archive with a damaged file, and for an archive of 5.0 GiB (one file of 4.6 GiB, past 2^31 and
// 2^32 bytes, and one of 400 MiB); extract_bb1.out adds "-bb1" (a line per item begun) over names
// that look like other lines. And the unpack window's line for each stage.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unpack/seven_zip_progress.h"
#include "unpack/unpack_progress.h"

namespace launcher {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(LAUNCHER_SOURCE_DIR) + "/tests/unit/unpack/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Read {
  std::vector<int> percents;
  std::string text;
};

// Fed in pieces of `piece` bytes, as pipe reads may cut it.
Read readInPieces(const std::string& output, std::size_t piece) {
  Read read;
  SevenZipOutputReader reader([&](int percent) { read.percents.push_back(percent); });
  for (std::size_t at = 0; at < output.size(); at += piece) reader.feed(std::string_view(output).substr(at, piece));
  read.text = reader.text();
  return read;
}

TEST(SevenZipProgress, RealOutputGivesEveryPercentageAndTheTextWithoutTheProgressLine) {
  const struct {
    const char* withProgress;
    const char* without;
    std::vector<int> percents;
  } cases[] = {
      {"extract_bsp1.out", "extract_plain.out",
       {0, 2, 6, 11, 13, 18, 22, 26, 30, 34, 38, 43, 47, 51, 54, 58, 62, 66, 71, 75, 80, 85, 89, 93, 97}},
      // The error line comes between two redraws; the error text is found in the same line as without "-bsp1".
      {"extract_crc_error_bsp1.out", "extract_crc_error_plain.out", {0, 12, 30, 47, 61, 76, 80, 85, 87, 92, 96, 100}},
      // Every percentage from 2 on, drawn while the totals passed 2^31 and 2^32 bytes; the last redraw is " 99% 3".
      {"extract_5gib_bsp1.out", "extract_5gib_plain.out",
       [] {
         std::vector<int> percents{0};
         for (int p = 2; p <= 99; ++p) percents.push_back(p);
         return percents;
       }()},
  };
  for (const auto& c : cases) {
    const std::string output = fixture(c.withProgress);
    ASSERT_NE(output.find('\b'), std::string::npos) << "the fixture keeps the archiver's backspaces";
    for (std::size_t piece : {output.size(), std::size_t{4096}, std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.withProgress) + " in pieces of " + std::to_string(piece));
      const Read read = readInPieces(output, piece);
      EXPECT_EQ(read.percents, c.percents);
      EXPECT_EQ(read.text, fixture(c.without));
    }
  }
}

std::string back(std::size_t n) { return std::string(n, '\b'); }
// How the archiver wipes a progress line of n characters.
std::string wipe(std::size_t n) { return back(n) + std::string(n, ' ') + back(n); }

TEST(SevenZipProgress, RedrawsAsATerminalShowsThem) {
  const struct {
    const char* name;
    std::string output;
    std::vector<int> percents;
    std::string text;
  } cases[] = {
      {"plain output passes unchanged", "a\r\nb = 7z\r\n\r\nlast", {}, "a\r\nb = 7z\r\n\r\nlast"},
      {"a redraw of the changed part only", "  5% 1 - x" + back(8) + "7% 1 - x" + wipe(10), {5, 7}, ""},
      {"the same percentage again is no news", " 42%" + back(4) + " 42% 3" + wipe(6), {42}, ""},
      {"a text line ending in a percentage is not progress", "Ratio = 45%\nDone\n", {}, "Ratio = 45%\nDone\n"},
      {"more than 100 is not a percentage", "250%", {}, "250%"},
      {"output over a longer wiped line loses the wiping blanks only",
       " 10% 1 - long name" + wipe(18) + "Everything is  Ok\n", {10}, "Everything is  Ok\n"},
      {"a backspace at the line's start stays there", back(2) + "ab\n", {}, "ab\n"},
      // The Windows build redraws with carriage returns and ends lines with "\r\n" (seen from 7z.exe).
      {"carriage-return redraws, as 7z.exe writes them",
       "Scanning the drive for archives:\r\n  0M Scan C:\\t\\\r" + std::string(20, ' ') +
           "\r1 file, 300 bytes\r\n\r\n  0%\r    \r 42% 9 - WindowsNoEditor\\aXbY\r" + std::string(29, ' ') +
           "\rEverything is Ok\r\n",
       {0, 42},
       "Scanning the drive for archives:\r\n1 file, 300 bytes\r\n\r\nEverything is Ok\r\n"},
      {"a carriage return at the very end stays", "a\r", {}, "a\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read one = readInPieces(c.output, 1);  // a "\r\n" cut between its two bytes
    EXPECT_EQ(one.text, c.text);
    const Read read = readInPieces(c.output, c.output.size() + 1);
    EXPECT_EQ(read.percents, c.percents);
    EXPECT_EQ(read.text, c.text);
  }
}

// With "-bb1" each item's name goes to its listener as the archiver begins it, in its order, and
// stays out of the text: a name that reads like an item line, a percentage or an error is a name.
TEST(SevenZipProgress, ItemNamesGoToTheirListenerAndLeaveTheText) {
  const struct {
    const char* name;
    std::string output;
    std::vector<std::string> items;
    std::string text;  // what the text keeps after "Everything is Ok" (its end)
  } cases[] = {
      {"7zz, Linux", fixture("extract_bb1.out"),
       {"WindowsNoEditor/", "WindowsNoEditor/sub/", "WindowsNoEditor/中文目录/", "WindowsNoEditor/a.pak",
        "WindowsNoEditor/sub/- dash.txt", "WindowsNoEditor/sub/Error.log", "WindowsNoEditor/中文目录/文件 一.bin"},
       "Everything is Ok\n\nFolders: 3\nFiles: 4\nSize:       500028\nCompressed: 500315\n"},
      // The Windows build's carriage-return redraws; a name shorter than the wiped line keeps no blank.
      {"7z.exe, Windows", "  0%\r    \r- WindowsNoEditor\\\r\n  0% 1\r      \r- WindowsNoEditor\\a\r\n 42% 2\r"
                          "      \r- WindowsNoEditor\\中文 1%.bin\r\n 99% 3\r      \rEverything is Ok\r\n",
       {"WindowsNoEditor\\", "WindowsNoEditor\\a", "WindowsNoEditor\\中文 1%.bin"}, "Everything is Ok\r\n"},
      {"backspace redraws over a longer line", " 10% 1 - long name" + wipe(18) + "- a\n 99%" + wipe(4) + "Everything is Ok\n",
       {"a"}, "Everything is Ok\n"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {c.output.size(), std::size_t{7}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      std::vector<std::string> items;
      std::vector<int> percents;
      SevenZipOutputReader reader([&](int percent) { percents.push_back(percent); },
                                  [&](std::string_view item) { items.emplace_back(item); });
      for (std::size_t at = 0; at < c.output.size(); at += piece) reader.feed(std::string_view(c.output).substr(at, piece));
      EXPECT_EQ(items, c.items);
      const std::string text = reader.text();
      EXPECT_EQ(text.find("\n- "), std::string::npos) << text;
      const auto end = text.find("Everything is Ok");
      ASSERT_NE(end, std::string::npos) << text;
      EXPECT_EQ(text.substr(end), c.text);
    }
  }
}

TEST(UnpackProgress, EachStageHasItsLine) {
  constexpr auto En = ProgressLanguage::English;
  UnpackProgress progress;
  EXPECT_EQ(unpackProgressText(progress.state(), En), "") << "nothing before a run begins";
  progress.begin();
  EXPECT_EQ(unpackProgressText(progress.state(), En), "Unpacking…");
  progress.listed(6000);
  progress.extracted(42);
  EXPECT_EQ(unpackProgressText(progress.state(), En), "Unpacking… 42 %");
  progress.startChecking();
  for (int i = 0; i < 1204; ++i) progress.fileChecked();
  EXPECT_EQ(unpackProgressText(progress.state(), En), "Checking files… 1,204 of 6,000");
  EXPECT_EQ(unpackProgressText(progress.state(), ProgressLanguage::Chinese), "正在校验文件… 1,204 / 6,000");
  progress.repairing(2);
  EXPECT_EQ(unpackProgressText(progress.state(), En), "Repairing 2 files…");
  progress.begin();  // the next run starts afresh
  EXPECT_EQ(unpackProgressText(progress.state(), En), "Unpacking…");
  EXPECT_EQ(progress.state().listedFiles, 0u);
}

}  // namespace
}  // namespace launcher
