/*
 * Cleans, joins and splits paths as plain text for either path style, and offers a few helpers
 * that do reach the file system. cleanPath() is the core: joinPath(), dirPath() and absolutePath()
 * pass their results through it, so they share one normal form. Text is UTF-8 throughout and goes
 * through fsPath() before it reaches the standard library.
 */
#include "common/paths.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace paths {
namespace {

// A backslash separates only in the Windows style; elsewhere it is an ordinary character of a
// name.
bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// "C:" on Windows; nothing else is treated as a volume.
size_t volumeLength(std::string_view path, PathStyle style) {
  if (style == PathStyle::Windows && path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  return 0;
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  const size_t volLen = volumeLength(path, style);
  const std::string volume(path.substr(0, volLen));
  std::string_view rest = path.substr(volLen);
  if (rest.empty()) return volume + ".";
  // Decided after the volume is cut off, so "C:\a" is rooted while "C:a" stays relative to its
  // drive.
  const bool rooted = isSeparator(rest.front(), style);

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSeparator(rest[i], style)) ++i;
    size_t start = i;
    while (i < rest.size() && !isSeparator(rest[i], style)) ++i;
    std::string_view element = rest.substr(start, i - start);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Only a real element can be cancelled. Leading ".." elements of a relative path pile up:
      // "a/../../b" becomes "../b", whereas "/a/../../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(element);
      }  // ".." at the root stays at the root
      continue;
    }
    parts.push_back(element);
  }

  std::string out = volume;
  if (rooted) out += separatorOf(style);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += separatorOf(style);
    out += parts[k];
  }
  // Reached by relative paths whose elements all cancelled out, such as "a/..", which gives ".".
  if (out == volume) out += ".";
  return out;
}

std::string joinPath(std::string_view a, std::string_view b, PathStyle style) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b, style);
  if (b.empty()) return cleanPath(a, style);
  // Plain concatenation, so a leading separator in `b` does not restart at the root: "a" and "/b"
  // give "a/b". A ".." in `b` does climb: "a/b" and ".." give "a".
  std::string joined(a);
  joined += separatorOf(style);
  joined += b;
  return cleanPath(joined, style);
}

std::string dirPath(std::string_view path, PathStyle style) {
  const size_t volLen = volumeLength(path, style);
  size_t i = path.size();
  while (i > volLen && !isSeparator(path[i - 1], style)) --i;
  // The cut keeps the trailing separator, which leaves a root intact: "C:\a" gives "C:\". A path
  // ending in a separator loses only that, so "/a/b/" gives "/a/b".
  std::string dir = cleanPath(path.substr(volLen, i - volLen), style);
  return std::string(path.substr(0, volLen)) + dir;
}

std::string baseName(std::string_view path, PathStyle style) {
  if (path.empty()) return ".";
  while (path.size() > 1 && isSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(volumeLength(path, style));
  size_t i = path.size();
  while (i > 0 && !isSeparator(path[i - 1], style)) --i;
  path.remove_prefix(i);
  // Nothing is left for a root or a bare volume: "/" gives "/", and "C:\" gives "\".
  if (path.empty()) return std::string(1, separatorOf(style));
  return std::string(path);
}

std::filesystem::path fsPath(std::string_view utf8) {
  // The char8_t string makes the library read the bytes as UTF-8; a plain char string would be
  // read in the system's narrow encoding, which on Windows is often not UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string absolutePath(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path made = std::filesystem::absolute(fsPath(path), ec);
  if (ec) return std::string(path);
  const std::u8string text = made.u8string();
  return cleanPath(std::string(text.begin(), text.end()));
}

platform::Result<bool> PathExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(fsPath(path), ec);
  if (ec) {
    // A missing entry or a file in the place of a parent folder is a plain "no"; other failures,
    // such as denied access, must not be mistaken for absence. Links are followed, so a dangling
    // one counts as missing.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    return platform::Error{path + ": " + ec.message()};
  }
  return std::filesystem::exists(status);
}

std::optional<std::string> readFile(std::string_view path) {
  std::ifstream file(fsPath(path), std::ios::binary);
  if (!file) return std::nullopt;
  // istream::read turns a failed read into badbit; an istreambuf_iterator would let it throw.
  std::string bytes;
  // The size up front, when it is known: a string grown by doubling may hold twice the file.
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(fsPath(path), sizeError);
  if (!sizeError) bytes.reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  // The last block is usually short: read() then fails but gcount() still holds its bytes. A file
  // of 70000 bytes arrives as 65536 and then 4464. An empty file skips the loop and returns an
  // empty string, not nullopt.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(file.gcount()));
    if (!file) break;
  }
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace paths
