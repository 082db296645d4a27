// The download window's size line: how much of the package is on disk and, once the
// rate is known, about how long the rest will take.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/progress_texts.h"

namespace launcher {

// The rate of a growing byte count, averaged over the last `window` so that one slow or
// fast second does not swing the time left.
class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // `least`: how long the count must have been watched before a rate is given.
  explicit RateMeter(Clock::duration window = std::chrono::seconds(10),
                     Clock::duration least = std::chrono::seconds(3));

  // One reading of the running count. A count that went down starts the watch over.
  void add(Clock::time_point at, std::int64_t count);

  // Bytes per second over the watched span; none before `least` has passed, and none
  // while nothing moved over the whole window (a stall has no honest rate).
  std::optional<double> bytesPerSecond() const;

 private:
  struct Reading {
    Clock::time_point at;
    std::int64_t count;
  };
  Clock::duration window_;
  Clock::duration least_;
  std::deque<Reading> readings_;
};

// Reads the download counters (download_values.h) once per call, at the download clock's
// time, and gives the line for a package of `total` bytes: the size line, or, once no byte has
// arrived for `quietFor`, the line that says the launcher waits for the server.
class DownloadProgressView {
 public:
  DownloadProgressView(std::int64_t total, ProgressLanguage language,
                       RateMeter::Clock::duration quietFor = std::chrono::seconds(10));
  std::string next();

 private:
  std::int64_t total_;
  ProgressLanguage language_;
  RateMeter::Clock::duration quietFor_;
  RateMeter meter_;
  std::optional<std::int64_t> lastReceived_;
  RateMeter::Clock::time_point lastMoved_{};
};

}  // namespace launcher
