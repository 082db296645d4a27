// The 7z layout parser over an archive's first 32 bytes (the signature header) followed by its header,
// as the input gives them, and again with the signature header made to name that header with the
// right CRCs (else nearly every mutation stops at a CRC check). A layout it accepts must be consistent:
// blocks in order between the signature header and the header, every file's block one of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "unpack/seven_zip_layout.h"

namespace {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void check(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> header, std::int64_t fileSize) {
  const auto result = launcher::parseArchiveLayout(signature, header, fileSize);
  if (!result.ok()) return;
  const auto& layout = result.value();
  if (layout.signatureHeader != launcher::ArchiveRange{0, 32}) std::abort();
  if (layout.header.size != static_cast<std::int64_t>(header.size())) std::abort();
  if (layout.header.offset < 32 || layout.header.offset + layout.header.size > fileSize) std::abort();
  std::int64_t end = 32;
  for (const auto& block : layout.blocks) {
    if (block.packed.offset < end || block.packed.size < 0) std::abort();
    end = block.packed.offset + block.packed.size;
  }
  if (end > layout.header.offset) std::abort();
  for (const auto& entry : layout.entries) {
    if (entry.block && (*entry.block >= layout.blocks.size() || entry.directory)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) {
    check({data, size}, {}, 1 << 20);
    return 0;
  }
  const std::span<const std::uint8_t> header(data + 32, size - 32);
  std::vector<std::uint8_t> signature(data, data + 32);
  // As given, in a file just long enough for the offset the signature header names (when it is small).
  std::uint64_t offset = 0;
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | signature[12 + i];
  offset = std::min<std::uint64_t>(offset, std::uint64_t{1} << 40);
  const auto fileSize = static_cast<std::int64_t>(32 + offset + header.size());
  check(signature, header, fileSize);
  // Sealed: the size and both CRCs right, so the header's structure is what gets tested.
  put(signature, 12, offset, 8);
  put(signature, 20, header.size(), 8);
  put(signature, 28, crc32(header), 4);
  put(signature, 8, crc32(std::span(signature).subspan(12)), 4);
  check(signature, header, fileSize);
  return 0;
}
