/*
 * Turns the two headers of a 7z archive into an ArchiveLayout, decoding no content: where the
 * headers and each block's packed bytes lie, and which block, size and CRC belong to each entry.
 * readArchiveLayout fetches the header bytes from a file and passes them to parseArchiveLayout,
 * which works on bytes alone. One Reader moves through the header from front to back, so the read
 * functions must run in the order the header stores its sections. The folders and substreams they
 * collect are then matched with the file list and added up into block ranges. Damage is thrown as
 * Failure and leaves the public functions as a platform::Error.
 */
#include "unpack/seven_zip_layout.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <utility>

#include "common/paths.h"

namespace launcher {
namespace {

// Not derived from std::exception, so only a handler that names it (or catches everything) stops
// it.
struct Failure {
  std::string text;
};

[[noreturn]] void fail(std::string text) { throw Failure{std::move(text)}; }

constexpr std::size_t kSignatureHeaderSize = 32;
constexpr std::array<std::uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Property ids of the header.
namespace id {
constexpr std::uint8_t kEnd = 0x00;
constexpr std::uint8_t kHeader = 0x01;
constexpr std::uint8_t kArchiveProperties = 0x02;
constexpr std::uint8_t kAdditionalStreamsInfo = 0x03;
constexpr std::uint8_t kMainStreamsInfo = 0x04;
constexpr std::uint8_t kFilesInfo = 0x05;
constexpr std::uint8_t kPackInfo = 0x06;
constexpr std::uint8_t kUnpackInfo = 0x07;
constexpr std::uint8_t kSubStreamsInfo = 0x08;
constexpr std::uint8_t kSize = 0x09;
constexpr std::uint8_t kCrc = 0x0A;
constexpr std::uint8_t kFolder = 0x0B;
constexpr std::uint8_t kCodersUnpackSize = 0x0C;
constexpr std::uint8_t kNumUnpackStream = 0x0D;
constexpr std::uint8_t kEmptyStream = 0x0E;
constexpr std::uint8_t kEmptyFile = 0x0F;
constexpr std::uint8_t kAnti = 0x10;
constexpr std::uint8_t kName = 0x11;
constexpr std::uint8_t kWinAttributes = 0x15;
constexpr std::uint8_t kEncodedHeader = 0x17;
}  // namespace id

// The archiver decodes no folder with more coders or streams than this; a bound for hostile counts too.
constexpr std::uint64_t kMaxFolderStreams = 64;
constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::array<std::uint8_t, 4> kAesCoder = {0x06, 0xF1, 0x07, 0x01};

// A header larger than this is refused before it is read: a damaged size must not make us allocate
// gigabytes (a header of a million files stays far below).
constexpr std::uint64_t kMaxHeaderSize = std::uint64_t{1} << 30;

// The reflected CRC-32, a byte at a time through a table built on the first call. The term 0u - (c
// & 1u) is all ones when the low bit is set and zero otherwise, which applies the polynomial
// without a branch. Empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

// Goes from the last byte down, so the bytes 34 12 give 0x1234. The caller must have checked that
// `count` bytes are there; more than 8 would not fit the value.
std::uint64_t littleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::uint64_t checkedAdd(std::uint64_t a, std::uint64_t b, const char* what) {
  // Compared before adding: max - b cannot wrap, while a + b could.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) fail(std::string(what) + " overflows");
  return a + b;
}

// Bounds-checked reading of header bytes; every fault is a Failure.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Cannot wrap: at_ moves only after a check against the bytes left, so it stays within the size.
  std::size_t remaining() const { return bytes_.size() - at_; }
  bool atEnd() const { return at_ == bytes_.size(); }

  std::uint8_t byte() {
    need(1);
    return bytes_[at_++];
  }

  std::uint32_t uint32() {
    need(4);
    const auto value = static_cast<std::uint32_t>(littleEndian(bytes_.data() + at_, 4));
    at_ += 4;
    return value;
  }

