// The archiver's technical listing ("l -slt") as text, cut into lines and read into the
// path -> CRC table. Only the text parser: how the archiver's bytes become text is not here.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "unpack/listing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)launcher::GetFilesHashValueMap(launcher::splitListingLines(text));
  return 0;
}
