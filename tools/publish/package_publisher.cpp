/*
 * Runs 7-Zip over a folder, then works out where each block of the new archive lies and hashes
 * those byte ranges into a block map. publishPackage drives it: it packs, has blockMapOf build the
 * map, and writes that map out. blockMapOf takes the layout either from the archive's own header
 * or, through layoutFromListing, from the archiver's listing, then reads the archive itself for
 * the hashes. The archive must therefore be complete before the map is begun and stay unchanged
 * until it is done. Failures come back as error results with a text.
 */
#include "package_publisher.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <system_error>

#include "common/hash.h"
#include "common/paths.h"
#include "download/multi_thread_file_downloader.h"
#include "platform/positioned_file.h"
#include "unpack/seven_zip.h"
#include "unpack/seven_zip_layout.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

// A given program is taken without a check. Otherwise the first existing path wins, and the bare
// name is left to be resolved when the program is started. The error code form of exists keeps an
// unreadable path from throwing.
std::string findSevenZip(const std::string& given) {
  if (!given.empty()) return given;
  for (const char* candidate : {"/usr/bin/7zz", "/usr/bin/7z", "/usr/bin/7za"}) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return "7zz";
}

// Holds the whole range in memory while hashing. A short read is an error, since the hash would
// otherwise cover the zero bytes the buffer was filled with.
platform::Result<MappedRange> mappedRange(platform::PositionedFile& file, std::int64_t offset, std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  auto read = file.readAt(bytes.data(), bytes.size(), offset);
  if (!read) return platform::Error{read.error()};
  if (read.value() != bytes.size()) return platform::Error{fmt::format("range {}+{} lies past the archive's end", offset, size)};
  return MappedRange{offset, size, hash::sha256Hex(bytes)};
}

std::string slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

namespace {

// Reads eight bytes, lowest first, by starting at the highest: 2C 01 and six zeros give 0x012C,
// 300. The cast keeps bytes from 0x80 up from being sign-extended into the higher bits. The caller
// makes sure that at + 8 lies within the string.
std::uint64_t leNumber(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Accepts only digits from end to end: "12a", "-1", an empty text and a number too large for 64
// bits all give nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

platform::Result<ArchiveLayout> layoutFromListing(const std::string& sevenZip, const std::string& archive) {
  auto listed = runSevenZip(sevenZip, listArguments(archive));
  if (!listed) return platform::Error{"listing " + archive + ": " + listed.error()};
  const std::string& text = listed.value();
  const auto fail = [&](const std::string& why) { return platform::Error{"the listing of " + archive + ": " + why}; };

  // The archive's own lines come before "----------", one entry's lines after it, entries apart by a blank line.
  std::map<std::string, std::string> archiveKeys;
  std::vector<std::map<std::string, std::string>> entries;
  bool inEntries = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    // For a last line without a newline this goes one past the text, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "----------") {
      inEntries = true;
      continue;
    }
    // The first " = " divides the line, so a value may hold another: "Path = a = b.txt" gives "a =
    // b.txt". A line such as "CRC =" has no value and is kept as an empty one.
    const std::size_t equals = line.find(" = ");
    const bool bare = equals == std::string_view::npos && line.ends_with(" =");
    if (equals == std::string_view::npos && !bare) continue;
    const std::string key(line.substr(0, bare ? line.size() - 2 : equals));
    const std::string value(bare ? std::string_view() : line.substr(equals + 3));
    if (!inEntries) {
      archiveKeys[key] = value;
    } else {
      // Path opens a new entry, so it must come first among an entry's lines; blank lines were
      // already skipped above.
      if (key == "Path") entries.emplace_back();
      if (!entries.empty()) entries.back()[key] = value;
    }
  }
  const auto physical = wholeNumber(archiveKeys["Physical Size"]);
  const auto headers = wholeNumber(archiveKeys["Headers Size"]);
  // A missing Blocks line counts as no blocks, while a missing size is an error, because the
  // lookup gives an empty text.
  const auto blockCount = wholeNumber(archiveKeys.count("Blocks") ? archiveKeys["Blocks"] : "0");
  if (!physical || !headers || !blockCount) return fail("no Physical Size, Headers Size or Blocks");

