// An update that fetches only what changed: with the block map the maker publishes beside the
// package archive, only the archive's header and the blocks of new or changed files are fetched (by
// range, into a sparse copy of the archive), 7-Zip extracts just those files, unchanged files are
// linked in from the installed version, and the new game folder replaces the old one only once it
// passed the whole check. The whole-package download is the fallback for anything else.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "install/check_editor.h"
#include "unpack/block_map.h"

namespace launcher {

// Above this share of the archive's bytes the blocks are not worth fetching one by one: the whole
// package is downloaded instead.
inline constexpr double kBlockShareLimit = 0.8;

// The folder below the install root where an update by blocks keeps its copy of the archive and builds
// the new game folder.
std::string blockUpdateDir(const std::string& root);

// Where a version's block map is kept once that version is installed (for the repair at start).
std::string keptBlockMapPath(const std::string& root, const std::string& version);

// Whether `map` describes exactly the archive the resource list names (its size and SHA-1).
bool mapNamesArchive(const BlockMap& map, const resource& archive);

// What an update by blocks did, for the log and the benchmarks.
struct BlockUpdateReport {
  std::int64_t bytesNeeded = 0;      // header and blocks of the new and changed files
  std::int64_t bytesFetched = 0;     // fetched by this run (a block fetched again included)
  std::size_t filesExtracted = 0;    // new and changed files
  std::size_t filesLinked = 0;       // unchanged files taken from the installed version
  std::size_t filesRemoved = 0;      // files of the installed version the new one no longer lists
};

// Updates the version installed at `message.DestRootPath` to `message.TargetVersion` by blocks. True
// when the new version is in place, checked and recorded (`removal` then holds the removal of the
// update's folder, still going: joined before the process ends, or waited for when dropped); false,
// with the reason in the log, when the whole package must be downloaded instead. The installed version
// is left as it was until the new game folder has passed its check.
bool UpdateByBlocks(const JudgeUpdateMessage& message, std::jthread& removal, BlockUpdateReport* report = nullptr);

// Removes what an update by blocks left below `root` (before the whole package is downloaded).
void dropBlockUpdate(const std::string& root);

// Fetches the block map `message` lists, checks its SHA-1 and keeps it for the installed target
// version (after a whole-package install, so that the repair at start has it). False when none is
// listed or it cannot be fetched (logged).
bool keepBlockMap(const JudgeUpdateMessage& message);

}  // namespace launcher