  // The 7z NUMBER: the leading one bits of the first byte say how many little-endian bytes follow;
  // the first byte's remaining bits are the value's highest.
  std::uint64_t number() {
    const std::uint8_t first = byte();
    std::uint64_t value = 0;
    std::uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      // The first clear bit ends the length prefix, and the bits below it go on top of the bytes
      // read so far. For 81 02, the set 0x80 reads one byte (0x02), 0x40 is clear, and the
      // remaining 1 is shifted by 8: 0x102, or 258.
      if ((first & mask) == 0) return value | (std::uint64_t{first & (mask - 1u)} << (8 * i));
      value |= std::uint64_t{byte()} << (8 * i);
      mask >>= 1;
    }
    // Reached only when the first byte is FF: eight whole bytes followed and the first holds no
    // value bits.
    return value;
  }

  // A count of items that each take at least `bytesEach` of the bytes left, so that no hostile count
  // makes us allocate more than the header could describe.
  std::size_t count(const char* what, std::size_t bytesEach = 1) {
    const std::uint64_t n = number();
    // Divides rather than multiplies, so a huge count cannot overflow its way past the check. With
    // 10 bytes left and 2 per item, 5 items pass and 6 fail.
    if (n > remaining() / bytesEach) fail(std::string("the header names more ") + what + " than it can hold");
    return static_cast<std::size_t>(n);
  }

