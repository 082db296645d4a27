/*
 * Writes a block map as compact JSON, optionally in gzip form, and reads either form back with
 * checks. Reading starts in decodeBlockMap, which hands the bytes to decodeChecked; that unpacks
 * gzip if need be, parses the JSON and fills a BlockMap field by field. The small helpers throw a
 * Failure naming the place in the document, and decodeBlockMap turns it into an Error. The order
 * of the steps matters: the archive size is read first because the ranges are measured against it,
 * and the blocks come before the files because files refer to them by index.
 */
#include "unpack/block_map.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>


namespace launcher {
namespace {

using Json = nlohmann::json;

// The largest archive a map may describe (as the downloader's ceiling).
constexpr std::int64_t kMaxArchiveSize = std::int64_t{1} << 40;

// The elements are told apart by position alone, so their order must stay the one rangeOf reads:
// offset, size, digest.
nlohmann::ordered_json rangeJson(const MappedRange& range) { return nlohmann::ordered_json::array({range.offset, range.size, range.sha256}); }

// Thrown within the decoding and caught in decodeBlockMap. It does not derive from std::exception,
// so a handler for that type would not stop it.
struct Failure {
  std::string text;
};

// The parser stores a number without a minus sign as unsigned, hence the first test, made before
// any cast to a signed type. A number written as 5.0 is a float to the parser and is refused.
std::int64_t wholeNumber(const Json& j, std::int64_t max, const std::string& where) {
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)) {
    return static_cast<std::int64_t>(j.get<std::uint64_t>());
  }
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0 && j.get<std::int64_t>() <= max) return j.get<std::int64_t>();
  throw Failure{where + ": not a whole number from 0 to " + std::to_string(max)};
}

bool isHexDigest(const std::string& text, std::size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Checked here because get() on another type would throw a library exception that does not say
// which field was wrong.
std::string text(const Json& j, const std::string& where) {
  if (!j.is_string()) throw Failure{where + ": not a text"};
  return j.get<std::string>();
}

MappedRange rangeOf(const Json& j, std::int64_t archiveSize, const std::string& where) {
  if (!j.is_array() || j.size() != 3) throw Failure{where + ": not [offset, size, sha256]"};
  MappedRange range;
  range.offset = wholeNumber(j[0], archiveSize, where + " offset");
  range.size = wholeNumber(j[1], archiveSize, where + " size");
  range.sha256 = text(j[2], where + " sha256");
  // Offset and size are each at most the archive's size, itself at most 2^40, so their sum cannot
  // overflow. In an archive of 100 bytes, offset 90 with size 10 ends at 100 and passes; size 11
  // ends at 101 and is refused.
  if (range.size == 0 || range.offset + range.size > archiveSize) throw Failure{where + ": outside the archive"};
  if (!isHexDigest(range.sha256, 64)) throw Failure{where + ": sha256 is not 64 lower-case hex digits"};
  return range;
}

// A path the map may name: relative, '/' between non-empty elements, none of them "." or "..", and none
// that a file system would read as another name than its text (a NUL ends it for the C library; Windows
// drops a trailing period or space) or that holds a drive or stream separator.
std::string pathProblem(std::string_view path) {
  if (path.empty()) return "empty path";
  std::size_t start = 0;
  // The comparison is <= so that a trailing '/' is noticed: for "a/" the second round starts at 2,
  // equal to the size, and finds an empty element. For "ab" the start becomes 3 and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (element.empty()) return "empty element (absolute path or doubled '/')";
    if (element == "." || element == "..") return "\".\" or \"..\" element";
    if (element.back() == '.' || element.back() == ' ') return "element ending in a period or space";
    for (const char c : element) {
      // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
      // signed and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == ':') return "control character, '\\' or ':'";
    }
    start = end + 1;
  }
  return {};
}

// More than any map of a real game unpacks to; a bound for a hostile stream.
constexpr std::size_t kMaxMapText = std::size_t{256} << 20;

