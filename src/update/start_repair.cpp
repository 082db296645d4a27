#include "update/start_repair.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/paths.h"
#include "download/download_run.h"
#include "download/range_fetch.h"
#include "install/version_files.h"
#include "log/log.h"
#include "unpack/rectify_files.h"
#include "unpack/seven_zip.h"
#include "unpack/unzip_file.h"
#include "update/block_update.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

// Without a map only the listing's paths are known: a file gone is all that can be seen.
bool listedFileMissing(const std::string& root, const JudgeUpdateMessage& message, const std::string& version) {
  const auto text = paths::readFile(crcListPath(paths::joinPath(root, message.ZipFileRes.Path), version));
  if (!text) return false;
  auto table = decodeCrcList(*text);
  if (!table) return false;
  for (const auto& entry : table.value()) {
    const auto inside = InsideInstallRoot(root, std::string(entry.path));
    if (!inside) continue;
    std::error_code ec;
    if (!fs::exists(paths::fsPath(inside.value()), ec)) {
      LOG_ERROR("{} of version {} is missing", entry.path, version);
      return true;
    }
  }
  return false;
}

bool repairByBlocks(const std::string& root, const JudgeUpdateMessage& message, const BlockMap& map,
                    const std::vector<std::size_t>& broken) {
  const std::string stage = blockUpdateDir(root);
  std::error_code ec;
  fs::create_directories(paths::fsPath(stage), ec);
  RangeFetch job;
  const auto& cdn = downloadRunHooks().cdnUri;
  job.url = (cdn ? cdn() : std::string()) + message.ZipFileRes.OssKey;
  job.fileSize = map.archiveSize;
  job.path = paths::joinPath(stage, paths::baseName(message.ZipFileRes.Path));
  for (const auto& range : map.header) job.ranges.push_back({range.offset, range.size, range.sha256});
  std::set<std::int64_t> blocks;
  std::vector<std::string> entries;
  for (const std::size_t i : broken) {
    const MappedFile& file = map.files[i];
    if (file.block >= 0) blocks.insert(file.block);
    entries.push_back(paths::cleanPath(file.path));  // as the archiver names it on this system
    // What stands there goes first (a folder in a file's place, or a file another folder shares by
    // a link): the archiver then writes a file of its own.
    const std::string there = paths::joinPath(root, paths::cleanPath(file.path));
    if (fs::symlink_status(paths::fsPath(there), ec).type() != fs::file_type::not_found) (void)removeTree(there);
  }
  for (const std::int64_t block : blocks) {
    const auto& range = map.blocks[static_cast<std::size_t>(block)];
    job.ranges.push_back({range.offset, range.size, range.sha256});
  }
  beginDownloadRun();
  auto fetched = fetchRanges(job);
  bool repaired = false;
  if (!fetched) {
    LOG_ERROR("the blocks of the files to repair could not be fetched: {}", fetched.error());
  } else if (auto extracted = UnzipFilesInto(sevenZipProgramPath(), job.path, root, entries); !extracted) {
    LOG_ERROR("the files to repair could not be extracted: {}", extracted.error());
  } else {
    LOG_INFO("{} files repaired from {} blocks, {} bytes fetched", entries.size(), blocks.size(),
             fetched.value().bytesFetched);
    repaired = true;
  }
  if (auto removed = removeTree(stage); !removed) LOG_ERROR("{}", removed.error());
  return repaired;
}

}  // namespace

namespace {

bool inPlace(const std::string& root, const MappedFile& file, InstallCheck how) {
  const auto inside = InsideInstallRoot(root, file.path);
  if (!inside) return true;  // logged; never looked at, never written
  // One system call a file: the size query fails for what is missing or a folder, and every start
  // looks at every file (bench/presence.sh: 0.38 s per 100,000 files here, 0.86 s with a status query
  // before it).
  std::error_code ec;
  const auto size = fs::file_size(paths::fsPath(inside.value()), ec);
  if (ec || size != static_cast<std::uintmax_t>(file.size)) return false;
  return how == InstallCheck::Presence || file.size == 0 || getCRC32Value(inside.value()) == file.crc32;
}

}  // namespace

std::vector<std::size_t> filesNotInPlace(const std::string& root, const BlockMap& map, InstallCheck how) {
  std::vector<std::size_t> wrong;
  for (std::size_t i = 0; i < map.files.size(); ++i) {
    if (!inPlace(root, map.files[i], how)) wrong.push_back(i);
  }
  return wrong;
}

StartRepair RepairBeforeStart(const JudgeUpdateMessage& message, InstallCheck how) {
  const std::string& root = message.DestRootPath;
  const std::string version = verifiedInstalledVersion(root);
  if (version.empty()) return StartRepair::Sound;
  const std::string mapPath = keptBlockMapPath(root, version);
  const auto text = mapPath.empty() ? std::nullopt : paths::readFile(mapPath);
  auto map = text ? decodeBlockMap(*text) : platform::Result<BlockMap>(platform::Error{"no block map kept"});
  if (!map) {
    LOG_INFO("version {}: {}; the files are looked for by the listing alone", version, map.error());
    return listedFileMissing(root, message, version) ? StartRepair::NeedsPackage : StartRepair::Sound;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::size_t> broken = filesNotInPlace(root, map.value(), how);
  LOG_INFO("version {}: {} files looked at ({}) in {} ms, {} not in place", version, map.value().files.size(),
           how == InstallCheck::Content ? "content" : "presence and size",
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
           broken.size());
  if (broken.empty()) return StartRepair::Sound;
  for (const std::size_t i : broken) LOG_ERROR("{} is missing or wrong", map.value().files[i].path);

  // The blocks come from the archive the services list now; only when it is the installed version's.
  if (!mapNamesArchive(map.value(), message.ZipFileRes)) {
    LOG_ERROR("the listed archive is not version {}'s: its files cannot be fetched by blocks", version);
    return StartRepair::NeedsPackage;
  }
  if (!repairByBlocks(root, message, map.value(), broken)) return StartRepair::NeedsPackage;
  for (const std::size_t i : broken) {
    if (!inPlace(root, map.value().files[i], InstallCheck::Content)) {
      LOG_ERROR("{} is still wrong after its repair", map.value().files[i].path);
      return StartRepair::NeedsPackage;
    }
  }
  return StartRepair::Repaired;
}

}  // namespace launcher
