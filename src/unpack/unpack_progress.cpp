/*
 * Holds one progress record behind a mutex: the unpack run's tasks write to it, and the window
 * takes a whole copy through state() and turns that into text without holding the lock.
 */
#include "unpack/unpack_progress.h"

namespace launcher {

void UnpackProgress::begin() {
  std::lock_guard lock(mutex_);
  // The whole record is replaced, so a file count reported through listed() before this call is
  // lost.
  state_ = UnpackProgressState{};
  state_.phase = UnpackPhase::Extracting;
}

void UnpackProgress::extracted(int percent) {
  std::lock_guard lock(mutex_);
  state_.percent = percent;
}

void UnpackProgress::listed(std::size_t files) {
  std::lock_guard lock(mutex_);
  state_.listedFiles = files;
}

void UnpackProgress::startChecking() {
  std::lock_guard lock(mutex_);
  state_.phase = UnpackPhase::Checking;
  // The count restarts at zero, while listedFiles stays, because the checking text shows the two
  // together.
  state_.checkedFiles = 0;
}

void UnpackProgress::fileChecked() {
  std::lock_guard lock(mutex_);
  ++state_.checkedFiles;
}

void UnpackProgress::repairing(std::size_t files) {
  std::lock_guard lock(mutex_);
  state_.phase = UnpackPhase::Repairing;
  state_.repairingFiles = files;
}

UnpackProgressState UnpackProgress::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

UnpackProgress& unpackProgress() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static UnpackProgress& progress = *new UnpackProgress();
  return progress;
}

std::string unpackProgressText(const UnpackProgressState& state, ProgressLanguage language) {
  switch (state.phase) {
    case UnpackPhase::Idle: return {};
    case UnpackPhase::Extracting: return unpackingText(state.percent, language);
    case UnpackPhase::Checking: return checkingText(state.checkedFiles, state.listedFiles, language);
    case UnpackPhase::Repairing: return repairingText(state.repairingFiles, language);
  }
  // Reached when the phase holds a value outside the enumerators.
  return {};
}

}  // namespace launcher
