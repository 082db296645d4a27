// The local offset follows the zone and its daylight saving at the moment asked (POSIX TZ rules).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tracking/device_identity.h"

namespace {

TEST(TimeZone, OffsetFollowsTheZoneInForce) {
  struct Case {
    const char* tz;
    std::time_t at;
    const char* text;
  };
  const Case cases[] = {
      {"NPT-05:45", 1700000000, "GMT+05:45"},
      {"EST5EDT,M3.2.0,M11.1.0", 1720000000, "GMT-04:00"},  // July: daylight saving
      {"EST5EDT,M3.2.0,M11.1.0", 1705000000, "GMT-05:00"},  // January
      {"UTC0", 1700000000, "GMT+00:00"},
  };
  const char* saved = std::getenv("TZ");
  const std::string restore = saved ? saved : "";
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(launcher::timeZoneText(launcher::utcOffsetSeconds(c.at)), c.text) << c.tz;
  }
  if (saved) setenv("TZ", restore.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
