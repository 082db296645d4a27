// The small files that record an installation: the install-folder cache file beside the
// launcher, last.json in the install root and version.config in the active game folder.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "common/json_record.h"
#include "platform/result.h"

namespace launcher {

// last.json: the last completely installed version.
struct LastSucceededInfo {
  std::int64_t TimeStamp = 0;
  std::string Version;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("timestamp", &LastSucceededInfo::TimeStamp),
                           json::jsonField("version", &LastSucceededInfo::Version));
  }
};

// Writes last.json at `path` (compact, keys "timestamp" then "version").
platform::Result<void> CreateVersionMessageFile(const std::string& path, const std::string& version);

// The version recorded in last.json at `path`; logs and returns the error when unreadable.
platform::Result<std::string> GetLastUnzipedVersion(const std::string& path);

// The version in `root`'s last.json; empty when there is none or it can't be read.
std::string getLastVersion(const std::string& root);

// The whole file as text; empty text and the error when the path can't be examined.
platform::Result<std::string> GetFileInfToStr(const std::string& path);

// The content of `root`'s WindowsNoEditor/version.config, untrimmed; empty when none.
std::string getPtrCacheVersion(const std::string& root);

// The version `root` holds installed and checked: last.json's version when the game folder's
// version.config says exactly the same (both are written only after a good check, or when a
// checked version is switched in). Empty when either is missing, unreadable or they differ.
std::string verifiedInstalledVersion(const std::string& root);

// Writes `text` as the whole content of the file at `path`.
platform::Result<void> writeWholeFile(const std::string& path, const std::string& text);

// Both version files after a successful unpack and check; errors are logged. True when both
// were written.
bool createVersionFlag(const std::string& root, const std::string& version);

// Writes the install-folder cache file with `folder` trimmed of white space, only
// when the file does not exist yet. Returns true when it was written.
bool WriteInstallFolderCache(const std::string& cachePath, const std::string& folder);

// The install folder recorded in the cache file, exactly as stored; an error when absent.
platform::Result<std::string> ReadInstallFolderCache(const std::string& cachePath);

// `text` without white space at both ends.
std::string trimSpace(const std::string& text);

}  // namespace launcher
