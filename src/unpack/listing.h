// Reading the archiver's technical listing ("l -slt") into the CRC table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

// The text cut at every "\n"; each line keeps a carriage return before it. The lines are views
// into `text` (a listing of 100,000 files has a million lines).
std::vector<std::string_view> splitListingLines(std::string_view text);

// Entry path (as the listing gives it) to CRC-32, read entry by entry: the blocks of
// "Key = Value" lines after the "----------" line, separated by empty lines. Folders
// are left out; a file without a CRC counts as CRC 0 when its size is 0 and is left
// out otherwise. A later entry with the same path replaces an earlier one.
std::map<std::string, std::uint32_t> GetFilesHashValueMap(const std::vector<std::string_view>& lines);

}  // namespace launcher
