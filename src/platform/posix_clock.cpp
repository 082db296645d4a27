/*
 * Converts through localtime_r, which fills the caller's struct, not a shared one.
 */
#include "platform/clock.h"

namespace platform {

std::tm localCalendarTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace platform