  // Returns a view into the header, not a copy. The size is compared in 64 bits before it is
  // narrowed to size_t.
  std::span<const std::uint8_t> take(std::uint64_t size) {
    if (size > remaining()) fail("the header ends inside an item");
    const auto part = bytes_.subspan(at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return part;
  }

  // A bit field, most significant bit first.
  std::vector<bool> bits(std::size_t n) {
    // Rounded up to whole bytes: 10 bits take 2 bytes, and bit 0 is 0x80 of the first. Taking the
    // bytes before allocating `out` keeps n within what the header really holds.
    const auto packed = take(n / 8 + (n % 8 != 0));
    std::vector<bool> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (packed[i / 8] >> (7 - i % 8)) & 1u;
    return out;
  }

  // A bit field preceded by its "all are defined" byte.
  std::vector<bool> definedBits(std::size_t n) { return byte() != 0 ? std::vector<bool>(n, true) : bits(n); }

  void expect(std::uint8_t property, const char* where) {
    if (byte() != property) fail(std::string("unexpected property in ") + where);
  }

 private:
  void need(std::size_t n) const {
    if (n > remaining()) fail("the header ends inside an item");
  }

  // Borrowed: the header bytes must outlive the Reader and the spans it hands out.
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The flags for all n items come first, then a CRC for the defined ones only. With flags 1, 0, 1
// two CRCs are read and digests[1] stays empty.
std::vector<std::optional<std::uint32_t>> readDigests(Reader& r, std::size_t n) {
  const std::vector<bool> defined = r.definedBits(n);
  std::vector<std::optional<std::uint32_t>> digests(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (defined[i]) digests[i] = r.uint32();
  }
  return digests;
}

// A block of the archive: coders chained output to input. The bindings are checked in readFolder
// but not kept, since the layout needs only the packed stream count, the unpacked size, the CRC
// and whether it is encrypted.
struct Folder {
  std::size_t packedStreams = 0;
  std::vector<std::uint64_t> outSizes;  // one per coder output
  std::size_t mainOut = 0;              // the output no bind pair consumes: the folder's content
  std::optional<std::uint32_t> crc;
  bool encrypted = false;

  // Meaningful only once readUnpackInfo has filled outSizes; readFolder leaves them at zero.
  std::uint64_t unpackedSize() const { return outSizes[mainOut]; }
};

// One file's share of a folder's content. The list runs folder by folder in stored order, the
// order in which readFilesInfo deals the substreams out to files.
struct Substream {
  std::size_t folder = 0;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> crc;
};

struct StreamsInfo {
  // Counted from the end of the signature header, not from the start of the file.
  std::uint64_t packPos = 0;
  std::vector<std::uint64_t> packSizes;
  std::vector<Folder> folders;
  std::vector<Substream> substreams;
};

// Starts after the section's own id has been read and consumes its closing kEnd, as the other
// section readers do. Optional parts are recognised by the id read ahead, so each part handled
// must read the next id before going on.
void readPackInfo(Reader& r, StreamsInfo& info) {
  info.packPos = r.number();
  const std::size_t n = r.count("packed streams");
  std::uint8_t property = r.byte();
  if (property == id::kSize) {
    info.packSizes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) info.packSizes.push_back(r.number());
    property = r.byte();
  } else if (n != 0) {
    fail("the packed streams have no sizes");
  }
  if (property == id::kCrc) {
    // Read although unused, because the reader has to get past them to the next id.
    readDigests(r, n);  // the packed streams' CRCs: no part of the layout
    property = r.byte();
  }
  if (property != id::kEnd) fail("unexpected property in the packed streams");
}

// Reads one block's coders and how they are joined. Two coders with one input and one output each
// need one bind pair, which leaves 2 - 1 = 1 input to be fed from a packed stream.
Folder readFolder(Reader& r) {
  Folder folder;
  const std::uint64_t coders = r.number();
  if (coders == 0 || coders > kMaxFolderStreams) fail("a block has " + std::to_string(coders) + " coders");
  std::uint64_t ins = 0;
  std::uint64_t outs = 0;
  for (std::uint64_t c = 0; c < coders; ++c) {
    const std::uint8_t flags = r.byte();
    // Alternative methods and the reserved bit are not used by any writer: a damaged header.
    if (flags & 0xC0) fail("a coder has unsupported flags");
    // The low four bits of the flags are the length of the codec id; 0x10 announces stream counts
    // and 0x20 sized properties.
    const auto codec = r.take(flags & 0x0Fu);
    // The four-iterator form compares lengths too, so a longer or shorter id that begins alike
    // does not count as encrypted.
    if (std::equal(codec.begin(), codec.end(), kAesCoder.begin(), kAesCoder.end())) folder.encrypted = true;
    std::uint64_t coderIns = 1;
    std::uint64_t coderOuts = 1;
    if (flags & 0x10) {
      coderIns = r.number();
      coderOuts = r.number();
      // Each count is limited before it is added, so the running sums below cannot overflow.
      if (coderIns > kMaxFolderStreams || coderOuts > kMaxFolderStreams) fail("a coder has too many streams");
    }
    if (flags & 0x20) r.take(r.number());  // the coder's properties matter only to decoding
    ins += coderIns;
    outs += coderOuts;
    if (ins > kMaxFolderStreams || outs > kMaxFolderStreams) fail("a block has too many streams");
  }
  // Must come before outs - 1, which would wrap around at zero.
  if (outs == 0) fail("a block has no output");
  const std::uint64_t bindPairs = outs - 1;
  if (ins <= bindPairs) fail("a block has no packed stream");
  std::vector<bool> inBound(ins), outBound(outs);
  for (std::uint64_t b = 0; b < bindPairs; ++b) {
    const std::uint64_t in = r.number();
    const std::uint64_t out = r.number();
    // The range tests come first because in and out index the vectors right after. Refusing a
    // repeated input or output is what makes the counts below exact.
    if (in >= ins || out >= outs || inBound[in] || outBound[out]) fail("a block's coders are wrongly bound");
    inBound[in] = true;
    outBound[out] = true;
  }
  folder.packedStreams = static_cast<std::size_t>(ins - bindPairs);
  // A single packed stream is not listed in the header: it can only go to the one input left
  // unbound.
  if (folder.packedStreams > 1) {
    // Which coder inputs read the packed streams; each must be one no bind pair feeds, once.
    for (std::size_t p = 0; p < folder.packedStreams; ++p) {
      const std::uint64_t in = r.number();
      if (in >= ins || inBound[in]) fail("a block's packed streams are wrongly bound");
      inBound[in] = true;
    }
  }
  for (std::size_t o = 0; o < outs; ++o) {
    if (!outBound[o]) folder.mainOut = o;  // exactly one: the bind pairs took outs - 1 distinct outputs
  }
  // Only the number of sizes is known here. The header stores the sizes after the last folder, and
  // readUnpackInfo fills them in.
  folder.outSizes.resize(outs);
  return folder;
}

void readUnpackInfo(Reader& r, StreamsInfo& info) {
  r.expect(id::kFolder, "the blocks");
  // A folder takes at least a coder count and a coder's flags.
  const std::size_t n = r.count("blocks", 2);
  if (r.byte() != 0) fail("the blocks are stored outside the header");
  info.folders.reserve(n);
  for (std::size_t i = 0; i < n; ++i) info.folders.push_back(readFolder(r));
  r.expect(id::kCodersUnpackSize, "the blocks");
  // The sizes carry no labels: they come folder by folder, output by output, so each folder must
  // already have its right number of slots.
  for (auto& folder : info.folders) {
    for (auto& size : folder.outSizes) size = r.number();
  }
  std::uint8_t property = r.byte();
  if (property == id::kCrc) {
    const auto digests = readDigests(r, n);
    for (std::size_t i = 0; i < n; ++i) info.folders[i].crc = digests[i];
    property = r.byte();
  }
  if (property != id::kEnd) fail("unexpected property in the blocks");
}

// How the folders' content divides into files: their counts, sizes and CRCs.
void readSubStreamsInfo(Reader& r, StreamsInfo& info) {
  const auto& folders = info.folders;
  // Without a count property every folder holds exactly one file.
  std::vector<std::uint64_t> counts(folders.size(), 1);
  std::uint8_t property = r.byte();
  if (property == id::kNumUnpackStream) {
    // Every substream but a folder's last takes a size of one byte at least: that bounds their total.
    std::uint64_t sized = 0;
    for (auto& count : counts) {
      count = r.number();
      // Counts of 3, 0 and 1 need 2 stored sizes. The total is tested inside the loop, before any
      // substream is allocated.
      if (count > 1) sized = checkedAdd(sized, count - 1, "the number of files");
      if (sized > r.remaining()) fail("the header names more files than it can hold");
    }
    property = r.byte();
  }
  const bool hasSizes = property == id::kSize;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    // A folder may hold no files at all; it then adds no substream and takes no size.
    if (counts[f] == 0) continue;
    if (counts[f] > 1 && !hasSizes) fail("the files of a block have no sizes");
    std::uint64_t sum = 0;
    for (std::uint64_t s = 1; s < counts[f]; ++s) {
      const std::uint64_t size = r.number();
      sum = checkedAdd(sum, size, "the size of a block's files");
      if (sum > folders[f].unpackedSize()) fail("the files of a block are larger than the block");
      info.substreams.push_back({f, size, std::nullopt});
    }
    if (sum > folders[f].unpackedSize()) fail("the files of a block are larger than the block");
    // The last file's size is not stored but is what remains: a block of 100 bytes with three
    // files and stored sizes 30 and 50 gives the last one 20.
    info.substreams.push_back({f, folders[f].unpackedSize() - sum, std::nullopt});
  }
  // When sizes were present, `property` still holds kSize; the next id stands only after them.
  if (hasSizes) property = r.byte();