// Tests the two bytes that open a gzip stream. No JSON text can begin with 0x1f, so plain text is
// not mistaken for a packed map.
bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string gunzip(std::string_view packed) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib expect the gzip header and trailer, so it also
  // checks the trailer's CRC and length.
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw Failure{"cannot unpack: zlib refused to start"};
  std::string text;
  std::string buffer(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - z.avail_out);
    // Checked after each piece of at most 64 KiB, so the text passes the bound by no more than one
    // piece. The code set here just ends the loop, and replaces even a Z_STREAM_END.
    if (text.size() > kMaxMapText) rc = Z_MEM_ERROR;
    // A full output buffer may mean that more output is waiting inside zlib, so running out of
    // input counts as an early end just when the buffer has room left.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;  // the stream stops short
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  // Must come before the throw, since z_stream has no destructor to release zlib's memory.
  inflateEnd(&z);
  if (!whole) throw Failure{"the packed map is cut short, spoilt, followed by other bytes or too large"};
  return text;
}

// Packs the text in one deflate call; an empty string means that zlib failed.
std::string gzip(std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound needs the initialised stream, as the bound depends on its settings. With this
  // much room a single Z_FINISH call can complete the stream.
  std::string packed(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int rc = deflate(&z, Z_FINISH);
  packed.resize(packed.size() - z.avail_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? packed : std::string();
}

BlockMap decodeChecked(std::string_view input) {
  if (isGzip(input)) {
    const std::string text = gunzip(input);
    // Ends the recursion after one unpacking, so nested streams cannot multiply the size or the
    // depth.
    if (isGzip(text)) throw Failure{"a packed map inside a packed map"};
    return decodeChecked(text);
  }
  // The last argument turns parse exceptions off; malformed text comes back as a discarded value
  // instead.
  const Json j = Json::parse(input, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw Failure{"not a JSON object"};
  // contains() has to come first: operator[] on a const object must not be given a key that is
  // absent.
  if (!j.contains("format") || !j["format"].is_string() || j["format"].get<std::string>() != kBlockMapFormat) {
    throw Failure{"format is not " + std::string(kBlockMapFormat)};
  }
  if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<std::int64_t>() != kBlockMapVersion) {
    throw Failure{"version is not " + std::to_string(kBlockMapVersion)};
  }
  // Once these are known to exist, the lookups by key further down are valid.
  for (const char* key : {"archive", "header", "blocks", "files"}) {
    if (!j.contains(key)) throw Failure{std::string(key) + " missing"};
  }
  BlockMap map;
  const Json& archive = j["archive"];
  if (!archive.is_object() || !archive.contains("size") || !archive.contains("sha1")) {
    throw Failure{"archive: not {size, sha1}"};
  }
  map.archiveSize = wholeNumber(archive["size"], kMaxArchiveSize, "archive size");
  map.archiveSha1 = text(archive["sha1"], "archive sha1");
  if (!isHexDigest(map.archiveSha1, 40)) throw Failure{"archive sha1 is not 40 lower-case hex digits"};

  // Reads map.archiveSize through the capture, so it must run after that field is set.
  const auto ranges = [&](const char* key, std::vector<MappedRange>& out) {
    const Json& list = j[key];
    if (!list.is_array()) throw Failure{std::string(key) + ": not a list"};
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      out.push_back(rangeOf(list[i], map.archiveSize, fmt::format("{}[{}]", key, i)));
    }
  };
  ranges("header", map.header);
  ranges("blocks", map.blocks);
  if (map.header.empty()) throw Failure{"header: no range"};

  // No byte belongs to two ranges: a block that overlapped the header or another block would let a
  // fetched range stand for bytes another digest covers.
  std::vector<MappedRange> all = map.header;
  all.insert(all.end(), map.blocks.begin(), map.blocks.end());
  // The sort works on a copy, because the files' indexes depend on the order of map.blocks. Once
  // sorted, comparing neighbours is enough, as no range is empty. A range at 0 of size 100 may
  // touch one at 100; with size 101 it overlaps.
  std::sort(all.begin(), all.end(), [](const MappedRange& a, const MappedRange& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i - 1].offset + all[i - 1].size > all[i].offset) {
      throw Failure{fmt::format("ranges at {} and {} overlap", all[i - 1].offset, all[i].offset)};
    }
  }

  const Json& files = j["files"];
  if (!files.is_array()) throw Failure{"files: not a list"};
  map.files.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string where = fmt::format("files[{}]", i);
    const Json& f = files[i];
    if (!f.is_array() || f.size() != 4) throw Failure{where + ": not [path, size, crc32, block]"};
    MappedFile file;
    file.path = text(f[0], where + " path");
    if (const std::string why = pathProblem(file.path); !why.empty()) {
      throw Failure{fmt::format("{}: path \"{}\" refused: {}", where, file.path, why)};
    }
    file.size = wholeNumber(f[1], kMaxArchiveSize, where + " size");
    // The upper limit is the largest 32-bit value, so the cast loses nothing.
    file.crc32 = static_cast<std::uint32_t>(wholeNumber(f[2], 0xffffffff, where + " crc32"));
    // Tested apart because wholeNumber refuses negative numbers.
    if (f[3].is_number_integer() && f[3].get<std::int64_t>() == -1) {
      file.block = -1;
    } else {
      file.block = wholeNumber(f[3], static_cast<std::int64_t>(map.blocks.size()) - 1, where + " block");
    }
    // Size 0 with block -1 passes; size 12 with block -1, or size 0 with block 3, is refused.
    if ((file.block < 0) != (file.size == 0)) throw Failure{where + ": a file has a block exactly when it has content"};
    map.files.push_back(std::move(file));
  }
  // These views point into the paths of map.files, which must not change until the duplicates are
  // looked for. Sorting puts equal paths side by side for adjacent_find.
  std::vector<std::string_view> names;
  names.reserve(map.files.size());
  for (const auto& file : map.files) names.push_back(file.path);
  std::sort(names.begin(), names.end());
  if (const auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end()) {
    throw Failure{fmt::format("path \"{}\" listed twice", *twice)};
  }
  return map;
}

}  // namespace

