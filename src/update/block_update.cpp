/*
 * Updates the installed game by fetching just the byte ranges of the new archive that hold new or
 * changed files. A block map, matched to the listed archive, is compared with the installed
 * version's CRC listing; the new game folder is then built and checked in a folder of its own
 * under the install root, with unchanged files hard-linked. Until the folders are swapped, a step
 * that cannot go on throws Fallback, which UpdateByBlocks turns into false so that the whole
 * package can be used instead. Once the swap has begun, later failures are logged and the update
 * still counts as done.
 */
#include "update/block_update.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "common/hash.h"
#include "common/paths.h"
#include "download/download_run.h"
#include "download/download_values.h"
#include "download/range_fetch.h"
#include "install/version_files.h"
#include "log/log.h"
#include "platform/positioned_file.h"
#include "services/http_client.h"
#include "unpack/block_map.h"
#include "unpack/rectify_files.h"
#include "unpack/seven_zip.h"
#include "unpack/unpack_progress.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGameFolder = "WindowsNoEditor";

// Thrown by the helpers and by the steps before commit(), and caught in UpdateByBlocks and
// keepBlockMap, which log the reason and return false.
struct Fallback {
  std::string why;
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can give.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Without a connected hook this is empty, and the URLs built from it are then the bare OssKey.
std::string cdnUri() {
  const auto& hook = downloadRunHooks().cdnUri;
  return hook ? hook() : std::string();
}

// The map's text, fetched and checked against the resource list's size and SHA-1.
std::string fetchBlockMapText(const resource& mapRes) {
  const std::string url = cdnUri() + mapRes.OssKey;
  auto reply = http::Get(url);
  if (!reply) throw Fallback{fmt::format("the block map {} could not be fetched: {}", url, reply.error())};
  if (reply.value().status != 200) {
    throw Fallback{fmt::format("the block map {} was answered with status {}", url, reply.value().status)};
  }
  const std::string& text = reply.value().body;
  // The size is compared first, so a body of the wrong length is refused without being hashed. The
  // listed SHA-1 may be in either case, as it is lowered here.
  if (static_cast<std::int64_t>(text.size()) != mapRes.FileSize || hash::sha1Hex(text) != lower(mapRes.Sha1)) {
    throw Fallback{fmt::format("the block map {} ({} bytes) does not match its listed size {} and SHA-1 {}", url,
                               text.size(), mapRes.FileSize, mapRes.Sha1)};
  }
  return text;
}

BlockMap decodeFor(const std::string& text, const resource& archive) {
  auto map = decodeBlockMap(text);
  if (!map) throw Fallback{map.error()};
  // The map's offsets mean something in one particular archive; applied to another they would
  // fetch unrelated bytes.
  if (!mapNamesArchive(map.value(), archive)) {
    throw Fallback{fmt::format("the block map speaks of another archive ({} bytes, SHA-1 {}) than the listed {}",
                               map.value().archiveSize, map.value().archiveSha1, archive.Path)};
  }
  return std::move(map.value());
}

// Gives no value for a missing file, a symbolic link or a folder. An empty optional equals no
// size, so choose() sends such a file to extraction.
std::optional<std::int64_t> sizeOnDisk(const std::string& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(paths::fsPath(path), ec);
  if (ec || status.type() != fs::file_type::regular) return std::nullopt;
  const auto size = fs::file_size(paths::fsPath(path), ec);
  if (ec) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

// Removes every entry of the update's folder but `keep` (a copy of another archive is of no use).
void clearBut(const std::string& dir, const std::string& keep) {
  std::error_code ec;
  for (fs::directory_iterator it(paths::fsPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    // The kept archive may hold ranges from an earlier attempt, which fetchRanges can count as
    // already in place.
    if (it->path() == paths::fsPath(keep)) continue;
    std::string failed;
    const std::string entry = paths::joinPath(dir, paths::baseName(it->path().string()));
    if (auto removed = removeTree(entry, &failed); !removed) throw Fallback{removed.error()};
  }
}

// Serves one run: choose() fills the index lists and ranges, fetch() sets the archive path, and
// build(), check() and commit() rely on both. The message and the report are held by reference and
// must outlive the object.
class BlockUpdate {
 public:
  BlockUpdate(const JudgeUpdateMessage& message, BlockUpdateReport& report)
      : message_(message),
        report_(report),
        root_(message.DestRootPath),
        stage_(blockUpdateDir(root_)),
        program_(sevenZipProgramPath()) {}

  // Returns the removal of the update's folder; throws Fallback before anything of the installed
  // version was touched.
  std::jthread run() {
    if (message_.BlockMapRes.Path.empty()) throw Fallback{"no block map is listed"};
    const std::string installed = verifiedInstalledVersion(root_);
    if (installed.empty()) throw Fallback{"no installed version can be vouched for"};
    const CrcTable installedFiles = installedListing(installed);

    mapText_ = fetchBlockMapText(message_.BlockMapRes);
    map_ = decodeFor(mapText_, message_.ZipFileRes);
    choose(installedFiles);
    LOG_INFO("update {} -> {} by blocks: {} files to extract, {} unchanged, {} gone; {} of {} archive bytes needed",
             installed, message_.TargetVersion, report_.filesExtracted, report_.filesLinked, report_.filesRemoved,
             report_.bytesNeeded, map_.archiveSize);
    // The cost is judged before the disk check and the fetch, so a refusal costs no more than the
    // map's download. A share exactly at the limit still passes: were the limit 0.5, 500 needed
    // bytes of 1000 would go on and 501 would fall back.
    if (static_cast<double>(report_.bytesNeeded) > kBlockShareLimit * static_cast<double>(map_.archiveSize)) {
      throw Fallback{fmt::format("the blocks needed are {} of the archive's {} bytes: the whole package is cheaper",
                                 report_.bytesNeeded, map_.archiveSize)};
    }
    checkRoom();
    fetch();
    build();
    check();
    return commit();
  }

 private:
  CrcTable installedListing(const std::string& installed) {
    // The path is formed from the new archive's place in the root but the installed version's
    // name; commit() stores the listing by the same pattern for a later update.
    const std::string listPath = crcListPath(paths::joinPath(root_, message_.ZipFileRes.Path), installed);
    const auto text = paths::readFile(listPath);
    if (!text) throw Fallback{"the installed version's listing " + listPath + " cannot be read"};
    auto table = decodeCrcList(*text);
    // An empty listing is refused as well, since with no CRC to compare against no file could be
    // taken over.
    if (!table || table.value().size() == 0) throw Fallback{"the installed version's listing " + listPath + " is unusable"};
    return std::move(table.value());
  }

  // Which files are extracted (new or changed) and which are taken from the installed version.
  void choose(const CrcTable& installedFiles) {
    // A set, because several files can share a block: three changed files in block 2 add its range
    // once, not three times.
    std::set<std::int64_t> blocks;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < map_.files.size(); ++i) {
      const MappedFile& file = map_.files[i];
      // Only the game folder is built beside the installed one and moved in.
      if (!file.path.starts_with(std::string(kGameFolder) + "/")) {
        throw Fallback{"the block map lists " + file.path + " outside the game folder"};
      }
      // The prefix test alone would let a path such as WindowsNoEditor/../../x through.
      if (!InsideInstallRoot(stage_, file.path)) throw Fallback{"the block map lists a path outside the install root"};
      const std::string key = paths::cleanPath(file.path);
      byPath_.emplace(key, i);
      const std::uint32_t* listed = installedFiles.find(key);
      // Counts files present in both versions, changed or not. With 100 installed entries of which
      // the map names 95, filesRemoved becomes 5.
      if (listed) ++kept;
      if (file.size == 0) {
        // Empty files need nothing from the archive; build() creates them directly, so they add no
        // block.
        empty_.push_back(i);
      } else if (listed && *listed == file.crc32 && sizeOnDisk(paths::joinPath(root_, key)) == file.size) {
        // Linking needs the same CRC in the old listing and the expected size on disk now. The
        // contents are not read at this point; a file altered at equal length is left for check()
        // to find.
        linked_.push_back(i);
      } else {
        extracted_.push_back(i);
        blocks.insert(file.block);
      }
    }
    report_.filesExtracted = extracted_.size();
    report_.filesLinked = linked_.size();
    // The min keeps the unsigned subtraction from wrapping when the map names a path twice and
    // kept exceeds the number of installed files.
    report_.filesRemoved = installedFiles.size() - std::min(kept, installedFiles.size());
    // The header ranges are needed whatever changed, because the archiver cannot find its entries
    // without them.
    for (const auto& range : map_.header) addRange(range);
    for (const std::int64_t block : blocks) addRange(map_.blocks[static_cast<std::size_t>(block)]);
  }

  // The blocks still to fetch and the new files they hold must fit beside the installed version (the
  // unchanged files are links and take no room); else the whole package's own rules tell the player.
  void checkRoom() {
    std::int64_t newBytes = 0;
    for (const std::size_t i : extracted_) newBytes += map_.files[i].size;
    const auto& hook = downloadRunHooks().freeBytes;
    std::optional<std::uint64_t> free;
    if (hook) {
      free = hook(root_);
    } else {
      std::error_code ec;
      const auto space = fs::space(paths::fsPath(root_), ec);
      if (!ec) free = space.available;
    }
    // Packed blocks and the files unpacked from them lie on the disk together, so both are added:
    // 300 MiB of blocks and 700 MiB of new files need 1064 MiB.
    const std::int64_t needs = report_.bytesNeeded + newBytes + (64 << 20);  // and room for the logs and lists
    // When the free space could not be learned, the update goes on rather than falling back.
    if (free && *free < static_cast<std::uint64_t>(needs)) {
      throw Fallback{fmt::format("the update by blocks needs {} bytes free on the disk of {}, which has {}", needs,
                                 root_, *free)};
    }
  }

  // Keeps bytesNeeded in step with ranges_. The report is added to and not cleared here, so it has
  // to start at zero.
  void addRange(const MappedRange& range) {
    ranges_.push_back(CheckedRange{range.offset, range.size, range.sha256});
    report_.bytesNeeded += range.size;
  }

  // The ranges carry their offsets in the full archive and the file is given the full archive's
  // size, so the archiver's index still points at the right places. Needs archive_, which fetch()
  // sets first.
  RangeFetch job(std::vector<CheckedRange> ranges) const {
    RangeFetch fetch;
    fetch.url = cdnUri() + message_.ZipFileRes.OssKey;
    fetch.fileSize = map_.archiveSize;
    fetch.path = archive_;
    fetch.ranges = std::move(ranges);
    return fetch;
  }

  void fetch() {
    std::error_code ec;
    fs::create_directories(paths::fsPath(stage_), ec);
    if (ec) throw Fallback{"cannot make " + stage_ + ": " + ec.message()};
    archive_ = paths::joinPath(stage_, paths::baseName(message_.ZipFileRes.Path));
    clearBut(stage_, archive_);

    const auto& hooks = downloadRunHooks();
    beginDownloadRun();
    if (hooks.startDownloadWindow) hooks.startDownloadWindow(report_.bytesNeeded);
    if (hooks.postInstallStart) hooks.postInstallStart();
    auto fetched = fetchRanges(job(ranges_));
    // Posted before the error is thrown, so a failed fetch is reported too.
    if (hooks.postDownloadResult) hooks.postDownloadResult(fetched.ok());
    if (!fetched) throw Fallback{"fetching the blocks failed: " + fetched.error()};
    report_.bytesFetched += fetched.value().bytesFetched;
    LOG_INFO("blocks fetched: {} bytes, {} already in place", fetched.value().bytesFetched,
             fetched.value().bytesInPlace);
  }

  // The new game folder in the update's folder: new and changed files from the archive, the rest
  // linked to the installed files (no second copy of the game on disk).
  void build() {
    const UnpackSteps& steps = unpackSteps();
    unpackProgress().begin();
    if (steps.StartVerifyWindow) steps.StartVerifyWindow();
    const std::string newGame = paths::joinPath(stage_, kGameFolder);
    // A leftover folder has to go first: create_hard_link fails on a name that already exists.
    if (const auto there = paths::PathExists(newGame); there.ok() && there.value()) {
      if (auto removed = removeTree(newGame); !removed) throw Fallback{removed.error()};
    }
    std::vector<std::string> entries;
    for (const std::size_t i : extracted_) entries.push_back(paths::cleanPath(map_.files[i].path));
    const auto start = std::chrono::system_clock::now();
    // Extraction goes into the archive's own folder, which is the stage, and comes before the
    // linking, so the archiver does not write over a file shared with the installed version. With
    // an empty list no archiver is started and the call succeeds.
    auto unpacked = UnzipFiles(program_, archive_, entries);
    if (steps.PostDecompressMessage) steps.PostDecompressMessage(start, unpacked.ok());
    if (!unpacked) throw Fallback{"extracting the changed files failed: " + unpacked.error()};

    std::error_code ec;
    for (const std::size_t i : linked_) {
      const std::string key = paths::cleanPath(map_.files[i].path);
      const fs::path to = paths::fsPath(paths::joinPath(stage_, key));
      fs::create_directories(to.parent_path(), ec);
      // This call overwrites the error from create_directories, but a parent folder that could not
      // be made causes the link to fail too.
      fs::create_hard_link(paths::fsPath(paths::joinPath(root_, key)), to, ec);
      // A file system without hard links (FAT) would need a second copy of the game.
      if (ec) throw Fallback{fmt::format("cannot link {} into the new game folder: {}", key, ec.message())};
    }
    for (const std::size_t i : empty_) {
      const fs::path to = paths::fsPath(paths::joinPath(stage_, paths::cleanPath(map_.files[i].path)));
      fs::create_directories(to.parent_path(), ec);
      // The unnamed stream creates a file of zero length and closes it at the end of the
      // statement.
      std::ofstream(to, std::ios::binary | std::ios::trunc);
    }
  }

  // The whole check of the new folder against the archive's own listing; a file found wrong is
  // extracted again once its block is here.
  void check() {
    if (auto listed = Use7zipCalculateHashValues(program_, archive_, message_.TargetVersion); !listed) {
      throw Fallback{"listing the archive failed: " + listed.error()};
    }
    unpackProgress().startChecking();
    // Handed to verifyUnzippedFiles for the files it wants extracted again. A linked file's block
    // was not fetched earlier, so it has to be brought into the archive before the archiver can
    // read it.
    const auto fetchBlocksOf = [&](const std::vector<std::string>& entries) {
      std::set<std::int64_t> blocks;
      for (const auto& entry : entries) {
        const auto found = byPath_.find(paths::cleanPath(entry));
        // A name the map does not know has no block to fetch and is left alone.
        if (found == byPath_.end()) continue;
        const MappedFile& file = map_.files[found->second];
        if (file.block >= 0) blocks.insert(file.block);
        // A linked file is the installed version's too: the repair writes a file of its own.
        std::error_code ec;
        fs::remove(paths::fsPath(paths::joinPath(stage_, found->first)), ec);
      }
      std::vector<CheckedRange> ranges;
      for (const std::int64_t block : blocks) {
        const MappedRange& range = map_.blocks[static_cast<std::size_t>(block)];
        ranges.push_back(CheckedRange{range.offset, range.size, range.sha256});
      }
      if (ranges.empty()) return;
      LOG_INFO("{} blocks fetched for {} files to extract again", ranges.size(), entries.size());
      auto fetched = fetchRanges(job(std::move(ranges)));
      // The callback returns nothing, so a failure is just logged; the result of
      // verifyUnzippedFiles decides whether the update goes on.
      if (!fetched) {
        LOG_ERROR("fetching blocks to repair failed: {}", fetched.error());
      } else {
        report_.bytesFetched += fetched.value().bytesFetched;
      }
    };
    std::vector<WrongFile> wrong;
    auto checked = verifyUnzippedFiles(program_, archive_, message_.TargetVersion, unpackSteps().PostVerifyMessage,
                                       &wrong, nullptr, fetchBlocksOf);
    if (!checked) throw Fallback{"the new game folder failed its check: " + checked.error()};
  }

  // The new folder replaces the installed one; the installed one is parked (A/B) or goes with the
  // update's folder. Nothing before this changed the installed version.
  std::jthread commit() {
    const UnpackSteps& steps = unpackSteps();
    const std::string gameDir = paths::joinPath(root_, kGameFolder);
    const auto parked = message_.PtrCacheVersion.empty() || !steps.configPresent()
                            ? platform::Result<std::string>(platform::Error{"nothing to park"})
                            : InsideInstallRoot(root_, message_.PtrCacheVersion);
    // The installed folder must leave its name before the new one can take it. When it is not
    // parked it lands in the stage and is deleted with it; files linked into the new folder
    // survive, since deleting one hard link leaves the data under its other name.
    steps.RenameFileDir(gameDir, parked ? parked.value() : paths::joinPath(stage_, "WindowsNoEditor.old"));
    steps.RenameFileDir(paths::joinPath(stage_, kGameFolder), gameDir);
    const std::string version = message_.TargetVersion;
    const std::string listed = crcListPath(archive_, version);
    // From here on the new version is in place, so errors are logged and no longer lead to the
    // whole package.
    if (auto moved = platform::replaceFile(listed, crcListPath(paths::joinPath(root_, message_.ZipFileRes.Path), version));
        !moved) {
      LOG_ERROR("the listing of {} stays in {}: {}", version, stage_, moved.error());
    }
    // An empty path means the version's name would lead outside the root; no map is kept then.
    if (auto kept = keptBlockMapPath(root_, version); !kept.empty()) {
      if (auto written = writeWholeFile(kept, mapText_); !written) LOG_ERROR("{}", written.error());
    }
    if (!steps.createVersionFlag(root_, version)) {
      LOG_ERROR("version {} could not be recorded after its update by blocks", version);
    }
    LOG_INFO("update by blocks to {} finished: {} bytes fetched", version, report_.bytesFetched);
    // The path is copied into the thread because this object is gone once UpdateByBlocks returns,
    // while the deletion may still be running.
    return std::jthread([stage = stage_] { (void)removeTree(stage); });
  }

  const JudgeUpdateMessage& message_;
  BlockUpdateReport& report_;
  // Must stay declared before stage_, whose initialiser reads it.
  const std::string root_;
  const std::string stage_;
  const std::string program_;
  std::string mapText_;
  BlockMap map_;
  std::string archive_;
  std::vector<CheckedRange> ranges_;
  // Indexes into map_.files, which therefore must not change after choose().
  std::vector<std::size_t> extracted_, linked_, empty_;
  // Cleaned path to index in map_.files; for a path listed twice the first entry stays.
  std::unordered_map<std::string, std::size_t> byPath_;
};

}  // namespace

// Only the listed SHA-1 is lowered, so the map's own must already be in lower case to match.
bool mapNamesArchive(const BlockMap& map, const resource& archive) {
  return map.archiveSize == archive.FileSize && map.archiveSha1 == lower(archive.Sha1);
}

std::string blockUpdateDir(const std::string& root) { return paths::joinPath(root, ".update"); }

// Version 1.2.0 gives 1.2.0.blockmap directly in the root. An empty result means the name was
// refused, and callers must test for it before writing.
std::string keptBlockMapPath(const std::string& root, const std::string& version) {
  auto inside = InsideInstallRoot(root, version + ".blockmap");
  return inside ? inside.value() : std::string();
}

// On false, `removal` is left as it was and the report holds what was counted up to that point.
// Exceptions other than Fallback pass through to the caller.
bool UpdateByBlocks(const JudgeUpdateMessage& message, std::jthread& removal, BlockUpdateReport* report) {
  BlockUpdateReport local;
  BlockUpdate update(message, report ? *report : local);
  try {
    removal = update.run();
    return true;
  } catch (const Fallback& fallback) {
    LOG_INFO("the whole package is downloaded instead of blocks: {}", fallback.why);
    return false;
  }
}

void dropBlockUpdate(const std::string& root) {
  const std::string dir = blockUpdateDir(root);
  const auto exists = paths::PathExists(dir);
  // Nothing is deleted when the folder is absent or its presence cannot be determined.
  if (!exists.ok() || !exists.value()) return;
  if (auto removed = removeTree(dir); !removed) LOG_ERROR("the update's folder stays: {}", removed.error());
}

bool keepBlockMap(const JudgeUpdateMessage& message) {
  if (message.BlockMapRes.Path.empty()) return false;
  const std::string kept = keptBlockMapPath(message.DestRootPath, message.TargetVersion);
  if (kept.empty()) return false;
  try {
    const std::string text = fetchBlockMapText(message.BlockMapRes);
    (void)decodeFor(text, message.ZipFileRes);
    // The text is decoded beforehand merely to prove that it is readable and belongs to the listed
    // archive; what gets stored is the text exactly as fetched.
    if (auto written = writeWholeFile(kept, text); !written) throw Fallback{written.error()};
    return true;
  } catch (const Fallback& failure) {
    LOG_INFO("the block map is not kept: {}", failure.why);
    return false;
  }
}

}  // namespace launcher
