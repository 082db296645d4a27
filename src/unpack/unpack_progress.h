// How far the unpack run has come, for the unpack window's progress line: the archiver's
// percentage while it extracts, then the files checked and the ones being repaired.
// Its own counters; the verification's counters and log lines are not touched.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "common/progress_texts.h"

namespace launcher {

enum class UnpackPhase { Idle, Extracting, Checking, Repairing };

struct UnpackProgressState {
  UnpackPhase phase = UnpackPhase::Idle;
  std::optional<int> percent;  // the archiver's last percentage
  std::size_t listedFiles = 0;  // files with a CRC in the archive's list (0: unknown)
  std::size_t checkedFiles = 0;
  std::size_t repairingFiles = 0;  // files that differ from the list and are extracted again
};

// Writable from the unpack run's tasks, read by the window's refresh.
class UnpackProgress {
 public:
  void begin();  // a new unpack run: extracting, nothing reported yet
  void extracted(int percent);
  void listed(std::size_t files);
  void startChecking();
  void fileChecked();
  void repairing(std::size_t files);
  UnpackProgressState state() const;

 private:
  mutable std::mutex mutex_;
  UnpackProgressState state_;
};

UnpackProgress& unpackProgress();

// The window's line for `state`; empty while no unpack run has begun.
std::string unpackProgressText(const UnpackProgressState& state, ProgressLanguage language);

}  // namespace launcher
