#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/crash_text.h"

namespace {

using platform::crashtext::civilTime;
using platform::crashtext::FixedText;

// The crash line's time is computed by hand (a signal handler may not call localtime): it must name
// the same calendar time as the C library across leap days, century rules and year ends.
TEST(CrashText, CivilTimeAgreesWithTheCLibrary) {
  std::int64_t instants[] = {0,          86399,      951782400,  951868799, 951868800, 1709164800,
                             1735689599, 1735689600, 4107456000, 4107542400};
  for (const std::int64_t t : instants) {
    const std::time_t time = static_cast<std::time_t>(t);
    const std::tm expected = *std::gmtime(&time);
    const auto got = civilTime(t);
    EXPECT_EQ(got.year, expected.tm_year + 1900) << t;
    EXPECT_EQ(got.month, expected.tm_mon + 1) << t;
    EXPECT_EQ(got.day, expected.tm_mday) << t;
    EXPECT_EQ(got.hour, expected.tm_hour) << t;
    EXPECT_EQ(got.minute, expected.tm_min) << t;
    EXPECT_EQ(got.second, expected.tm_sec) << t;
  }
  // Every few days up to 2100, at changing times of day.
  for (std::int64_t t = 0; t < 4102444800; t += 3 * 86400 + 4321) {
    const std::time_t time = static_cast<std::time_t>(t);
    const std::tm expected = *std::gmtime(&time);
    const auto got = civilTime(t);
    ASSERT_EQ(got.year * 10000 + got.month * 100 + got.day,
              (expected.tm_year + 1900) * 10000 + (expected.tm_mon + 1) * 100 + expected.tm_mday)
        << t;
    ASSERT_EQ(got.hour * 3600 + got.minute * 60 + got.second,
              expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec)
        << t;
  }
  // Before 1970 (a local offset west of UTC near the epoch).
  const auto before = civilTime(-1);
  EXPECT_EQ(before.year * 10000 + before.month * 100 + before.day, 19691231);
  EXPECT_EQ(before.hour * 3600 + before.minute * 60 + before.second, 86399);
}

TEST(CrashText, FixedTextFormatsAndCutsOff) {
  FixedText<128> line;
  line.logLineStart({2024, 2, 9, 7, 5, 3}, 42).text("signal ").number(11).text(" at ").hex(0).put(' ');
  line.hex(0xC0000005, 8).put(' ').hex(0xAB, 4).put(' ').signedNumber(-3600);
  EXPECT_EQ(std::string(line.data(), line.size()),
            "[2024-02-09 07:05:03.042] [fatal] signal 11 at 0x0 0xC0000005 0x00AB -3600");

  FixedText<8> small;
  small.text("crash-").number(12345);
  EXPECT_EQ(std::string(small.data()), "crash-1") << "cut at the buffer, still terminated";
  EXPECT_EQ(small.size(), 7u);
}

}  // namespace
