// Where a 7z archive keeps each of its packed blocks and which block holds each file, read from the
// archive's uncompressed header without unpacking anything: what the block map beside a package
// archive is made from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace launcher {

// Byte range in the archive file.
struct ArchiveRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  bool operator==(const ArchiveRange&) const = default;
};

// One 7z folder ("block"): the bytes of all its packed streams, which are contiguous in the archive.
struct ArchiveBlock {
  ArchiveRange packed;
  std::uint64_t unpackedSize = 0;
};

struct ArchiveEntry {
  std::string path;                  // UTF-8 (converted from the stored UTF-16LE name), separators as stored
  std::uint64_t size = 0;            // unpacked size
  std::optional<std::uint32_t> crc;  // the CRC-32 the archive holds, when it has one
  bool directory = false;            // from the attributes (FILE_ATTRIBUTE_DIRECTORY 0x10) or an empty-stream non-file
  std::optional<std::size_t> block;  // index into blocks; none for an entry without a stream (directory, empty file)
};

struct ArchiveLayout {
  ArchiveRange signatureHeader;       // always {0, 32}
  ArchiveRange header;                // {32 + NextHeaderOffset, NextHeaderSize}
  std::vector<ArchiveBlock> blocks;   // in archive order
  std::vector<ArchiveEntry> entries;  // in archive order
};

// Pure parser (the fuzz target's entry): `signature` is the archive's first 32 bytes, `header` the bytes
// at the range the signature names, `fileSize` the archive's size. Checks the signature bytes, both CRCs
// (start header CRC over bytes 12..31, next-header CRC over the header), that every range lies inside
// the file, that pack streams lie between the signature header and the header, that no count or size
// overflows, and that the numbers of substreams and entries agree. A compressed or encrypted header
// (what 7z archives get unless packed with -mhc=off) is refused with an error saying so. Never crashes,
// and allocates no more than the header's bytes can describe.
platform::Result<ArchiveLayout> parseArchiveLayout(std::span<const std::uint8_t> signature,
                                                   std::span<const std::uint8_t> header, std::int64_t fileSize);

// Reads the 32-byte signature header and the header of the archive at `path` (UTF-8) and parses them.
platform::Result<ArchiveLayout> readArchiveLayout(const std::string& path);

}  // namespace launcher
