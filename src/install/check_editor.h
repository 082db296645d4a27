// The update decision: what the install root holds against what the services offer.
#pragma once

#include <map>
#include <string>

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
};

// Fills `message` for the install folder joined with the edition key; returns the need-download table.
std::map<std::string, resource> CheckBeforeLauncherStart(const std::string& root, JudgeUpdateMessage& message);

// Returns only when the installed game should start now; otherwise opens a window that never returns.
void ProcessCheckBeforeLauncherStart(JudgeUpdateMessage& message);

}  // namespace launcher
