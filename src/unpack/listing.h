// Reading the archiver's technical listing ("l -slt") into the CRC table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unpack/path_table.h"

namespace launcher {

// The text cut at every "\n"; each line keeps a carriage return before it. The lines are views
// into `text` (a listing of 100,000 files has a million lines).
std::vector<std::string_view> splitListingLines(std::string_view text);

// Entry path (as the listing gives it) to CRC-32, read entry by entry: the blocks of
// "Key = Value" lines after the "----------" line, separated by empty lines. Folders
// are left out; a file without a CRC counts as CRC 0 when its size is 0 and is left
// out otherwise. A later entry with the same path replaces an earlier one.
CrcTable GetFilesHashValueMap(const std::vector<std::string_view>& lines);

// The same table, read from the listing as it arrives (cut anywhere), so that the text need not be
// held: a listing of 100,000 files is 20 MB in a million lines. It keeps only the lines outside the
// entries' blocks, where the archiver tells what went wrong.
class ListingReader {
 public:
  void feed(std::string_view bytes);
  // One whole line, without its "\n".
  void line(std::string_view text);
  // After the last bytes: the table, sorted (an unfinished last line counts as a line).
  CrcTable finish();
  // The lines before the entries, and any later one that is not part of an entry, each with its "\n".
  const std::string& keptText() const { return kept_; }

 private:
  void endEntry();

  std::string partial_;
  bool inEntries_ = false;
  std::string type_;
  std::optional<std::string> path_, crc_, size_;
  bool folder_ = false;
  CrcTable table_;
  std::string kept_;
};

}  // namespace launcher
