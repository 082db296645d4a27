/*
 * Breaks a time_t down into local calendar fields, returned by value.
 */
#include <time.h>

#include "platform/clock.h"

namespace platform {

std::tm localCalendarTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

}  // namespace platform
