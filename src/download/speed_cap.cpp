/*
 * Spaces out the transfers by one shared time, even_, which each call moves forward by the time
 * its bytes take at the cap.
 */
#include "download/speed_cap.h"

#include <algorithm>

namespace launcher {

void SpeedCap::set(std::int64_t bytesPerSecond) {
  std::lock_guard lock(mutex_);
  cap_.store(bytesPerSecond <= 0 ? 0 : std::max(bytesPerSecond, kFloor));
  even_ = {};  // a new cap starts afresh, not behind what an older, lower one had scheduled
}

void SpeedCap::take(std::int64_t bytes) {
  const std::int64_t cap = cap_.load();
  if (cap <= 0 || bytes <= 0) return;
  Clock::duration wait{};
  {
    std::lock_guard lock(mutex_);
    const auto t = now();
    const auto allowance = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(250));
    even_ = std::max(even_, t - allowance);
    // At 1,048,576 bytes a second after a pause, 524,288 bytes move even_ from t - 250 ms to t +
    // 250 ms: a 250 ms wait, slept without the lock.
    even_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(bytes) / cap));
    wait = even_ - t;
  }
  if (wait > Clock::duration::zero()) sleep(wait);
}

}  // namespace launcher
