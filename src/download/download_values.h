// Process-wide values of the downloader and the package download run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "download/fetch_plan.h"
#include "download/speed_cap.h"
#include "toolkit/binding/binding.h"

namespace launcher {

struct DownloadValues {
  // Bytes counted so far: complete parts of resumed files plus 10 MiB per ten chunks received.
  // Never reset between files; the run (for complete parts of a resumed file) and the speed ticker add to it.
  std::atomic<double> downloadedTotal{0};
  // Shown by the download window: progress in bytes, and the speed text.
  std::shared_ptr<toolkit::Float> downloadProgress = toolkit::NewFloat();
  std::shared_ptr<toolkit::String> downloadSpeedText = toolkit::NewString();
  // The download window's size line, counted apart from the figures above: bytes the writer has
  // stored in this process, as it stores them, and bytes that were already on disk when their file
  // came up (complete files, and every stored byte of a resumed one). Only the first gives the rate.
  std::atomic<std::int64_t> bytesWritten{0};
  std::atomic<std::int64_t> bytesAlreadyPresent{0};
  // Bytes arrived from the network as they arrive, stored or not (a copy that lost, a failed request):
  // the line tells a server that sends nothing by this one standing still.
  std::atomic<std::int64_t> bytesReceived{0};
  // The player's pause: no request is asked for while it holds, and those running are stopped.
  std::atomic<bool> paused{false};
  // The cap on the whole process's download rate (the maker's default, or the player's choice).
  SpeedCap speedCap;
  // Start of the package download run; the tracking durations count from here.
  std::chrono::system_clock::time_point downloadStartTime{};
};

DownloadValues& downloadValues();
// Zero counters and empty text, no pause and no cap (tests); the bindings stay the same objects.
void resetDownloadValues();

// Pauses or resumes the running download (and any later one of the process): while paused the
// speed reads zero, and resumed the download goes on from what is stored.
void setDownloadPaused(bool paused);

// Timing of the download machinery; tests shorten the pauses and drive the clock.
struct DownloadSettings {
  // A failed range request is repeated after a pause that starts here, doubles per
  // failure up to the longest, and starts over after a request succeeds.
  std::chrono::milliseconds firstRetryPause{500};
  std::chrono::milliseconds longestRetryPause{30000};
  // A range request whose body moves slower than lowSpeedLimit bytes a second for lowSpeedTime is
  // given up and repeated like any failed request. Five workers under 1 KiB/s each are a line under
  // 5 KiB/s: a 1 MiB chunk would take over 17 minutes and the smallest package (16 MiB) about an hour,
  // so such a connection is a stuck one (a CDN node that trickles), and a fresh one is the better bet.
  // A slow but real line of a few KiB/s per worker stays above it. A minute lets a line that stalls
  // for a while, then goes on, keep its connection.
  long lowSpeedLimit = 1024;
  std::chrono::seconds lowSpeedTime{60};
  // The pause before a failed request is asked again. Empty: the run's own wait, which its end, a
  // pause and a resume cut short. Tests put a recorder here instead.
  std::function<void(std::chrono::milliseconds)> sleep;
  // When an idle worker asks again for a request far slower than the others (fetch_plan.h).
  StragglerRule straggler;
  // The clock of the speed ticker, the progress line and the straggler rule.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

DownloadSettings& downloadSettings();

}  // namespace launcher
