// A resume file "<file>.tmp" with arbitrary contents, read by PreInitTask. The first byte picks
// the download's size S (around the 10 MiB segment boundaries), the second shifts where the
// rest of the input lands against the header offset H = S + A (the bytes before it are a hole
// of zeros), so headers that are cut short, misplaced or absent are all reached without
// writing S bytes.
// Whatever is read, no tag may claim more bytes than its part has.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "download/multi_thread_file_downloader.h"
#include "fuzz_support.h"

namespace {

using launcher::kPartSize;

constexpr std::array<std::int64_t, 16> kSizes = {
    0,         1,         15,         16,         17,        4096,           kPartSize - 1,      kPartSize,
    kPartSize + 1, kPartSize + 15, 2 * kPartSize, 2 * kPartSize + 7, 3 * kPartSize - 1, 5 * kPartSize + 4096,
    1 << 20,   100};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t fileSize = kSizes[data[0] % kSizes.size()];
  const std::int64_t align = launcher::alignOffSetFor(fileSize);
  const std::int64_t at = std::max<std::int64_t>(0, fileSize + align + static_cast<std::int8_t>(data[1]));

  const auto path = fuzz::scratchDir() / "game.zip.tmp";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    if (!out.flush()) std::abort();
  }

  const auto tags = launcher::PreInitTask(fileSize, align, path.string());
  if (static_cast<std::int64_t>(tags.size()) != launcher::progressTagCount(fileSize)) std::abort();
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::int64_t partLength = std::min(kPartSize, fileSize - static_cast<std::int64_t>(i) * kPartSize);
    if (static_cast<std::int64_t>(tags[i]) > partLength) std::abort();
  }
  return 0;
}