  // A folder's own CRC serves its single substream; every other substream's is listed here.
  std::size_t unknown = 0;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    // Counts the CRCs the header has to list. A folder with one file and its own CRC adds none, a
    // folder with three files adds 3.
    if (!(counts[f] == 1 && folders[f].crc)) unknown += static_cast<std::size_t>(counts[f]);
  }
  // All empty to begin with, so files whose CRCs the header leaves out end up without one.
  std::vector<std::optional<std::uint32_t>> digests(unknown);
  if (property == id::kCrc) {
    digests = readDigests(r, unknown);
    property = r.byte();
  }
  if (property != id::kEnd) fail("unexpected property in the files of the blocks");
  // Two cursors: s passes over every substream, next only over the listed CRCs. The walk must
  // follow the order in which the substreams were pushed above, or CRCs would land on the wrong
  // files.
  std::size_t next = 0;
  std::size_t s = 0;
  for (std::size_t f = 0; f < folders.size(); ++f) {
    if (counts[f] == 1 && folders[f].crc) {
      info.substreams[s++].crc = folders[f].crc;
      continue;
    }
    for (std::uint64_t i = 0; i < counts[f]; ++i) info.substreams[s++].crc = digests[next++];
  }
}

// All three sections may be missing, but those present must come in this order, since each id is
// tested once.
StreamsInfo readStreamsInfo(Reader& r) {
  StreamsInfo info;
  std::uint8_t property = r.byte();
  if (property == id::kPackInfo) {
    readPackInfo(r, info);
    property = r.byte();
  }
  if (property == id::kUnpackInfo) {
    readUnpackInfo(r, info);
    property = r.byte();
  }
  if (property == id::kSubStreamsInfo) {
    readSubStreamsInfo(r, info);
    property = r.byte();
  } else {
    // Without a substreams section each folder is a single file with the folder's size and CRC.
    for (std::size_t f = 0; f < info.folders.size(); ++f) {
      info.substreams.push_back({f, info.folders[f].unpackedSize(), info.folders[f].crc});
    }
  }
  if (property != id::kEnd) fail("unexpected property in the streams");
  std::uint64_t packed = 0;
  for (const auto& folder : info.folders) packed += folder.packedStreams;  // at most 64 each
  // parse relies on this equality: it indexes packSizes by the folders' stream counts without a
  // check of its own.
  if (packed != info.packSizes.size()) {
    fail("the blocks use " + std::to_string(packed) + " packed streams, the archive has " +
         std::to_string(info.packSizes.size()));
  }
  return info;
}

