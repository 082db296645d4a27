// The block map's text, as the CDN serves it (after its SHA-1 matched the resource list: a maker's
// mistake or a hostile list still reaches the decoder). A map it accepts is written and read back the
// same, and holds nothing the update would trip on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "unpack/block_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto map = launcher::decodeBlockMap(text);
  if (!map) return 0;
  for (const auto& file : map.value().files) {
    if (file.block >= static_cast<std::int64_t>(map.value().blocks.size())) std::abort();
    if (file.path.find("..") != std::string::npos && (file.path == ".." || file.path.starts_with("../"))) std::abort();
  }
  for (const auto& range : map.value().blocks) {
    if (range.offset < 0 || range.size <= 0 || range.offset + range.size > map.value().archiveSize) std::abort();
  }
  auto again = launcher::decodeBlockMap(launcher::encodeBlockMap(map.value()));
  if (!again || !(again.value() == map.value())) std::abort();
  return 0;
}
