// Wall-clock helpers that differ between C runtimes.
#pragma once

#include <ctime>

namespace platform {

// Local calendar time of `t` (thread-safe).
std::tm localCalendarTime(std::time_t t);

}  // namespace platform