// UTF-16LE names, each ended by a zero unit, filling the property.
std::vector<std::string> readNames(Reader& r, std::size_t files) {
  std::vector<std::string> names;
  names.reserve(files);
  for (std::size_t f = 0; f < files; ++f) {
    std::string name;
    for (;;) {
      // take fails at the end of the property, so a name without its closing zero is refused.
      const auto unit = static_cast<std::uint32_t>(littleEndian(r.take(2).data(), 2));
      if (unit == 0) break;
      std::uint32_t code = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const auto low = static_cast<std::uint32_t>(littleEndian(r.take(2).data(), 2));
        if (low < 0xDC00 || low > 0xDFFF) fail("file " + std::to_string(f) + " has a name that is not UTF-16");
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        fail("file " + std::to_string(f) + " has a name that is not UTF-16");
      }
      // Written out as UTF-8 in one to four bytes; 0x1F600 becomes F0 9F 98 80.
      if (code < 0x80) {
        name += static_cast<char>(code);
      } else if (code < 0x800) {
        name += static_cast<char>(0xC0 | (code >> 6));
        name += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        name += static_cast<char>(0xE0 | (code >> 12));
        name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        name += static_cast<char>(0xF0 | (code >> 18));
        name += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    names.push_back(std::move(name));
  }
  if (!r.atEnd()) fail("the names property holds more than the files' names");
  return names;
}

// Works in two passes: first the properties are collected, each an array over the files or the
// empty streams, then the files are walked in order and those with content take the next
// substream.
std::vector<ArchiveEntry> readFilesInfo(Reader& r, const StreamsInfo& streams) {
  // Every file has a name (checked below), ended by two zero bytes at least.
  const std::size_t files = r.count("files", 2);
  // Stays all false when the property is missing, which means that every file has content.
  // emptyFile and anti have one bit per empty stream, not one per file.
  std::vector<bool> emptyStream(files), emptyFile, anti;
  std::size_t emptyStreams = 0;
  std::vector<std::string> names;
  std::vector<std::optional<std::uint32_t>> attributes(files);
  bool seenName = false;
  std::array<bool, 256> seen{};
  for (;;) {
    const std::uint8_t property = r.byte();
    if (property == id::kEnd) break;
    // Each property gets a Reader over its own bytes, so a bad one cannot read into the next, and
    // the outer reader already stands behind it however much is used.
    Reader p(r.take(r.number()));
    const bool known = property == id::kEmptyStream || property == id::kEmptyFile || property == id::kAnti ||
                       property == id::kName || property == id::kWinAttributes;
    if (known && seen[property]) fail("a file property is repeated");
    seen[property] = true;
    switch (property) {
      case id::kEmptyStream:
        // The other two bit fields are emptyStreams long; read earlier, they would have been taken
        // as having no bits.
        if (seen[id::kEmptyFile] || seen[id::kAnti]) fail("the empty files are listed before the empty streams");
        emptyStream = p.bits(files);
        emptyStreams = static_cast<std::size_t>(std::count(emptyStream.begin(), emptyStream.end(), true));
        break;
      case id::kEmptyFile:
        emptyFile = p.bits(emptyStreams);
        break;
      case id::kAnti:
        anti = p.bits(emptyStreams);
        break;
      case id::kName:
        if (p.byte() != 0) fail("the names are stored outside the header");
        names = readNames(p, files);
        seenName = true;
        break;
      case id::kWinAttributes: {
        const std::vector<bool> defined = p.definedBits(files);
        // This byte stands between the defined flags and the values, so it can only be read here.
        if (p.byte() != 0) fail("the attributes are stored outside the header");
        for (std::size_t f = 0; f < files; ++f) {
          if (defined[f]) attributes[f] = p.uint32();
        }
        break;
      }
      default:
        break;  // times, padding (kDummy) and whatever else: sized, so skipped whole
    }
  }
  // Past this check names has one element per file, which the loop below relies on.
  if (files != 0 && !seenName) fail("the files have no names");
  if (std::count(anti.begin(), anti.end(), true) != 0) {
    fail("the archive holds deletion markers (anti-items), which no published archive has");
  }

  std::vector<ArchiveEntry> entries(files);
  std::size_t nextSubstream = 0;
  std::size_t nextEmpty = 0;
  for (std::size_t f = 0; f < files; ++f) {
    ArchiveEntry& entry = entries[f];
    entry.path = std::move(names[f]);
    const bool isDirAttribute = attributes[f] && (*attributes[f] & kDirectoryAttribute) != 0;
    if (emptyStream[f]) {
      // With emptyStream 0, 1, 1 and emptyFile 0, 1, the second file is a folder and the third an
      // empty file. Without an emptyFile property each empty stream counts as a folder.
      const bool isFile = nextEmpty < emptyFile.size() && emptyFile[nextEmpty];
      ++nextEmpty;
      entry.directory = isDirAttribute || !isFile;
      continue;
    }
    if (isDirAttribute) fail("\"" + entry.path + "\" has content but is marked as a folder");
    if (nextSubstream >= streams.substreams.size()) {
      fail("the archive has more files with content than packed files (" + std::to_string(streams.substreams.size()) +
           ")");
    }
    const Substream& s = streams.substreams[nextSubstream++];
    entry.size = s.size;
    entry.crc = s.crc;
    entry.block = s.folder;
  }
  // Substreams left over mean that the pairing is off, and sizes and CRCs may have gone to the
  // wrong files.
  if (nextSubstream != streams.substreams.size()) {
    fail("the archive has " + std::to_string(streams.substreams.size()) + " packed files but " +
         std::to_string(nextSubstream) + " files with content");
  }
  return entries;
}

// The refusal of a header packed as a stream, saying whether it is also encrypted.
[[noreturn]] void refuseEncodedHeader(Reader& r) {
  bool encrypted = false;
  try {
    // The packed header is described by the same structure as the main streams, so the same
    // function reads it, and one encrypted folder is enough.
    for (const auto& folder : readStreamsInfo(r).folders) encrypted = encrypted || folder.encrypted;
  } catch (const Failure&) {
    // Damaged as well: compressed is all we can say.
  }
  // Both refusals stand outside the try block, whose handler would otherwise swallow them.
  if (encrypted) {
    fail("the 7z header is encrypted; pack the archive with -mhe=off -mhc=off");
  }
  fail("the 7z header is compressed; pack the archive with -mhc=off");
}

// nextHeaderOffset counts from the end of the signature header, `header` from the start of the
// file: an offset of 100 becomes 132.
struct StartHeader {
  std::uint64_t nextHeaderOffset = 0;
  std::uint64_t nextHeaderSize = 0;
  std::uint32_t nextHeaderCrc = 0;
  ArchiveRange header;
};

// Fields by byte: 0 to 5 the signature, 6 the major version, 8 to 11 a CRC over bytes 12 to 31,
// then the header's offset (8 bytes), size (8) and CRC (4).
StartHeader readStartHeader(std::span<const std::uint8_t> signature, std::int64_t fileSize) {
  if (signature.size() != kSignatureHeaderSize) fail("the signature header is not 32 bytes");
  if (!std::equal(kSignature.begin(), kSignature.end(), signature.begin())) fail("not a 7z archive");
  if (signature[6] != 0) fail("unknown 7z format version " + std::to_string(signature[6]));
  if (crc32(signature.subspan(12, 20)) != littleEndian(signature.data() + 8, 4)) {
    fail("the 7z signature header is damaged (CRC mismatch)");
  }
  StartHeader start;
  start.nextHeaderOffset = littleEndian(signature.data() + 12, 8);
  start.nextHeaderSize = littleEndian(signature.data() + 20, 8);
  start.nextHeaderCrc = static_cast<std::uint32_t>(littleEndian(signature.data() + 28, 4));
  // Also catches a negative size, before the cast to unsigned would make it huge.
  if (fileSize < static_cast<std::int64_t>(kSignatureHeaderSize)) fail("the archive is shorter than its signature");
  const auto room = static_cast<std::uint64_t>(fileSize) - kSignatureHeaderSize;
  // Subtracts instead of adding offset and size, whose sum could wrap. A file of 1000 bytes has
  // room for 968; an offset of 900 leaves at most 68 for the header.
  if (start.nextHeaderOffset > room || start.nextHeaderSize > room - start.nextHeaderOffset) {
    fail("the 7z header lies past the end of the archive (cut short?)");
  }
  start.header = {static_cast<std::int64_t>(kSignatureHeaderSize + start.nextHeaderOffset),
                  static_cast<std::int64_t>(start.nextHeaderSize)};
  return start;
}

// `header` must be exactly the bytes the signature header points to; length and CRC are checked
// before anything in it is interpreted.
ArchiveLayout parse(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> header,
                    std::int64_t fileSize) {
  const StartHeader start = readStartHeader(signature, fileSize);
  if (header.size() != start.nextHeaderSize) fail("the 7z header is not as long as the signature header says");
  if (crc32(header) != start.nextHeaderCrc) fail("the 7z header is damaged (CRC mismatch)");

  ArchiveLayout layout;
  layout.signatureHeader = {0, static_cast<std::int64_t>(kSignatureHeaderSize)};
  layout.header = start.header;
  if (header.empty()) return layout;  // an archive without files

  Reader r(header);
  std::uint8_t property = r.byte();
  if (property == id::kEncodedHeader) refuseEncodedHeader(r);
  if (property != id::kHeader) fail("the 7z header does not begin as a header");
  property = r.byte();
  if (property == id::kArchiveProperties) {
    // Id and size pairs up to kEnd, skipped by their size.
    for (;;) {
      if (r.byte() == id::kEnd) break;
      r.take(r.number());
    }
    property = r.byte();
  }
  if (property == id::kAdditionalStreamsInfo) fail("the archive has additional streams, which are not supported");
  StreamsInfo streams;
  if (property == id::kMainStreamsInfo) {
    streams = readStreamsInfo(r);
    property = r.byte();
  }
  if (property == id::kFilesInfo) {
    layout.entries = readFilesInfo(r, streams);
    property = r.byte();
  } else if (!streams.substreams.empty()) {
    fail("the archive has packed files but no file list");
  }
  // Bytes after the closing kEnd are refused as well.
  if (property != id::kEnd || !r.atEnd()) fail("the 7z header does not end where it should");

  // Packed streams follow one another from PackPos on, and all before the header.
  const auto headerStart = static_cast<std::uint64_t>(start.header.offset);
  std::uint64_t at = checkedAdd(kSignatureHeaderSize, streams.packPos, "the packed data's position");
  std::size_t pack = 0;
  layout.blocks.reserve(streams.folders.size());
  for (const auto& folder : streams.folders) {
    // With packPos 0 and packed sizes 100, 40 and 60, a first block of two streams lies at 32 with
    // 140 bytes and the next at 172 with 60.
    const std::uint64_t begin = at;
    for (std::size_t i = 0; i < folder.packedStreams; ++i) {
      at = checkedAdd(at, streams.packSizes[pack++], "the packed data's size");
    }
    // Also keeps the casts below in range, since headerStart came from a signed 64-bit offset.
    if (at > headerStart) fail("a block lies past the start of the 7z header");
    layout.blocks.push_back(
        {{static_cast<std::int64_t>(begin), static_cast<std::int64_t>(at - begin)}, folder.unpackedSize()});
  }
  return layout;
}

}  // namespace

