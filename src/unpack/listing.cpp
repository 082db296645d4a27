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
    value = value << 4 | digit;
  }
  return value;
}

struct Entry {
  std::optional<std::string> path;
  std::optional<std::string> crc;
  std::optional<std::string> size;
  bool folder = false;

  void clear() { *this = Entry{}; }

  void take(std::string_view key, std::string_view value) {
    if (key == "Path") {
      path = std::string(value);
    } else if (key == "CRC") {
      crc = std::string(value);
    } else if (key == "Size") {
      size = std::string(value);
    } else if (key == "Folder") {
      folder = folder || value == "+";
    } else if (key == "Attributes") {
      // Windows attribute letters come first ("D" marks a folder), then the Unix mode.
      const std::string_view letters = value.substr(0, value.find(' '));
      folder = folder || letters.find('D') != std::string_view::npos;
    }
  }

  void addTo(std::map<std::string, std::uint32_t>& table) const {
    if (!path || folder) return;
    if (crc && !crc->empty()) {
      table[*path] = parseCrc(*crc);
    } else if (size && *size == "0") {
      // Archives store no CRC for empty files; 0 is the CRC of no bytes.
      table[*path] = 0;
    }
  }
};

}  // namespace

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

std::map<std::string, std::uint32_t> GetFilesHashValueMap(const std::vector<std::string_view>& lines) {
  std::string type;
  size_t index = 0;
  for (; index < lines.size(); ++index) {
    const std::string_view line = withoutCarriageReturn(lines[index]);
    if (line == kEntriesStart) break;
    if (type.empty() && line.starts_with("Type = ")) type = std::string(line.substr(7));
  }
  LOG_INFO("Compression type : {}", type);

  std::map<std::string, std::uint32_t> table;
  Entry entry;
  for (++index; index < lines.size(); ++index) {
    const std::string_view line = withoutCarriageReturn(lines[index]);
    if (line.empty()) {
      entry.addTo(table);
      entry.clear();
      continue;
    }
    const size_t equals = line.find(" = ");
    if (equals == std::string_view::npos) {
      // "Key =" whose trailing blank was trimmed away: an empty value all the same.
      if (line.ends_with(" =")) entry.take(line.substr(0, line.size() - 2), {});
      continue;
    }
    entry.take(line.substr(0, equals), line.substr(equals + 3));
  }
  entry.addTo(table);
  return table;
}

}  // namespace launcher
