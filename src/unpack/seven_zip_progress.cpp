#include "unpack/seven_zip_progress.h"

namespace launcher {

SevenZipOutputReader::SevenZipOutputReader(std::function<void(int)> onPercent,
                                           std::function<void(std::string_view)> onItem)
    : onPercent_(std::move(onPercent)), onItem_(std::move(onItem)) {}

void SevenZipOutputReader::feed(std::string_view bytes) {
  for (const char c : bytes) put(c);
}

void SevenZipOutputReader::put(char c) {
  // A carriage return ends a line when a line feed follows it (the listing readers expect it
  // there); alone it takes the cursor back to the line's start, as the Windows build redraws.
  if (pendingReturn_) {
    pendingReturn_ = false;
    if (c != '\n') {
      cursor_ = 0;
      redrawn_ = true;
    } else {
      write('\r');
    }
  }
  switch (c) {
    case '\r':
      pendingReturn_ = true;
      return;
    case '\b':
      if (cursor_ > 0) --cursor_;
      redrawn_ = true;
      return;
    case '\n':
      endLine();
      return;
    default:
      write(c);
      // Read at the moment each redraw is complete: the same chunk may wipe it again.
      if (c == '%') readPercent();
  }
}

void SevenZipOutputReader::write(char c) {
  if (cursor_ < line_.size()) {
    line_[cursor_] = c;
  } else {
    line_.push_back(c);
  }
  ++cursor_;
}

std::string SevenZipOutputReader::finished(const std::string& line) const {
  if (!redrawn_) return line;
  // The wiped progress leaves blanks behind whatever was written over it.
  const auto end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

void SevenZipOutputReader::endLine() {
  std::string line = finished(line_);
  std::string_view item = line;
  if (onItem_ && item.starts_with("- ")) {
    item.remove_prefix(2);
    if (item.ends_with('\r')) item.remove_suffix(1);
    onItem_(item);
  } else {
    done_ += line;
    done_ += '\n';
  }
  line_.clear();
  cursor_ = 0;
  redrawn_ = false;
}

void SevenZipOutputReader::readPercent() {
  // The progress line starts with the percentage right-aligned in four places: "  0%", "100%".
  std::size_t i = 0;
  while (i < line_.size() && line_[i] == ' ') ++i;
  const std::size_t digits = i;
  int value = 0;
  while (i < line_.size() && i - digits < 3 && line_[i] >= '0' && line_[i] <= '9') {
    value = value * 10 + (line_[i++] - '0');
  }
  if (i == digits || i >= line_.size() || line_[i] != '%' || value > 100) return;
  if (percent_ == value) return;
  percent_ = value;
  if (onPercent_) onPercent_(value);
}

std::string SevenZipOutputReader::text() const {
  if (line_.empty() && !pendingReturn_) return done_;
  return done_ + finished(line_) + (pendingReturn_ ? "\r" : "");
}

}  // namespace launcher
