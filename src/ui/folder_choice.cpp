#include "ui/folder_choice.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/ending.h"
#include "common/paths.h"
#include "platform/clock.h"
#include "platform/folder_picker.h"

namespace launcher {
namespace {

struct Range {
  char32_t first, last;
};

// The Han script of Unicode 13.0 (Scripts.txt).
constexpr Range kHan[] = {
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x3005, 0x3005},   {0x3007, 0x3007},
    {0x3021, 0x3029},   {0x3038, 0x303B},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFC},   {0xF900, 0xFA6D},
    {0xFA70, 0xFAD9},   {0x16FF0, 0x16FF1}, {0x20000, 0x2A6DD}, {0x2A700, 0x2B734}, {0x2B740, 0x2B81D},
    {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0}, {0x2F800, 0x2FA1D}, {0x30000, 0x3134A},
};

// Length in bytes of the UTF-8 sequence at `i` and its code point; a malformed byte is one
// character of its own (U+FFFD), as a decoder that never fails would read it.
size_t decodeAt(std::string_view s, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 1) {
    out = b0;
    return 1;
  }
  if (len == 0 || i + len > s.size()) {
    out = 0xFFFD;
    return 1;
  }
  char32_t c = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      out = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return len;
}

}  // namespace

bool isHanScript(char32_t c) {
  for (const auto& r : kHan) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

std::string interceptRealPath(std::string_view path) {
  constexpr int kMaxBytes = 47;
  if (path.size() <= kMaxBytes) return std::string(path);
  int budget = kMaxBytes;
  size_t kept = 0;
  while (kept < path.size()) {
    char32_t c = 0;
    const size_t len = decodeAt(path, kept, c);
    budget -= isHanScript(c) ? 4 : 1;
    if (budget <= 0) return std::string(path.substr(0, kept)) + "...";
    kept += len;
  }
  // Long in bytes yet cheap in width (accented letters, kana...): it fits whole, nothing to cut.
  return std::string(path);
}

std::string withDefaultFolderName(const std::string& folder, const std::string& defaultFolderName,
                                  platform::PathStyle style) {
  if (folder.find(defaultFolderName) != std::string::npos) return folder;
  return paths::joinPath(folder, defaultFolderName, style);
}

std::string ShowFileDialog(const std::string& initialFolder, const std::string& currentFolder) {
  auto picked = platform::pickFolder("Pick Folder For Download", "PickFolderExample", paths::dirPath(initialFolder));
  if (!picked.ok()) {
    std::fprintf(stderr, "%s\n", picked.error().c_str());
    endProcess(1);
  }
  if (!picked.value()) return currentFolder;
  const std::tm now = platform::localCalendarTime(std::time(nullptr));
  std::fprintf(stderr, "%04d/%02d/%02d %02d:%02d:%02d Chosen folder: %s\n", now.tm_year + 1900, now.tm_mon + 1,
               now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, picked.value()->c_str());
  return *picked.value();
}

}  // namespace launcher
