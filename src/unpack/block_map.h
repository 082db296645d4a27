// The block map published beside a package archive: where each of the archive's independently
// packed blocks lies and what it must hash to, and which block holds each file. With it an update
// fetches by range only the blocks of files that changed. Format: docs/block_map.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace launcher {

inline constexpr std::string_view kBlockMapFormat = "launcher-block-map";
inline constexpr int kBlockMapVersion = 1;
// The resource list's `classification` of a block map.
inline constexpr std::string_view kBlockMapClassification = "blockmap";

// A byte range of the archive and the SHA-256 (lower-case hex) its bytes must have.
struct MappedRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string sha256;
  bool operator==(const MappedRange&) const = default;
};

struct MappedFile {
  std::string path;  // '/' between elements, as the archive lists it below its root
  std::int64_t size = 0;
  std::uint32_t crc32 = 0;
  std::int64_t block = -1;  // index into `blocks`; -1 for a file without content
  bool operator==(const MappedFile&) const = default;
};

struct BlockMap {
  std::int64_t archiveSize = 0;
  std::string archiveSha1;           // lower-case hex: the map speaks of exactly this archive
  std::vector<MappedRange> header;   // what the archiver reads to open the archive
  std::vector<MappedRange> blocks;   // in archive order
  std::vector<MappedFile> files;     // in archive order; folders are not listed
  bool operator==(const BlockMap&) const = default;
};

// The map's text (one JSON object, compact).
std::string encodeBlockMap(const BlockMap& map);

// The map as it is published: its text in gzip form. A map names every file of the game (2.7 MB of
// text for 27,000 files); packed it is a fifth of that, and every update fetches it.
std::string packBlockMap(const BlockMap& map);

// The map from its published form (gzip, unpacked to at most 256 MiB) or its plain text, checked: the format name and version, every range inside the archive and
// none overlapping another, digests of 64 hex digits, every file's block listed (its size 0 when it
// has none), paths relative without "..", empty elements, control characters or elements ending in a
// period or space (which Windows would drop). Any other text is an error naming what is wrong.
platform::Result<BlockMap> decodeBlockMap(std::string_view text);

}  // namespace launcher
