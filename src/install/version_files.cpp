/*
 * Reads and writes the small records that tell which version an install root holds, and the cached
 * install folder. Every write goes through replaceWhole, which finishes a neighbouring file before
 * moving it into place. createVersionFlag puts one version into both last.json and version.config,
 * and verifiedInstalledVersion reports a version only when the two agree, so a root whose records
 * differ counts as holding none. getLastVersion and getPtrCacheVersion turn failures into empty
 * text, while the functions returning a Result pass the error on.
 */
#include "install/version_files.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/paths.h"
#include "log/log.h"
#include "platform/positioned_file.h"

namespace launcher {
namespace {

// Reads `errno`, so it has to run before another call can overwrite the failed one's value.
std::string lastError(const std::string& what, const std::string& path) {
  std::error_code ec(errno, std::generic_category());
  return what + " " + path + ": " + ec.message();
}

// Written beside and then moved over the file: a write cut short (a kill, a full disk) leaves the
// record it replaces whole, never an empty or half file. `opened`: the file beside could be made.
platform::Result<void> replaceWhole(const std::string& path, const std::string& text, bool& opened) {
  const std::string beside = path + ".tmp";
  std::ofstream file(paths::fsPath(beside), std::ios::binary | std::ios::trunc);
  opened = static_cast<bool>(file);
  if (!opened) return platform::Error{lastError("open", path)};
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a full disk may show only here; the stream is therefore tested
  // after it. The file must also be closed before it is moved.
  file.close();
  platform::Result<void> outcome;
  if (!file) {
    outcome = platform::Error{lastError("write", path)};
  } else {
    outcome = platform::replaceFile(beside, path);
  }
  if (!outcome) {
    // A separate error code keeps a failed clean-up from hiding the failure that is returned.
    std::error_code ignored;
    std::filesystem::remove(paths::fsPath(beside), ignored);
  }
  return outcome;
}

}  // namespace

platform::Result<void> writeWholeFile(const std::string& path, const std::string& text) {
  bool opened = false;
  return replaceWhole(path, text, opened);
}

platform::Result<void> CreateVersionMessageFile(const std::string& path, const std::string& version) {
  LastSucceededInfo info;
  info.TimeStamp = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  info.Version = version;
  bool opened = false;
  auto written = replaceWhole(path, json::encode(info), opened);
  // `opened` tells the two messages apart; the second also covers a finished file that could not
  // be moved into place.
  if (!written && !opened) LOG_INFO("Create last.json fail!\n");
  if (!written && opened) LOG_INFO("Write last.json fail!\n");
  return written;
}

platform::Result<std::string> GetLastUnzipedVersion(const std::string& path) {
  const auto read = paths::readFile(path);
  if (!read) {
    const std::string error = lastError("open", path);
    LOG_ERROR("last.json文件无法打开:{}", error);
    return platform::Error{error};
  }
  const std::string& text = *read;
  auto info = json::decode<LastSucceededInfo>(text);
  if (!info) {
    LOG_ERROR("解析last.json文件时出错:{}", info.error());
    return platform::Error{info.error()};
  }
  return info.value().Version;
}

std::string getLastVersion(const std::string& root) {
  const std::string path = paths::joinPath(root, "last.json");
  auto exists = paths::PathExists(path);
  // A root without last.json is answered here, before GetLastUnzipedVersion would log it as an
  // error.
  if (!exists.ok() || !exists.value()) return {};
  auto version = GetLastUnzipedVersion(path);
  return version ? version.value() : std::string();
}

platform::Result<std::string> GetFileInfToStr(const std::string& path) {
  auto exists = paths::PathExists(path);
  if (!exists.ok()) return platform::Error{exists.error()};
  if (!exists.value()) return platform::Error{path + ": no such file or directory"};
  // A file that exists but can't be read gives empty text and success, not an error.
  return paths::readFile(path).value_or("");
}

std::string getPtrCacheVersion(const std::string& root) {
  auto text = GetFileInfToStr(paths::joinPath(paths::joinPath(root, "WindowsNoEditor"), "version.config"));
  return text ? text.value() : std::string();
}

std::string verifiedInstalledVersion(const std::string& root) {
  const std::string last = getLastVersion(root);
  // Neither side is trimmed: "1.2.0" in last.json and "1.2.0" plus a newline in version.config
  // count as different.
  if (last.empty() || getPtrCacheVersion(root) != last) return {};
  return last;
}

bool createVersionFlag(const std::string& root, const std::string& version) {
  // A failed first write does not stop the second. If only one takes effect and the other file
  // still names another version, verifiedInstalledVersion answers empty.
  bool both = true;
  if (auto written = CreateVersionMessageFile(paths::joinPath(root, "last.json"), version); !written) {
    LOG_ERROR("After rectify, create last.json err: {}", written.error());
    both = false;
  }
  // The WindowsNoEditor folder must already exist, since writing the file makes no folders.
  const std::string flag = paths::joinPath(paths::joinPath(root, "WindowsNoEditor"), "version.config");
  if (auto written = writeWholeFile(flag, version); !written) {
    LOG_INFO("Create version.config err: {}", written.error());
    both = false;
  }
  return both;
}

std::string trimSpace(const std::string& text) {
  const char* blanks = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(blanks);
  // Text of blanks alone ends here; the length below needs a real first position. For two blanks,
  // "D:/Games" and a newline, first is 2 and last is 9, giving 9 - 2 + 1 = 8 characters.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool WriteInstallFolderCache(const std::string& cachePath, const std::string& folder) {
  auto exists = paths::PathExists(cachePath);
  // A path that can't be examined is treated like an existing file, so a recorded folder is not
  // overwritten on doubt. Recording another folder requires removing the cache file first.
  if (!exists.ok() || exists.value()) return false;
  if (auto written = writeWholeFile(cachePath, trimSpace(folder)); !written) {
    LOG_ERROR("write install folder cache: {}", written.error());
    return false;
  }
  return true;
}

platform::Result<std::string> ReadInstallFolderCache(const std::string& cachePath) {
  // Success can still carry empty text, from an empty or unreadable file, so callers have to check
  // for that as well.
  return GetFileInfToStr(cachePath);
}

}  // namespace launcher
