/*
 * Collects font files below a folder, reading and sorting each folder whole before visiting it, so
 * a subfolder's files land at its own place in the order.
 */
#include "platform/font_walk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace platform::detail {

namespace {

bool hasFontEnding(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Taking unsigned char keeps bytes above 127 from reaching tolower as negative values, which is
  // undefined.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".ttf" || tail == ".ttc" || tail == ".otf";
}

void walk(const std::filesystem::path& folder, std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  // An unreadable folder adds nothing and reports nothing; a failure part-way keeps the entries
  // already read.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().u8string() < b.path().u8string(); });
  for (const auto& entry : entries) {
    std::error_code kindError;
    if (entry.is_directory(kindError)) {
      walk(entry.path(), out);
    } else {
      auto name = entry.path().u8string();
      std::string text(name.begin(), name.end());
      if (hasFontEnding(text)) out.push_back(text);
    }
  }
}

}  // namespace

void appendFontFiles(const std::string& folder, std::vector<std::string>& out) {
  // A char8_t string makes path read the bytes as UTF-8, not the system's narrow encoding.
  std::u8string u8(folder.begin(), folder.end());
  walk(std::filesystem::path(u8), out);
}

}  // namespace platform::detail
