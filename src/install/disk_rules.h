// Local fixed disks and the rules built on them: the proposed install disk and folder,
// whether a folder lies on a fixed disk, and whether a disk has room for a package.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/fixed_disks.h"

namespace launcher {

// One row of the fixed-disk query.
struct Win32_LogicalDisk {
  std::string Name;
  std::uint64_t Size = 0;
  std::uint64_t FreeSpace = 0;
  std::string DriveType;
};

// One disk as the launcher keeps it, sizes in whole GiB.
struct Storage {
  std::string Name;
  std::uint64_t Total = 0;
  std::uint64_t Free = 0;
  std::string DriveType;
};

struct DiskState {
  std::vector<Storage> storageList;  // every query appends; nothing removes
  std::set<std::string> fixedDiskNames;
  std::string defaultFolderName = "Orvane";  // the R58 look sets "R58" when its title bar is set up
  // The system's disk query; tests put a fixed table in its place.
  std::function<platform::FixedDiskQuery()> queryDisks = platform::queryFixedDisks;
};
DiskState& diskState();
void resetDiskState();

// The local fixed disks, in the order the system gives them (possibly none).
std::vector<Win32_LogicalDisk> WmiQueryDiskInfo();

// Queries the disks, appends them to `storageList` and returns the whole list.
const std::vector<Storage>& getStorageInfo();

// The disk to propose for a first install.
std::string SelectDefaultDisk();

// The weighting of SelectDefaultDisk over a given list (adds the names to `fixedDiskNames`).
std::string selectDefaultDiskOf(const std::vector<Storage>& storages);

// The folder the main window proposes when no install folder is known yet.
std::string defaultInstallFolder();

// The fixed-disk folder rule of the start action, for the folder text already trimmed.
bool isOnFixedDisk(const std::string& folder);

// Empty when the launcher can make `folder` (when missing) and write a file into it; otherwise
// why not. The folder is left made; the trial file is removed.
std::string folderWriteProblem(const std::string& folder);

// The space rule: room for `size` bytes times `factor` on the disk of `path`.
bool hasRoomFor(const std::string& path, std::uint64_t size, std::uint64_t factor);

// Before the download: room for the package archive of `size` bytes under the install root.
bool CheckCanDownload(const std::string& root, std::int64_t size);

// Before the unpack: room for the unpacked content of the archive at `archivePath`
// (true when the archive can't be examined; the unpack step reports that).
bool CheckCanUnzip(const std::string& archivePath);

}  // namespace launcher
