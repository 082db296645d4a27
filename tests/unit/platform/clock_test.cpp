#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"

namespace {

// The calendar time must name the same instant: mktime reads it back as local time.
TEST(LocalCalendarTime, RoundTripsThroughMktime) {
  for (std::time_t t : {std::time_t{0} + 86400, std::time_t{1700000000}, std::time_t{1767225599}}) {
    std::tm tm = platform::localCalendarTime(t);
    EXPECT_GE(tm.tm_year, 70);
    EXPECT_EQ(std::mktime(&tm), t) << "t=" << t;
  }
}

}  // namespace
