// The archiver's technical listing ("l -slt") as text, cut into lines and read into the
// path -> CRC table, and read again as it would arrive, in pieces: the same table, and no kept
// line longer than the input. Only the text parser: how the archiver's bytes become text is not here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"
#include "unpack/listing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = launcher::GetFilesHashValueMap(launcher::splitListingLines(text));
  // The first byte chooses the size of the pieces.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
  launcher::ListingReader reader;
  for (std::size_t at = 0; at < size; at += piece) reader.feed(text.substr(at, piece));
  if (reader.finish().toMap() != whole.toMap()) std::abort();
  if (reader.keptText().size() > size + 1) std::abort();
  return 0;
}