// Only Failure becomes an error result; other exceptions, such as a failed allocation, pass
// through to the caller.
platform::Result<ArchiveLayout> parseArchiveLayout(std::span<const std::uint8_t> signature,
                                                   std::span<const std::uint8_t> header, std::int64_t fileSize) {
  try {
    return parse(signature, header, fileSize);
  } catch (const Failure& failure) {
    return platform::Error{failure.text};
  }
}

// Reads just the signature header and the 7z header, so the cost does not grow with the packed
// data between them.
platform::Result<ArchiveLayout> readArchiveLayout(const std::string& path) {
  std::ifstream file(paths::fsPath(path), std::ios::binary);
  if (!file) return platform::Error{"cannot open " + path};
  file.seekg(0, std::ios::end);
  const std::streamoff fileSize = file.tellg();
  file.seekg(0);
  // tellg gives -1 on failure, so the size is tested along with the stream.
  if (!file || fileSize < 0) return platform::Error{"cannot read " + path};
  std::vector<std::uint8_t> signature(kSignatureHeaderSize);
  if (!file.read(reinterpret_cast<char*>(signature.data()), static_cast<std::streamsize>(signature.size()))) {
    return platform::Error{path + ": shorter than a 7z signature header"};
  }
  ArchiveRange range;
  // The signature header is decoded here to learn where the 7z header lies and to limit its size
  // before allocating; parse decodes it again from the same bytes.
  try {
    const StartHeader start = readStartHeader(signature, fileSize);
    if (start.nextHeaderSize > kMaxHeaderSize) fail("the 7z header is implausibly large");
    range = start.header;
  } catch (const Failure& failure) {
    return platform::Error{path + ": " + failure.text};
  }
  std::vector<std::uint8_t> header(static_cast<std::size_t>(range.size));
  file.seekg(range.offset);
  if (!file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) {
    return platform::Error{"cannot read the 7z header of " + path};
  }
  auto layout = parseArchiveLayout(signature, header, fileSize);
  // The path is added here because parseArchiveLayout knows only bytes.
  if (!layout) return platform::Error{path + ": " + layout.error()};
  return layout;
}

}  // namespace launcher
