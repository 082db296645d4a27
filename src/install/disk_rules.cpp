/*
 * Turns the system's fixed-disk query into a process-wide disk list and answers from it which disk
 * and folder to propose and whether a package fits. SelectDefaultDisk runs the query, converts the
 * rows to whole GiB and weighs them, which fills `storageList` and `fixedDiskNames` in the shared
 * DiskState. The folder and space rules only read those two and never query. While they are empty,
 * no size is refused and no folder path of two or more bytes is, so a disk selection has to come
 * first for the rules to take effect.
 */
#include "install/disk_rules.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/launcher_values.h"
#include "common/paths.h"
#include "log/log.h"
#include "platform/fixed_disks.h"

namespace launcher {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMinFreeGiB = 9;
// Favours the system disk: 100 GiB free there weighs 125, so another disk needs 126 GiB free to be
// proposed instead.
constexpr double kSystemDiskWeight = 1.25;

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

DiskState& diskState() {
  static DiskState state;
  return state;
}

void resetDiskState() { diskState() = DiskState{}; }

std::vector<Win32_LogicalDisk> WmiQueryDiskInfo() {
  const platform::FixedDiskQuery query = diskState().queryDisks();
  if (!query.connectError.empty()) {
    LOG_ERROR("InitializeSWbemServices: {}", query.connectError);
    return {};
  }
  // Unlike a connect error, a query error keeps the rows that did arrive.
  if (!query.queryError.empty()) LOG_ERROR("wmi query error: {}", query.queryError);
  std::vector<Win32_LogicalDisk> rows;
  for (const auto& disk : query.disks) rows.push_back({disk.name, disk.size, disk.freeSpace, disk.driveType});
  return rows;
}

const std::vector<Storage>& getStorageInfo() {
  auto& list = diskState().storageList;
  for (const auto& row : WmiQueryDiskInfo()) {
    // The division rounds down, so 9.9 GiB free is kept as 9.
    list.push_back({row.Name, row.Size / kGiB, row.FreeSpace / kGiB, row.DriveType});
  }
  return list;
}

std::string selectDefaultDiskOf(const std::vector<Storage>& storages) {
  const std::string systemDisk = platform::systemDiskName();
  std::string best = systemDisk;
  double bestWeight = 0;
  for (const auto& storage : storages) {
    diskState().fixedDiskNames.insert(storage.Name);
    double weight = static_cast<double>(storage.Free);
    if (storage.Name == systemDisk) weight *= kSystemDiskWeight;
    // Strictly greater: on equal weights the earlier disk stays, and when no disk has a whole GiB
    // free the system disk is the answer.
    if (weight > bestWeight) {
      bestWeight = weight;
      best = storage.Name;
    }
  }
  return best;
}

std::string SelectDefaultDisk() {
  const auto& list = getStorageInfo();
  std::string text;
  for (const auto& s : list) {
    text += fmt::format("{{Name:{} Total:{} Free:{} DriveType:{}}}", s.Name, s.Total, s.Free, s.DriveType);
  }
  LOG_INFO("storage list: [{}]", text);
  return selectDefaultDiskOf(list);
}

std::string defaultInstallFolder() {
  const std::string disk = SelectDefaultDisk();
  const std::string& name = diskState().defaultFolderName;
  if (upperAscii(disk) == platform::systemDiskName()) {
    // On the system disk the folder goes two directory steps up from the launcher's own, not at
    // the disk's root.
    return paths::joinPath(paths::dirPath(paths::dirPath(launcherValues().launcherDir)), name);
  }
  return paths::joinPath(disk, name);
}

bool isOnFixedDisk(const std::string& folder) {
  if (folder.size() < 2) return false;
  const auto& names = diskState().fixedDiskNames;
  // Without names, as after a failed query, the loop below would refuse every folder.
  if (names.empty()) return true;
  // Disk names are "X:" on Windows, so this is the rule on the first two characters;
  // on Linux the names are mount points.
  for (const auto& name : names) {
    // An empty name would match every folder, since comparing zero characters succeeds.
    if (!name.empty() && folder.compare(0, name.size(), name) == 0) return true;
  }
  return false;
}

std::string folderWriteProblem(const std::string& folder) {
  const auto path = paths::fsPath(folder);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return "cannot make the folder: " + ec.message();
  const auto trial = path / ".launcher-write-check";
  // The temporary stream closes at the end of this statement, so the trial file is no longer open
  // when it is removed.
  const bool written = static_cast<bool>(std::ofstream(trial, std::ios::binary | std::ios::trunc) << 'x');
  std::filesystem::remove(trial, ec);
  return written ? std::string() : std::string("cannot write a file in it");
}

bool hasRoomFor(const std::string& path, std::uint64_t size, std::uint64_t factor) {
  const auto& list = diskState().storageList;
  if (list.empty()) return true;
  // Stays 0 when no listed disk matches the path, which the minimum below then refuses.
  std::uint64_t freeGiB = 0;
  for (const auto& storage : list) {
    // The loop runs on after a match, so the last matching row counts; after repeated queries that
    // is the disk's newest figure.
    if (path.compare(0, storage.Name.size(), storage.Name) == 0) freeGiB = storage.Free;
  }
  // factor * size / 2^30 without overflowing for any file size.
  const std::uint64_t needed = factor * (size / kGiB) + factor * (size % kGiB) / kGiB + 1;
  // For 1.5 GiB and factor 8, `needed` is 8 + 4 + 1 = 13, so 14 GiB must be free. A tiny package
  // needs only 1, and there the 9 GiB minimum decides.
  if (freeGiB > needed && freeGiB >= kMinFreeGiB) return true;
  // The refusal ends the launcher behind notice 0, which names no figure.
  LOG_ERROR("not enough free space for {}: {} bytes times {} need more than {} GiB free (and at least {} GiB); "
            "the disk list gives {} GiB",
            path, size, factor, needed, kMinFreeGiB, freeGiB);
  return false;
}

bool CheckCanDownload(const std::string& root, std::int64_t size) {
  // A negative size counts as 0; cast directly it would become a huge number.
  return hasRoomFor(root, size < 0 ? 0 : static_cast<std::uint64_t>(size), 1);
}

bool CheckCanUnzip(const std::string& archivePath) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(paths::fsPath(archivePath), ec);
  if (ec) return true;
  // Counts eight times the archive's size, on the disk that holds the archive.
  return hasRoomFor(archivePath, size, 8);
}

}  // namespace launcher
