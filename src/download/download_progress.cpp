#include "download/download_progress.h"

#include <algorithm>

#include "download/download_values.h"

namespace launcher {

RateMeter::RateMeter(Clock::duration window, Clock::duration least) : window_(window), least_(least) {}

void RateMeter::add(Clock::time_point at, std::int64_t count) {
  if (!readings_.empty() && (count < readings_.back().count || at < readings_.back().at)) readings_.clear();
  readings_.push_back({at, count});
  // Keep one reading at or beyond the window's start, so the span covers the whole window.
  while (readings_.size() > 2 && at - readings_[1].at >= window_) readings_.pop_front();
}

std::optional<double> RateMeter::bytesPerSecond() const {
  if (readings_.size() < 2) return std::nullopt;
  const auto span = std::chrono::duration<double>(readings_.back().at - readings_.front().at);
  if (readings_.back().at - readings_.front().at < least_ || span.count() <= 0) return std::nullopt;
  const auto moved = readings_.back().count - readings_.front().count;
  if (moved <= 0) return std::nullopt;
  return static_cast<double>(moved) / span.count();
}

DownloadProgressView::DownloadProgressView(std::int64_t total, ProgressLanguage language,
                                           RateMeter::Clock::duration quietFor)
    : total_(total), language_(language), quietFor_(quietFor) {}

std::string DownloadProgressView::next() {
  const auto& values = downloadValues();
  const auto now = downloadSettings().now();
  // The rate follows the bytes as they arrive: the stored count moves a whole chunk at a time, and
  // five chunks often end together, which made the time left jump between refreshes.
  const std::int64_t received = values.bytesReceived.load();
  if (!lastReceived_ || received != *lastReceived_) {
    lastReceived_ = received;
    lastMoved_ = now;
  }
  meter_.add(now, received);
  if (values.paused) {
    lastMoved_ = now;  // the quiet of a pause is no server's silence
    return pausedText(language_);
  }
  if (now - lastMoved_ >= quietFor_) return waitingForServerText(language_);
  // The line shows what is stored; the time left counts what has arrived, stored or on its way.
  const std::int64_t present = values.bytesAlreadyPresent.load();
  const std::int64_t written = values.bytesWritten.load();
  return downloadProgressText(present + written, total_, meter_.bytesPerSecond(), language_,
                              present + std::max(written, received));
}

}  // namespace launcher
