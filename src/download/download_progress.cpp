#include "download/download_progress.h"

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

DownloadProgressView::DownloadProgressView(std::int64_t total, ProgressLanguage language)
    : total_(total), language_(language) {}

std::string DownloadProgressView::next() {
  const auto& values = downloadValues();
  const std::int64_t written = values.bytesWritten.load();
  meter_.add(downloadSettings().now(), written);
  return downloadProgressText(values.bytesAlreadyPresent.load() + written, total_, meter_.bytesPerSecond(),
                              language_);
}

}  // namespace launcher
