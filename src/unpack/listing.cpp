/*
 * Builds the CRC table from the archiver's listing while the text is still arriving. feed joins
 * the pieces into lines and passes them to line, which keeps the preamble until the dashes, then
 * gathers an entry's values until an empty line makes endEntry store them. finish handles what is
 * left over, sorts the table and moves it out, so it comes last and once per reader.
 * GetFilesHashValueMap drives the same reader with lines already cut.
 */
#include "unpack/listing.h"

#include <optional>

#include "log/log.h"

namespace launcher {
namespace {

constexpr std::string_view kEntriesStart = "----------";

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Hexadecimal text as a number; text that is not hexadecimal (or too long) gives 0.
std::uint32_t parseCrc(std::string_view text) {
  // Eight hexadecimal digits fill 32 bits exactly, so the shifts below lose nothing.
  if (text.empty() || text.size() > 8) return 0;
  std::uint32_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    // For "1A" the value goes from 1 to 1 * 16 + 10 = 26.
    value = value << 4 | digit;
  }
  return value;
}

}  // namespace

// Text that ends in a newline yields a last, empty line, and empty text yields one empty line.
std::vector<std::string_view> splitListingLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

CrcTable GetFilesHashValueMap(const std::vector<std::string_view>& lines) {
  ListingReader reader;
  for (const auto line : lines) reader.line(line);
  return reader.finish();
}

// Given "Path = a" and then "b\nSize", it reports the line "Path = ab" and holds "Size" in
// partial_ for the next call.
void ListingReader::feed(std::string_view bytes) {
  for (;;) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    // A line that lies whole within one piece is passed on without a copy.
    if (partial_.empty()) {
      line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      // The view passed here points into partial_, so the clearing must wait until line returns.
      line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void ListingReader::line(std::string_view text) {
  const std::string_view line = withoutCarriageReturn(text);
  if (!inEntries_) {
    // Kept as it came, carriage return included; the comparisons use the trimmed copy.
    kept_.append(text).push_back('\n');
    if (line == kEntriesStart) {
      inEntries_ = true;
      LOG_INFO("Compression type : {}", type_);
    } else if (type_.empty() && line.starts_with("Type = ")) {
      type_ = std::string(line.substr(7));
    }
    return;
  }
  if (line.empty()) {
    endEntry();
    return;
  }
  std::string_view key, value;
  // The first separator counts, so a path may contain one itself: "Path = a = b" gives the value
  // "a = b".
  const size_t equals = line.find(" = ");
  if (equals != std::string_view::npos) {
    key = line.substr(0, equals);
    value = line.substr(equals + 3);
  } else if (line.ends_with(" =")) {
    // "Key =" whose trailing blank was trimmed away: an empty value all the same.
    key = line.substr(0, line.size() - 2);
  } else {
    kept_.append(text).push_back('\n');
    return;
  }
  if (key == "Path") {
    // Copied, because the view may point into a buffer that is reused once this call returns.
    path_ = std::string(value);
  } else if (key == "CRC") {
    crc_ = std::string(value);
  } else if (key == "Size") {
    size_ = std::string(value);
  } else if (key == "Folder") {
    // Either this key or the attributes can mark a folder, and neither can take the mark back.
    folder_ = folder_ || value == "+";
  } else if (key == "Attributes") {
    // Windows attribute letters come first ("D" marks a folder), then the Unix mode.
    const std::string_view letters = value.substr(0, value.find(' '));
    folder_ = folder_ || letters.find('D') != std::string_view::npos;
  }
}

void ListingReader::endEntry() {
  if (path_ && !folder_) {
    if (crc_ && !crc_->empty()) {
      table_.add(*path_, parseCrc(*crc_));
    } else if (size_ && *size_ == "0") {
      // Archives store no CRC for empty files; 0 is the CRC of no bytes.
      table_.add(*path_, 0);
    }
  }
  // Reset even when the entry was left out; otherwise a CRC or folder mark would carry over to the
  // next entry.
  path_.reset();
  crc_.reset();
  size_.reset();
  folder_ = false;
}

CrcTable ListingReader::finish() {
  if (!partial_.empty()) {
    const std::string last = std::move(partial_);
    partial_.clear();
    line(last);
  }
  // The type is logged at the dashes; this covers a listing that never reached them.
  if (!inEntries_) LOG_INFO("Compression type : {}", type_);
  // The last entry may have no empty line after it. If it was already closed, path_ is unset and
  // nothing is added.
  endEntry();
  // The table refuses lookups after an add until it has been sorted.
  table_.sort();
  return std::move(table_);
}

}  // namespace launcher