// Uses ordered_json so that the keys stay in the order they are set and equal maps give equal
// text. Nothing is checked here; the key names and element orders must match what decodeChecked
// reads.
std::string encodeBlockMap(const BlockMap& map) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["format"] = std::string(kBlockMapFormat);
  j["version"] = kBlockMapVersion;
  j["archive"] = nlohmann::ordered_json{{"size", map.archiveSize}, {"sha1", map.archiveSha1}};
  nlohmann::ordered_json header = nlohmann::ordered_json::array();
  for (const auto& range : map.header) header.push_back(rangeJson(range));
  nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
  for (const auto& range : map.blocks) blocks.push_back(rangeJson(range));
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& file : map.files) files.push_back(nlohmann::ordered_json::array({file.path, file.size, file.crc32, file.block}));
  j["header"] = std::move(header);
  j["blocks"] = std::move(blocks);
  j["files"] = std::move(files);
  // With its default settings dump throws when a string, such as a path, is not valid UTF-8.
  return j.dump();
}

// Gives an empty string when the packing fails, so a caller can tell that from a map.
std::string packBlockMap(const BlockMap& map) { return gzip(encodeBlockMap(map)); }

// Failures of the checks and of the JSON library come back as an Error; other exceptions, such as
// std::bad_alloc, pass through to the caller.
platform::Result<BlockMap> decodeBlockMap(std::string_view text) {
  try {
    return decodeChecked(text);
  } catch (const Failure& failure) {
    return platform::Error{"block map: " + failure.text};
  } catch (const Json::exception& e) {
    return platform::Error{std::string("block map: ") + e.what()};
  }
}

}  // namespace launcher