  ArchiveLayout layout;
  layout.signatureHeader = {0, 32};
  std::vector<std::optional<std::uint64_t>> packed(*blockCount);
  for (auto& fields : entries) {
    ArchiveEntry entry;
    entry.path = fields["Path"];
    entry.directory = fields["Folder"] == "+" || fields["Attributes"].starts_with("D");
    const auto size = wholeNumber(fields["Size"]);
    if (!size) return fail("no size for " + entry.path);
    entry.size = *size;
    if (!fields["CRC"].empty()) {
      std::uint32_t crc = 0;
      const std::string& hex = fields["CRC"];
      const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), crc, 16);
      if (ec != std::errc() || end != hex.data() + hex.size()) return fail("a CRC that is no number: " + hex);
      entry.crc = crc;
    }
    if (!fields["Block"].empty()) {
      const auto block = wholeNumber(fields["Block"]);
      // This bound also guards the later indexing of packed and layout.blocks.
      if (!block || *block >= *blockCount) return fail("block " + fields["Block"] + " of " + entry.path);
      entry.block = static_cast<std::size_t>(*block);
      // The first file of a block carries the block's whole packed size, the others 0.
      const auto size = wholeNumber(fields["Packed Size"]);
      if (size && *size > 0) {
        if (packed[*entry.block]) return fail("two packed sizes for block " + fields["Block"]);
        packed[*entry.block] = *size;
      }
    }
    layout.entries.push_back(std::move(entry));
  }
  // Blocks follow the 32-byte start header without gaps, so the offsets are running sums: packed
  // sizes 500 and 300 put the blocks at 32 and 532 and leave the header to begin at 832.
  std::int64_t offset = 32;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (!packed[i]) return fail("no packed size for block " + std::to_string(i));
    layout.blocks.push_back(ArchiveBlock{{offset, static_cast<std::int64_t>(*packed[i])}, 0});
    offset += static_cast<std::int64_t>(*packed[i]);
  }
  for (const auto& entry : layout.entries) {
    if (entry.block) layout.blocks[*entry.block].unpackedSize += entry.size;
  }
  // Takes everything after the last block, so with a packed header it covers both the packed
  // header data and the short header that describes it.
  layout.header = {offset, static_cast<std::int64_t>(*physical) - offset};

  // The archive's start header says where its header lies: after every block, ending the file.
  std::ifstream in(paths::fsPath(archive), std::ios::binary);
  std::string start(32, '\0');
  in.read(start.data(), 32);
  std::error_code ec;
  const auto fileSize = fs::file_size(paths::fsPath(archive), ec);
  if (!in || ec || fileSize != *physical) return fail("the archive's size is not its listed Physical Size");
  // The offset at byte 12 counts from the end of the 32-byte start header, hence the 32 added
  // below.
  const std::uint64_t nextOffset = leNumber(start, 12), nextSize = leNumber(start, 20);
  // With blocks ending at 832 in a file of 1000 bytes, Headers Size must be 168 + 32 = 200. The
  // header named by the start header may begin later than 832, as it does when packed header data
  // lies before it, but not earlier.
  if (32 + nextOffset + nextSize != fileSize || 32 + nextOffset < static_cast<std::uint64_t>(offset) ||
      static_cast<std::uint64_t>(offset) + *headers != fileSize + 32) {  // its Headers Size counts the start header
    return fail("its blocks do not end where its header begins");
  }
  return layout;
}

