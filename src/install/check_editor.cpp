/*
 * Decides at start-up whether the installed version stays, is swapped for one already on disk, or
 * has to be installed or updated. CheckBeforeLauncherStart gathers the recorded versions, the
 * target version and the archives to fetch into a JudgeUpdateMessage;
 * ProcessCheckBeforeLauncherStart acts on it. Switching is done by renaming version folders to and
 * from "WindowsNoEditor". Version names and paths come from data, so those used as folders here
 * first pass InsideInstallRoot. The hooks that supply settings, lists and windows may be unset,
 * and each then has a fallback.
 */
#include "install/check_editor.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "log/log.h"
#include "platform/folder_rename.h"

namespace launcher {
namespace {

constexpr std::int64_t kMinArchiveSize = 16 * 1024 * 1024;
constexpr size_t kStampLength = 14;

bool isEditorEdition(const std::string& edition) {
  return edition == "Editor_Win64" || edition == "Overseas_Editor_Win64";
}

std::string currentEnv() {
  const auto& hook = installSources().currentEnv;
  return hook ? hook() : std::string("online");
}

std::string fixedVersion() {
  const auto& hook = installSources().fixedVersion;
  return hook ? hook() : std::string();
}

bool envSubfolder() {
  const auto& hook = installSources().envSubfolder;
  return hook ? hook() : false;
}

const ResourcesMessage* resourceList() {
  const auto& hook = installSources().resourceList;
  return hook ? hook() : nullptr;
}

void postVersionCom(bool upToDate) {
  // Only the editor editions report the outcome of the version check.
  if (!isEditorEdition(launcherValues().editionKey)) return;
  if (const auto& post = installSources().postTracking) post("zb_version_com", upToDate ? "true" : "false");
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The text from the last "." of the last path element, letter case as is.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot in a directory name is no extension: "a.b/c" gives an empty text, "a.b/c.7z" gives
  // ".7z".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

// Checks `relative` as text, without touching the disk, and joins it to `root` only when it cannot
// lead out. Refusal is strict: "a/../b" is rejected although it would end up inside, while
// "a//./b" passes. Callers must use the returned path and treat an error as no such place.
platform::Result<std::string> InsideInstallRoot(const std::string& root, const std::string& relative) {
  auto refuse = [&](const char* why) -> platform::Result<std::string> {
    // A NUL written as is would cut the text short wherever the message is shown.
    std::string shown;
    for (char c : relative) {
      if (c == '\0') {
        shown += "\\0";
      } else {
        shown += c;
      }
    }
    LOG_ERROR("refused path \"{}\": {}; it must stay inside the install root {}", shown, why, root);
    return platform::Error{"path \"" + shown + "\" is not inside the install root: " + why};
  };
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return refuse("absolute path");
  // "C:x" is not absolute, yet on Windows it leaves the root through the drive's own current
  // directory.
  if (relative.size() >= 2 && relative[1] == ':') return refuse("drive name");
  // The file system must read the same path as the one checked here: the C library ends a path at
  // a NUL, and Windows drops a trailing period or space of each element ("app." is "app").
  if (relative.find('\0') != std::string::npos) return refuse("NUL character");
  // Stays false for "", "." and "./", which would make the root itself the target of a rename or a
  // download.
  bool named = false;
  size_t start = 0;
  // The bound includes size(), so an empty path or one ending in a separator still yields a last,
  // empty element; start then passes size() and the loop ends.
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find_first_of("/\\", start), relative.size());
    const std::string element = relative.substr(start, end - start);
    if (element == "..") return refuse("\"..\" element");
    if (element != "." && !element.empty() && (element.back() == '.' || element.back() == ' ')) {
      return refuse("element ending in a period or space");
    }
    if (!element.empty() && element != ".") named = true;
    start = end + 1;
  }
  if (!named) return refuse("names the install root itself");
  return paths::joinPath(root, relative);
}

std::string FilePathAppend(const std::string& path, const std::string& name) {
  // Keeps the name from being added twice when the chosen folder already ends in it.
  if (paths::baseName(path) == name) return path;
  return paths::joinPath(path, name);
}

std::string getDestRootPath(const std::string& folder) {
  if (envSubfolder()) return FilePathAppend(folder, lowerAscii(currentEnv()));
  return folder;
}

std::map<std::string, resource> FilterSamePathResources(const std::vector<resource>& resources,
                                                        const std::function<bool(const resource&)>& exclude) {
  std::map<std::string, resource> table;
  for (const auto& res : resources) {
    if (exclude(res)) continue;
    auto found = table.find(res.Path);
    if (found == table.end()) {
      table.emplace(res.Path, res);
    } else if (found->second.Id < res.Id) {
      found->second = res;
    }
  }
  return table;
}

std::map<std::string, resource> getNeedDownloadFiles() {
  const ResourcesMessage* list = resourceList();
  if (!list) return {};
  // A path that leaves the install root stays in the table: the download refuses it and fails,
  // rather than the install going on without its package.
  return FilterSamePathResources(list->Resources, [](const resource& res) {
    const std::string ext = extensionOf(res.Path);
    // Only archives of at least 16,777,216 bytes stay. The extension is compared with its letter
    // case, so ".ZIP" is left out.
    return !((ext == ".zip" || ext == ".7z") && res.FileSize >= kMinArchiveSize);
  });
}

resource getBlockMapResource() {
  const ResourcesMessage* list = resourceList();
  resource found;
  if (!list) return found;
  for (const auto& res : list->Resources) {
    // The highest Id wins. Without a blockmap entry the result is a default resource.
    if (res.Classification == "blockmap" && (found.Path.empty() || res.Id > found.Id)) found = res;
  }
  return found;
}

// The mobile edition's target is the list version with the archive's Id appended: "a" and 7 give
// "a7". For the others an A/B version comes first, but is asked for only in "online" or "meta" and
// without a fixed version; else the list version is used.
std::string getTargetVersion(const resource& archive) {
  const ResourcesMessage* list = resourceList();
  const std::string listVersion = list ? list->Version : std::string();
  if (launcherValues().editionKey == "Mobile_Win64") return listVersion + std::to_string(archive.Id);

  const std::string env = currentEnv();
  if ((env == "online" || env == "meta") && fixedVersion().empty()) {
    const auto& ask = installSources().handleSwitches;
    const std::string abVersion = ask ? ask() : std::string();
    if (!abVersion.empty()) {
      // Recorded before returning, since this may change the resource list that the caller reads
      // again.
      if (const auto& set = installSources().setVersionRecordVersion) set(abVersion);
    } else {
      // Without an A/B version nothing forces the target, so a newer installed version may be kept
      // by ProcessCheckBeforeLauncherStart.
      installState().forceTarget = false;
    }
    LOG_INFO("{} QV AB version {}.", env, abVersion);
    if (!abVersion.empty()) return abVersion;
  }
  return listVersion;
}

// Compares only the last 14 bytes, from the left; what stands before them is ignored. Endings
// "00000000000012" and "00000000000007" first differ at the 13th byte, where "1" beats "0", so the
// first is greater. Equal stamps or a version shorter than 14 bytes give false.
bool versionStampGreater(const std::string& a, const std::string& b) {
  if (a.size() < kStampLength || b.size() < kStampLength) return false;
  const auto* x = reinterpret_cast<const unsigned char*>(a.data() + a.size() - kStampLength);
  const auto* y = reinterpret_cast<const unsigned char*>(b.data() + b.size() - kStampLength);
  for (size_t i = 0; i < kStampLength; ++i) {
    if (x[i] != y[i]) return x[i] > y[i];
  }
  return false;
}

namespace {

// The need-download table is unordered; with several archives the walk's last one is taken.
resource packageArchive(const std::map<std::string, resource>& table) {
  resource archive;
  for (const auto& [path, res] : table) {
    // The map is walked in path order, so of "a.zip" and "b.7z" the second is taken. An empty
    // table gives a default resource.
    if (res.FileSize > 0) archive = res;
  }
  return archive;
}

}  // namespace

std::map<std::string, resource> CheckBeforeLauncherStart(const std::string& folder, JudgeUpdateMessage& message) {
  const std::string root = getDestRootPath(folder);
  const std::string last = getLastVersion(root);
  installState().lastVersion = last;
  const std::string active = getPtrCacheVersion(root);

  auto table = getNeedDownloadFiles();
  resource archive = packageArchive(table);
  const std::string target = getTargetVersion(archive);
  // The target choice may replace the held resource list (an A/B version brings its own files):
  // the files to fetch come from the list held after it, else the current version's archive would
  // be unpacked and recorded as the A/B version.
  table = getNeedDownloadFiles();
  archive = packageArchive(table);

  bool targetDirExists = false;
  // A target that is empty or leads out of the root counts as not on disk, so it is never switched
  // to.
  if (auto targetDir = InsideInstallRoot(root, target)) {
    auto exists = paths::PathExists(targetDir.value());
    targetDirExists = exists.ok() && exists.value();
  }

  if (const auto& title = windowHooks().TitleInit) title(target);

  message.DestRootPath = root;
  message.LastFileCacheVersion = last;
  message.PtrCacheVersion = active;
  message.TargetVersion = target;
  message.RemoteVersionDirExist = targetDirExists;
  message.ResourceMap = table;
  message.ZipFileRes = archive;
  message.BlockMapRes = getBlockMapResource();
  return table;
}

// Returns only when the launcher can go on with what is on disk: up to date, switched by rename,
// or a newer version kept. Otherwise a window takes over and the process ends after it.
void ProcessCheckBeforeLauncherStart(JudgeUpdateMessage& message) {
  LOG_INFO("resInstallFolder: {}, lastVersion: {}, remoteVersion: {}, remoteVersionDirFlag: {}",
           message.DestRootPath, message.LastFileCacheVersion, message.TargetVersion, message.RemoteVersionDirExist);

  // All three must agree: the last recorded version, the one in the active folder and the target.
  if (message.LastFileCacheVersion == message.PtrCacheVersion &&
      message.LastFileCacheVersion == message.TargetVersion) {
    postVersionCom(true);
    return;
  }
  postVersionCom(false);

  // The target's folder is already there, so a rename replaces the download. This comes before the
  // stamp comparison, so it also switches to an older target.
  if (message.RemoteVersionDirExist) {
    SwitchWindowsNoEditor(message);
    return;
  }
  if (!message.LastFileCacheVersion.empty() && !installState().forceTarget &&
      versionStampGreater(message.LastFileCacheVersion, message.TargetVersion)) {
    return;
  }
  // A recorded earlier version means an update; none means a first install.
  if (!message.LastFileCacheVersion.empty()) {
    installState().isFirstInstall = false;
    if (const auto& update = windowHooks().Update) update(message);
  } else {
    if (const auto& mainWindows = windowHooks().MainWindows) mainWindows(message);
  }
  endProcess(0);  // the window was closed
}

void SwitchWindowsNoEditor(const JudgeUpdateMessage& message) {
  const std::string& root = message.DestRootPath;
  const std::string gameFolder = paths::joinPath(root, "WindowsNoEditor");
  // Both folder names are checked before the first rename, so a refused one leaves the disk as it
  // was.
  auto targetFolder = InsideInstallRoot(root, message.TargetVersion);
  if (!targetFolder) return;

  if (!message.PtrCacheVersion.empty()) {
    auto parked = InsideInstallRoot(root, message.PtrCacheVersion);
    // A version.config that names a place outside the root: leave both folders alone.
    if (!parked) return;
    // The active folder is parked under its own version name, where a later switch can find it
    // again.
    RenameFileDir(gameFolder, parked.value());
  } else {
    // With no known version there is no name to park the folder under, so it is removed to make
    // room for the target.
    std::error_code ignored;
    std::filesystem::remove_all(paths::fsPath(gameFolder), ignored);
  }
  // The records are written after this rename because version.config lies inside the folder that
  // it moves into place.
  RenameFileDir(targetFolder.value(), gameFolder);
  (void)writeWholeFile(paths::joinPath(gameFolder, "version.config"), message.TargetVersion);
  (void)CreateVersionMessageFile(paths::joinPath(root, "last.json"), message.TargetVersion);
}

// Returns only once the rename has succeeded; when the user declines another try the process ends.
// Callers can therefore rely on the move without checking a result.
void RenameFileDir(const std::string& source, const std::string& destination) {
  for (;;) {
    auto renamed = platform::renamePath(source, destination);
    if (renamed) return;
    LOG_ERROR("rename {} to {} err! {}", source, destination, renamed.error());
    if (!AskRenameRetry(source)) endProcess(0);
  }
}

}  // namespace launcher
