// How a maker packs a game folder into a version's package archive, and the block map published
// beside it. Shared by the maker's `publish` program and the service stand-in, so that every test,
// the demo and the benchmarks exercise what a maker ships.
#pragma once

#include <string>

#include "platform/result.h"
#include "unpack/block_map.h"
#include "unpack/seven_zip_layout.h"

namespace launcher {

struct PublishOptions {
  std::string sevenZip;  // the archiver (7zz); empty: looked for in the usual places
  int level = 5;         // -mx
  // The solid blocks' limits (7-Zip's -ms= value: "off", "1m", "16f1m", ...). Small independent blocks
  // are what lets an update fetch only the files that changed; "on" packs one solid archive. At most 16
  // files and 1 MiB a block: a changed small file then drags few neighbours along (docs/block_map.md).
  std::string solidBlock = "16f1m";
  bool blockMap = true;  // false: the old way, one solid archive and no map
  // The archive's header packed (7-Zip's default): every update and repair fetches the header, which
  // names every file (4.5 MB unpacked for 27,000 files, a tenth of that packed). Its layout then comes
  // from the archiver's listing; unpacked, from the header itself.
  bool packedHeader = true;
};

struct PublishedPackage {
  std::string archiveSha1;
  std::int64_t archiveSize = 0;
  BlockMap map;  // empty when none was asked for
};

// Packs the contents of `folder` (its entries at the archive's root) into a new `archive`; with a
// block map asked for, writes it to `mapPath`. Any archive or map already there is replaced.
platform::Result<PublishedPackage> publishPackage(const std::string& folder, const std::string& archive,
                                                  const std::string& mapPath, const PublishOptions& options);

// The block map of `archive`: its layout read from its unpacked header, or for a packed header
// (`sevenZip` given) from the archiver's technical listing.
platform::Result<BlockMap> blockMapOf(const std::string& archive, const std::string& sevenZip = "");

// The layout of `archive` as the archiver's technical listing (`l -slt`) gives it: each block's packed
// size at its first file, the blocks one after the other from byte 32, the header after them. Checked
// against the archive's start header and size.
platform::Result<ArchiveLayout> layoutFromListing(const std::string& sevenZip, const std::string& archive);

}  // namespace launcher
