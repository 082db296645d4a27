// The progress lines of the download and unpack windows, as a player reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "common/progress_texts.h"

namespace launcher {
namespace {

// 64 bits wide, so that products such as 40 * GiB in the tables below do not overflow an int.
constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t GiB = 1073741824;
constexpr auto En = ProgressLanguage::English;
constexpr auto Zh = ProgressLanguage::Chinese;

TEST(ProgressTexts, SizesInBinaryUnitsWithOneDecimal) {
  // Sizes are doubles, so fractions and NaN can be passed. Below 1024 the text is whole bytes
  // without a decimal; from there on the unit is chosen after rounding, which leaves 1023.9 MiB in
  // its own unit.
  const std::pair<double, const char*> cases[] = {
      {0, "0 B"},
      {-5, "0 B"},
      {std::nan(""), "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1.0 MiB"},  // 1023.999 KiB rounds up into the next unit, never "1024.0 KiB"
      {412.3 * MiB, "412.3 MiB"},
      {1023.9 * MiB, "1023.9 MiB"},
      {1.2 * GiB, "1.2 GiB"},
      {static_cast<double>(3 * GiB), "3.0 GiB"},
      {2048.0 * GiB, "2.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(binarySize(bytes), text) << bytes;
}

TEST(ProgressTexts, CountsWithThousandsSeparators) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1204, "1,204"}, {6000, "6,000"}, {1234567, "1,234,567"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(groupedCount(count), text) << count;
}

TEST(ProgressTexts, TimeLeftInWordsAndNothingForNonsense) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding can carry into the next form: 179 s is nearest to six half minutes, so it reads "3
  // min", and 3590 s is nearest to 60 minutes, so it reads "1 h 0 min". The one-minute limit is
  // tested on the unrounded figure: 59.9 s is still "less than a minute". 99 hours is shown and
  // 101 is not.
  const struct {
    double seconds;
    const char* english;
    const char* chinese;
  } cases[] = {
      {1, "less than a minute", "不到 1 分钟"},
      {59.9, "less than a minute", "不到 1 分钟"},
      {60, "1 min", "1 分钟"},
      {100, "1 min 30 s", "1 分 30 秒"},  // to the nearest half minute below three
      {150, "2 min 30 s", "2 分 30 秒"},
      {179, "3 min", "3 分钟"},
      {209, "3 min", "3 分钟"},  // to the nearest minute from three on
      {3569, "59 min", "59 分钟"},
      {3590, "1 h 0 min", "1 小时 0 分钟"},
      {3600 + 5 * 60, "1 h 5 min", "1 小时 5 分钟"},
      {99 * 3600, "99 h 0 min", "99 小时 0 分钟"},
      // No time is better than a wrong one: none for zero, negative, endless or absurd figures.
      {0, "", ""},
      {-30, "", ""},
      {inf, "", ""},
      {std::nan(""), "", ""},
      {101 * 3600, "", ""},
  };
  // Both languages get the same seconds, so they must round and give up at the same points.
  for (const auto& c : cases) {
    EXPECT_EQ(timeLeftText(c.seconds, En), c.english) << c.seconds;
    EXPECT_EQ(timeLeftText(c.seconds, Zh), c.chinese) << c.seconds;
  }
}

TEST(ProgressTexts, DownloadLine) {
  // The time left is the missing bytes over the rate, in the wording of timeLeftText. For "rate
  // known", 1229 - 412.3 = 816.7 MiB at 4.5 MiB/s is about 181 s, so 3 min. For "over 1 GiB,
  // hours", 39 GiB at 8 MiB/s is 4992 s, so 1 h 23 min. For "a trickle", 200 MiB at 10 bytes/s is
  // far beyond the longest time shown, so only the sizes remain.
  const struct {
    const char* name;
    std::int64_t done;
    std::int64_t total;
    // Bytes per second. nullopt means not known yet; zero and negative rates give the same line
    // without a time.
    std::optional<double> rate;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"nothing yet", 0, 1200 * MiB, std::nullopt, "0 B of 1.2 GiB", "0 B / 1.2 GiB"},
      {"rate not known yet", 412 * MiB, 1229 * MiB, std::nullopt, "412.0 MiB of 1.2 GiB", "412.0 MiB / 1.2 GiB"},
      {"rate known", 412 * MiB + 300 * 1024, 1229 * MiB, 4.5 * MiB, "412.3 MiB of 1.2 GiB · about 3 min left",
       "412.3 MiB / 1.2 GiB · 剩余约 3 分钟"},
      {"under 1 GiB", 100 * MiB, 300 * MiB, 1.0 * MiB, "100.0 MiB of 300.0 MiB · about 3 min left",
       "100.0 MiB / 300.0 MiB · 剩余约 3 分钟"},
      {"over 1 GiB, hours", 1 * GiB, 40 * GiB, 8.0 * MiB, "1.0 GiB of 40.0 GiB · about 1 h 23 min left",
       "1.0 GiB / 40.0 GiB · 剩余约 1 小时 23 分钟"},
      {"last second", 1200 * MiB - 512 * 1024, 1200 * MiB, 20.0 * MiB, "1.2 GiB of 1.2 GiB · less than a minute left",
       "1.2 GiB / 1.2 GiB · 剩余不到 1 分钟"},
      {"all there", 300 * MiB, 300 * MiB, 5.0 * MiB, "300.0 MiB of 300.0 MiB", "300.0 MiB / 300.0 MiB"},
      {"never past the total", 320 * MiB, 300 * MiB, 5.0 * MiB, "300.0 MiB of 300.0 MiB", "300.0 MiB / 300.0 MiB"},
      {"stalled", 100 * MiB, 300 * MiB, 0.0, "100.0 MiB of 300.0 MiB", "100.0 MiB / 300.0 MiB"},
      {"negative rate", 100 * MiB, 300 * MiB, -2.0 * MiB, "100.0 MiB of 300.0 MiB", "100.0 MiB / 300.0 MiB"},
      {"a trickle", 100 * MiB, 300 * MiB, 10.0, "100.0 MiB of 300.0 MiB", "100.0 MiB / 300.0 MiB"},
      {"no total", 5 * MiB, 0, 1.0 * MiB, "0 B of 0 B", "0 B / 0 B"},
  };
  for (const auto& c : cases) {
    // `done` is capped at the total before it is shown, so 320 of 300 MiB reads as complete, and
    // with a total of 0 the 5 MiB done reads "0 B".
    EXPECT_EQ(downloadProgressText(c.done, c.total, c.rate, En), c.english) << c.name;
    EXPECT_EQ(downloadProgressText(c.done, c.total, c.rate, Zh), c.chinese) << c.name;
  }
}

TEST(ProgressTexts, UnpackLines) {
  EXPECT_EQ(unpackingText(std::nullopt, En), "Unpacking…");
  EXPECT_EQ(unpackingText(42, En), "Unpacking… 42 %");
  EXPECT_EQ(unpackingText(42, Zh), "正在解压… 42 %");
  // A percentage above 100 is shown as 100.
  EXPECT_EQ(unpackingText(140, En), "Unpacking… 100 %");
  EXPECT_EQ(checkingText(1204, 6000, En), "Checking files… 1,204 of 6,000");
  EXPECT_EQ(checkingText(1204, 6000, Zh), "正在校验文件… 1,204 / 6,000");
  EXPECT_EQ(checkingText(7, 0, En), "Checking files… 7");  // no list: no total
  EXPECT_EQ(checkingText(6001, 6000, En), "Checking files… 6,000 of 6,000");  // a file the list lacks
  EXPECT_EQ(repairingText(1, En), "Repairing 1 file…");
  EXPECT_EQ(repairingText(2, En), "Repairing 2 files…");
  EXPECT_EQ(repairingText(2, Zh), "正在修复 2 个文件…");
}

TEST(ProgressTexts, LanguageFollowsTheEditionLikeTheNotices) {
  EXPECT_EQ(progressLanguageFor("Editor_Win64"), Zh);
  // This name contains "Editor_Win64", so a plain substring search would wrongly pick Chinese.
  EXPECT_EQ(progressLanguageFor("Overseas_Editor_Win64"), En);
  EXPECT_EQ(progressLanguageFor("Mobile_Win64"), En);
  EXPECT_EQ(progressLanguageFor(""), En);
}

}  // namespace
}  // namespace launcher
