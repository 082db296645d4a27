// The archiver's extraction output ("x -bsp1 -bb1") as it arrives from the pipe: read by the progress
// reader, whose text then goes to the error-line search and the failure description, as
// runSevenZip and Decompress use them. The bytes are fed whole, one at a time and in pieces of a
// size taken from their length, since a pipe read may cut the output anywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "unpack/seven_zip.h"
#include "unpack/seven_zip_progress.h"

namespace {

struct Read {
  std::vector<int> percents;
  std::vector<std::string> items;
  std::string text;
  std::optional<int> last;
};

Read readInPieces(std::string_view output, std::size_t piece, bool hearItems = true) {
  Read read;
  launcher::SevenZipOutputReader reader(
      [&](int percent) { read.percents.push_back(percent); },
      hearItems ? std::function<void(std::string_view)>([&](std::string_view item) { read.items.emplace_back(item); })
                : std::function<void(std::string_view)>());
  for (std::size_t at = 0; at < output.size(); at += piece) reader.feed(output.substr(at, piece));
  read.text = reader.text();
  read.last = reader.percent();
  return read;
}

bool same(const Read& a, const Read& b) {
  return a.percents == b.percents && a.items == b.items && a.text == b.text && a.last == b.last;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const Read whole = readInPieces(output, output.size() + 1);

  // What the window shows is a percentage, each one reported once, and the last one is kept.
  for (std::size_t i = 0; i < whole.percents.size(); ++i) {
    if (whole.percents[i] < 0 || whole.percents[i] > 100) std::abort();
    if (i > 0 && whole.percents[i] == whole.percents[i - 1]) std::abort();
  }
  if (whole.last != (whole.percents.empty() ? std::optional<int>() : std::optional<int>(whole.percents.back()))) {
    std::abort();
  }
  // Redraws are followed, never kept: the error search reads the text as a terminal showed it.
  if (whole.text.find('\b') != std::string::npos) std::abort();
  if (whole.text.size() > output.size()) std::abort();

  // Each item line went to the listener, and only those: read unheard, the text holds them all.
  const Read unheard = readInPieces(output, output.size() + 1, false);
  std::size_t itemLines = 0;
  for (std::size_t at = 0; at < unheard.text.size();) {
    const std::size_t end = std::min(unheard.text.find('\n', at), unheard.text.size());
    if (end < unheard.text.size() && std::string_view(unheard.text).substr(at, end - at).starts_with("- ")) ++itemLines;
    at = end + 1;
  }
  if (whole.items.size() != itemLines || unheard.percents != whole.percents) std::abort();
  for (const auto& item : whole.items) {
    if (item.find('\n') != std::string::npos) std::abort();
  }

  if (!same(whole, readInPieces(output, 1))) std::abort();
  if (!same(whole, readInPieces(output, 2 + size % 13))) std::abort();

  const std::string errorLine = launcher::sevenZipErrorLine(whole.text);
  (void)launcher::describeFailure("exit status 2: " + errorLine);
  (void)launcher::describeFailure(errorLine);
  return 0;
}