platform::Result<BlockMap> blockMapOf(const std::string& archive, const std::string& sevenZip) {
  auto layout = sevenZip.empty() ? readArchiveLayout(archive) : layoutFromListing(sevenZip, archive);
  if (!layout) return platform::Error{layout.error()};
  auto opened = platform::PositionedFile::openRead(archive);
  if (!opened) return platform::Error{opened.error()};
  auto size = opened.value().size();
  if (!size) return platform::Error{size.error()};
  auto sha1 = sha1OfFile(archive);
  if (!sha1) return platform::Error{sha1.error()};

  BlockMap map;
  map.archiveSize = size.value();
  map.archiveSha1 = sha1.value();
  // The signature header goes first, so the header ranges stay in file order.
  for (const ArchiveRange& range : {layout.value().signatureHeader, layout.value().header}) {
    if (range.size == 0) continue;
    auto mapped = mappedRange(opened.value(), range.offset, range.size);
    if (!mapped) return platform::Error{mapped.error()};
    map.header.push_back(mapped.value());
  }
  for (const ArchiveBlock& block : layout.value().blocks) {
    auto mapped = mappedRange(opened.value(), block.packed.offset, block.packed.size);
    if (!mapped) return platform::Error{mapped.error()};
    map.blocks.push_back(mapped.value());
  }
  for (const ArchiveEntry& entry : layout.value().entries) {
    if (entry.directory) continue;
    MappedFile file;
    file.path = slashes(entry.path);
    file.size = static_cast<std::int64_t>(entry.size);
    file.crc32 = entry.crc.value_or(0);
    // A file without bytes needs no block and gets -1, even if the layout names one for it.
    file.block = entry.block && entry.size > 0 ? static_cast<std::int64_t>(*entry.block) : -1;
    map.files.push_back(std::move(file));
  }
  // What the launcher will read back: a map that its own decoder refuses is not published.
  auto checked = decodeBlockMap(encodeBlockMap(map));
  if (!checked) return platform::Error{checked.error()};
  return map;
}

platform::Result<PublishedPackage> publishPackage(const std::string& folder, const std::string& archive,
                                                  const std::string& mapPath, const PublishOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(paths::fsPath(folder), ec)) return platform::Error{"no folder " + folder};
  // 7-Zip's "a" command adds to an existing archive, so files since deleted from the folder would
  // live on in it. Removing the old map too means a failed run leaves none behind that describes
  // another archive. A file that is not there is no error here.
  fs::remove(paths::fsPath(archive), ec);
  if (!mapPath.empty()) fs::remove(paths::fsPath(mapPath), ec);

  std::vector<std::string> args{"a", "-t7z", fmt::format("-mx={}", options.level), "-bd", "-y", "-sccUTF-8"};
  if (options.blockMap) {
    // Small independent blocks; the header unpacked only when asked for (then the map is read from it).
    args.push_back("-ms=" + options.solidBlock);
    if (!options.packedHeader) args.push_back("-mhc=off");
  }
  // Ends the switches, so a path beginning with a dash is still read as a name.
  args.push_back("--");
  args.push_back(archive);
  // The folder's entries, dot files too (the archiver's own wildcard), at the archive's root.
  // An absolute folder: 7-Zip keeps a relative one's elements in the names.
  args.push_back(paths::joinPath(paths::absolutePath(folder), "*"));
  if (auto packed = runSevenZip(findSevenZip(options.sevenZip), args); !packed) {
    return platform::Error{"packing " + folder + " failed: " + packed.error()};
  }

  PublishedPackage published;
  if (options.blockMap) {
    // An empty program name makes blockMapOf read the header directly, which works only because
    // -mhc=off was passed under the same condition.
    auto map = blockMapOf(archive, options.packedHeader ? findSevenZip(options.sevenZip) : std::string());
    if (!map) return platform::Error{map.error()};
    published.map = std::move(map.value());
    published.archiveSha1 = published.map.archiveSha1;
    published.archiveSize = published.map.archiveSize;
    std::ofstream out(paths::fsPath(mapPath), std::ios::binary | std::ios::trunc);
    out << packBlockMap(published.map);
    // Closing flushes the last bytes, so a write that fails only then is still seen by the check
    // below.
    out.close();
    if (!out) return platform::Error{"cannot write " + mapPath};
  } else {
    auto sha1 = sha1OfFile(archive);
    if (!sha1) return platform::Error{sha1.error()};
    published.archiveSha1 = sha1.value();
    published.archiveSize = static_cast<std::int64_t>(fs::file_size(paths::fsPath(archive), ec));
  }
  return published;
}

}  // namespace launcher
