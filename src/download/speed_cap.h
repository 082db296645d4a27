// A cap on the bytes a second that every transfer of the process together may receive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace launcher {

class SpeedCap {
 public:
  using Clock = std::chrono::steady_clock;

  // 0: no cap. Caps below the floor are raised to it: slower, a connection would fall under the
  // downloader's low-speed rule and be given up for a stuck one.
  void set(std::int64_t bytesPerSecond);
  std::int64_t get() const { return cap_.load(); }

  // Called by a transfer for `bytes` it has just received: waits until they fit under the cap. The
  // callers share one schedule, so the cap holds over all connections, however many there are; one
  // quarter second of unused allowance may be spent at once.
  void take(std::int64_t bytes);

  static constexpr std::int64_t kFloor = 64 * 1024;

  // Seams for tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(Clock::duration)> sleep = [](Clock::duration d) { std::this_thread::sleep_for(d); };

 private:
  std::atomic<std::int64_t> cap_{0};
  std::mutex mutex_;
  Clock::time_point even_{};  // when everything taken so far fits under the cap
};

}  // namespace launcher
