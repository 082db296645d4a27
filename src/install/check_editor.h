// The update decision: what the install root holds against what the services offer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/result.h"
#include "services/resource_records.h"

namespace launcher {

struct JudgeUpdateMessage {
  std::string DestRootPath;
  std::string LastFileCacheVersion;
  std::string PtrCacheVersion;
  std::string TargetVersion;
  bool RemoteVersionDirExist = false;
  std::map<std::string, resource> ResourceMap;
  resource ZipFileRes;
  // The block map listed beside the package archive (classification "blockmap"); an empty `Path`
  // when none is listed. Only an update that fetches just the changed blocks reads it.
  resource BlockMapRes;
};

// The block map the held resource list names (the highest Id), or an empty resource.
resource getBlockMapResource();

// Fills `message` for the install folder joined with the edition key; returns the need-download table.
std::map<std::string, resource> CheckBeforeLauncherStart(const std::string& root, JudgeUpdateMessage& message);

// Returns only when the installed game should start now (after a folder switch, if one
// was needed); otherwise opens the update or main window and ends the process with
// status 0 when that window's loop ends.
void ProcessCheckBeforeLauncherStart(JudgeUpdateMessage& message);

// The install root of an install folder joined with the edition key (the lower-cased
// environment appended when config.json asks for it).
std::string getDestRootPath(const std::string& folder);

// `path` unchanged when its last element is exactly `name`, else `path` joined with `name`.
std::string FilePathAppend(const std::string& path, const std::string& name);

// The version that should run, for the package archive `archive`.
std::string getTargetVersion(const resource& archive);

// The package archives of the held resource list that must be fetched, by path.
std::map<std::string, resource> getNeedDownloadFiles();

// One resource per path (the highest Id; the first of equal Ids), excluded ones left out.
std::map<std::string, resource> FilterSamePathResources(const std::vector<resource>& resources,
                                                        const std::function<bool(const resource&)>& exclude);

// Parks (or deletes) the active game folder and moves the target version's folder in.
void SwitchWindowsNoEditor(const JudgeUpdateMessage& message);

// Renames, asking the user to retry while it fails; Cancel ends the process with status 0.
void RenameFileDir(const std::string& source, const std::string& destination);

// True when the last 14 bytes of `a` are bytewise greater than those of `b`
// (both must be at least 14 bytes long; otherwise false).
bool versionStampGreater(const std::string& a, const std::string& b);

// `relative` joined to the install root `root`, or an error (logged) when the result
// would not lie strictly inside the root: absolute paths, drive names, ".." elements,
// or a path naming the root itself. Spellings a file system reads as another path are refused
// too: a NUL, an element ending in a period or space ("." itself stays allowed).
platform::Result<std::string> InsideInstallRoot(const std::string& root, const std::string& relative);

}  // namespace launcher
