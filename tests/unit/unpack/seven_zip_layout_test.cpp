// The layout read from a 7z header, against archives the real archiver makes at run time (the ranges
// tile the file, the entries are the packed files and agree with the archiver's own listing), against
// hand-made headers for what the archiver does not write, and against damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/process.h"
#include "platform/program_output.h"
#include "support/temp_dir.h"
#include "unpack/seven_zip_layout.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Bit by bit, IEEE polynomial: independent of the parser's table.
template <typename Range>
std::uint32_t referenceCrc(const Range& bytes) {
  // The standard CRC-32 starts with all bits set and inverts the result at the end; both are
  // needed to match what the archive stores.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const auto byte : bytes) {
    // The cast comes first because a plain char may be signed: 0xFF would widen to -1 and flip all
    // 32 bits of the CRC instead of the low eight.
    crc ^= static_cast<std::uint8_t>(byte);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied just when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites bytes in place and never grows the vector, so the caller must have sized it. The
// value 5 over 8 bytes becomes 05 followed by seven zeros.
void putLittleEndian(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Makes the signature header name `header` (its size and CRC) and its own CRC right again.
void seal(Bytes& signature, const Bytes& header) {
  // The order matters: the CRC at byte 8 covers bytes 12 to 31, which hold the header's offset,
  // size and CRC, so it is written last. The offset at byte 12 is not set here; a caller that
  // wants another one must write it before sealing.
  putLittleEndian(signature, 20, header.size(), 8);
  putLittleEndian(signature, 28, referenceCrc(header), 4);
  putLittleEndian(signature, 8, referenceCrc(std::span(signature).subspan(12)), 4);
}

// Goes through the iterator constructor, which converts each char to its unsigned value, so bytes
// above 0x7F come out as they are in the file.
Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The listing's spelling of a CRC: eight uppercase digits with leading zeros, so 0xA gives
// "0000000A", and an empty text where there is none. This lets the two be compared as strings.
std::string crcText(std::optional<std::uint32_t> crc) {
  if (!crc) return "";
  // Eight digits and the terminating NUL.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", *crc);
  return text;
}

// Paths may come with either separator depending on the platform, so both sides of a comparison
// pass through here first.
std::string slashes(std::string path) {
  for (auto& c : path) c = c == '\\' ? '/' : c;
  return path;
}

// Every range in order: the signature header, the blocks one after another, the header last, no gap.
void expectTiles(const ArchiveLayout& layout, std::int64_t fileSize) {
  // The signature header is always the first 32 bytes. From there `at` holds the place where the
  // next range has to start, so a gap and an overlap both fail at the block that causes them.
  EXPECT_EQ(layout.signatureHeader, (ArchiveRange{0, 32}));
  std::int64_t at = 32;
  for (std::size_t b = 0; b < layout.blocks.size(); ++b) {
    EXPECT_EQ(layout.blocks[b].packed.offset, at) << "block " << b;
    EXPECT_GT(layout.blocks[b].packed.size, 0) << "block " << b;
    at = layout.blocks[b].packed.offset + layout.blocks[b].packed.size;
  }
  // With no blocks `at` is still 32, so the header must then follow the signature header directly.
  EXPECT_EQ(layout.header.offset, at);
  EXPECT_EQ(layout.header.offset + layout.header.size, fileSize);
}

// ---- Archives made by the archiver ----

std::string sevenZip() { return std::string(LAUNCHER_BIN_DIR) + "/resources/bin/7z" + platform::executableSuffix(); }

// The checks are EXPECTs because ASSERT cannot be used in a function that returns a value. A
// failed run is recorded and the function goes on, so the tests ask HasFailure() after packing
// before they use the archive.
std::string run7z(const std::vector<std::string>& args) {
  auto run = platform::runProgramCollectingOutput(sevenZip(), args);
  EXPECT_TRUE(run.ok()) << run.error();
  // A program that could not be started has no value to read.
  if (!run.ok()) return {};
  EXPECT_EQ(run.value().exitStatus, 0) << run.value().output;
  return run.value().output;
}

void pack(const std::string& archive, const std::vector<std::string>& inputs,
          const std::vector<std::string>& switches) {
  // The header has to be stored plain because readArchiveLayout refuses a packed one. The case's
  // own switches are added after these, which is what lets a test ask for a compressed header.
  std::vector<std::string> args = {"a", "-bd", "-t7z", "-mhc=off"};  // a later -mhc switch overrides it
  args.insert(args.end(), switches.begin(), switches.end());
  // Ends the switches, so the names after it are taken as names even if one begins with a dash.
  args.push_back("--");
  args.push_back(archive);
  args.insert(args.end(), inputs.begin(), inputs.end());
  run7z(args);
}

// The values stay the text the archiver printed; an empty one means it gave none, which compares
// directly with the empty text used for a missing CRC or block.
struct Listed {
  std::string path, size, crc, block, attributes, method;
};

// The entries of "l -slt", in its order.
std::vector<Listed> listing(const std::string& archive) {
  // Asks for UTF-8 output so that the accented and Chinese names can be compared with the paths
  // read from the header.
  std::istringstream out(run7z({"l", "-slt", "-sccUTF-8", "--", archive}));
  std::vector<Listed> entries;
  bool inEntries = false;
  for (std::string line; std::getline(out, line);) {
    // Where the archiver ends its lines with CR LF, the CR would otherwise stay at the end of each
    // value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The dashed line divides the archive's own properties from its entries. The part above it has
    // a Path line too, the archive's, which would otherwise be taken for the first entry.
    if (line == "----------") inEntries = true;
    // Splits at the first " =", so a later one stays part of the value. The space after the sign
    // is not searched for, so a line with an empty value is found whether or not it ends in that
    // space.
    const auto eq = line.find(" =");
    if (!inEntries || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // For "Size = 5" the separator is at 4 and the value starts at 7; the line has 8 characters,
    // so "5" is taken. "CRC = " has 6 characters with the separator at 3, nothing lies past it,
    // and the value is empty.
    const std::string value = line.size() > eq + 3 ? line.substr(eq + 3) : "";
    // A Path line opens a new entry and the lines after it fill that entry, so this relies on Path
    // coming first in each one.
    if (key == "Path") entries.emplace_back();
    if (entries.empty()) continue;
    if (key == "Path") entries.back().path = value;
    if (key == "Size") entries.back().size = value;
    if (key == "CRC") entries.back().crc = value;
    if (key == "Block") entries.back().block = value;
    if (key == "Attributes") entries.back().attributes = value;
    if (key == "Method") entries.back().method = value;
  }
  return entries;
}

// Makes the missing parent folders and replaces a file that is already there. The stream is a
// temporary, closed at the end of the statement, so the content is on disk before the archiver or
// the parser opens the file.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Binary mode keeps Windows from changing line ends, which would shift offsets and spoil CRCs. A
// file that cannot be opened reads as empty.
std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What the archive is expected to hold, kept in memory so that the layout can be checked without
// unpacking anything.
struct Tree {
  std::map<std::string, std::string> files;  // '/'-separated path in the archive -> content
  std::set<std::string> folders;
};

// <parent>/tree: text files, an empty file, a larger file of noise, a name with accents and Chinese, an
// empty folder; and the archiver's own executable when asked (an x86 program on every platform).
Tree writeTree(const fs::path& parent, bool withExecutable) {
  std::string noise(70000, '\0');
  // A fixed seed gives the same bytes on every run. The top byte of each step is used because the
  // low bits of such a generator repeat after a short period.
  std::uint32_t seed = 5;
  for (auto& c : noise) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  Tree tree;
  tree.files = {{"tree/a.txt", "alpha\n"},
                {"tree/empty", ""},
                {"tree/sub/deep/noise.bin", noise},
                {"tree/sub/Übersicht 中文.txt", "accents and CJK"},
                {"tree/t1.txt", "one"},
                {"tree/t2.txt", "two two"},
                {"tree/t3.txt", "three three three"}};
  if (withExecutable) tree.files["tree/tool.exe"] = readBytes(sevenZip());
  // Each folder on the way to a file is listed, the root included, because the archiver stores an
  // entry for every one; the entry count in the packing test depends on it.
  tree.folders = {"tree", "tree/sub", "tree/sub/deep", "tree/emptydir"};
  for (const auto& [path, content] : tree.files) writeFile(parent / paths::fsPath(path), content);
  // writeFile makes only the folders that lead to a file, so the empty one has to be made on its
  // own.
  fs::create_directories(parent / "tree" / "emptydir");
  return tree;
}

// The tests that need the real archiver share this fixture; those with hand-made headers do
// without it and run even where the program is absent.
class SevenZipLayoutArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a build without the archiver reports
    // skipped tests and not failed ones.
    if (!fs::exists(sevenZip())) GTEST_SKIP() << "no archiver at " << sevenZip();
  }
  // GoogleTest builds a new fixture for each test, so archives left by one test are not seen by
  // another.
  testing_support::TempDir dir_;
};

// Every case compares the parsed layout with two independent sources: first the tree written to
// disk, with sizes and CRCs worked out here, then the archiver's own listing of the same archive.
TEST_F(SevenZipLayoutArchives, EveryPackingGivesBlocksTilingTheFileAndTheFilesTheArchiverLists) {
  const struct {
    const char* name;
    std::vector<std::string> switches;
    bool withExecutable;
    std::size_t mostFilesInABlock;  // 0: whatever the archiver chooses
    const char* method;             // what the listing names for some file: the case packs what it says
    bool stored;                    // the blocks hold the files' bytes as they are
  } cases[] = {
      {"non-solid: a block per file", {"-ms=off"}, false, 1, "LZMA2", false},
      {"solid, two files a block", {"-ms=2f"}, false, 2, "LZMA2", false},
      {"stored: each block is its file's bytes", {"-mx=0"}, false, 1, "Copy", true},
      {"x86 filter: two coders bound in each block", {"-mf=BCJ"}, false, 0, "BCJ LZMA2", false},
      {"BCJ2 on an executable: four packed streams in a block", {"-mx=1", "-mf=BCJ2"}, true, 0, "BCJ2 ", false},
      {"encrypted content under a plain header", {"-ms=off", "-pSecret"}, false, 1, "7zAES", false},
  };
  // Each case gets its own folder and archive name. The archiver's "a" command adds to an archive
  // that exists, so a shared name would mix the cases.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir_.path() / std::to_string(n);
    const std::string archive = (dir_.path() / (std::to_string(n++) + ".7z")).string();
    const Tree tree = writeTree(parent, c.withExecutable);
    // The folder is given by its full path, but the archiver stores names from its last element
    // on, which is why the expected paths begin with "tree".
    pack(archive, {(parent / "tree").string()}, c.switches);
    // Covers the whole test so far, so a mismatch recorded in an earlier case also ends the loop
    // here.
    ASSERT_FALSE(HasFailure());
    const std::string archiveBytes = readBytes(archive);

    const auto layout = readArchiveLayout(archive);
    ASSERT_TRUE(layout.ok()) << layout.error();
    const auto& blocks = layout.value().blocks;
    const auto& entries = layout.value().entries;
    expectTiles(layout.value(), static_cast<std::int64_t>(archiveBytes.size()));

    // The entries are the files and folders written, each once, with the files' sizes and CRCs.
    std::set<std::string> seen;
    // Totals collected per block while going through the entries: the sum of the file sizes and
    // the number of files, both compared with the blocks afterwards.
    std::vector<std::uint64_t> blockContent(blocks.size());
    std::vector<std::size_t> blockFiles(blocks.size());
    for (const auto& entry : entries) {
      const std::string path = slashes(entry.path);
      // Fails on a path met twice. Together with the lookups below and the count after the loop,
      // this shows that the entries are exactly the tree, with none missing or made up.
      EXPECT_TRUE(seen.insert(path).second) << path;
      if (entry.directory) {
        EXPECT_TRUE(tree.folders.count(path)) << path;
        EXPECT_FALSE(entry.block) << path;
        continue;
      }
      const auto file = tree.files.find(path);
      ASSERT_NE(file, tree.files.end()) << path;
      EXPECT_EQ(entry.size, file->second.size()) << path;
      // An empty file has no data in any block, so it must carry neither a block index nor a CRC,
      // not even a CRC of zero.
      if (file->second.empty()) {
        EXPECT_FALSE(entry.block) << path;
        EXPECT_FALSE(entry.crc) << path;
        continue;
      }
      // An entry without a CRC fails here too, since an empty optional is never equal to a value.
      EXPECT_EQ(entry.crc, referenceCrc(file->second)) << path;
      ASSERT_TRUE(entry.block) << path;
      // Stops the test before the index is used on the two vectors below.
      ASSERT_LT(*entry.block, blocks.size()) << path;
      blockContent[*entry.block] += entry.size;
      ++blockFiles[*entry.block];
      if (c.stored) {
        const auto& range = blocks[*entry.block].packed;
        // With nothing compressed and one file per block, the packed range read straight from the
        // archive must be the file itself. This checks the offsets against real bytes and not just
        // against each other.
        EXPECT_EQ(archiveBytes.substr(range.offset, range.size), file->second) << path;
      }
    }
    EXPECT_EQ(seen.size(), tree.files.size() + tree.folders.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // A block unpacks to exactly the files it holds, so its size equals the sum of theirs. A
      // file given to the wrong block shows up in two blocks at once.
      EXPECT_EQ(blocks[b].unpackedSize, blockContent[b]) << "block " << b;
      EXPECT_GE(blockFiles[b], 1u) << "block " << b;
    }
    if (c.mostFilesInABlock != 0) {
      // The fullest block must reach the limit exactly: one above it means files were put in the
      // wrong block, one below it that the switch did not take effect.
      EXPECT_EQ(*std::max_element(blockFiles.begin(), blockFiles.end()), c.mostFilesInABlock);
    }

    // The archiver's own reading of the same header.
    const auto listed = listing(archive);
    // The next loop walks both lists by the same index, so their lengths must agree first. It also
    // holds the layout to the archiver's order of entries.
    ASSERT_EQ(listed.size(), entries.size());
    bool methodSeen = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      EXPECT_EQ(slashes(entry.path), slashes(listed[i].path)) << i;
      EXPECT_EQ(std::to_string(entry.size), listed[i].size) << listed[i].path;
      EXPECT_EQ(crcText(entry.crc), listed[i].crc) << listed[i].path;
      // Folders and empty files have no block, and the listing leaves that value blank.
      EXPECT_EQ(entry.block ? std::to_string(*entry.block) : "", listed[i].block) << listed[i].path;
      // The listing marks a folder with a leading D in its attributes.
      EXPECT_EQ(entry.directory, listed[i].attributes.starts_with("D")) << listed[i].path;
      // At least one entry has to name the method the case is about. Without this a switch the
      // archiver ignored would leave the case passing on an ordinary archive.
      methodSeen = methodSeen || listed[i].method.find(c.method) != std::string::npos;
    }
    EXPECT_TRUE(methodSeen) << c.method;
  }
}

TEST_F(SevenZipLayoutArchives, ArchivesWithoutPackedDataHaveOnlyTheirHeaders) {
  const fs::path parent = dir_.path() / "only";
  // An empty file and an empty folder inside "only" give the archive three entries but not one
  // byte of content.
  writeFile(parent / "empty", "");
  fs::create_directories(parent / "folder");
  const std::string noStreams = (dir_.path() / "no-streams.7z").string();
  pack(noStreams, {parent.string()}, {});
  const std::string noFiles = (dir_.path() / "no-files.7z").string();
  // The pattern matches nothing, which gives an archive without entries; run7z still expects the
  // archiver to exit with 0.
  pack(noFiles, {(dir_.path() / "nothing*").string()}, {});
  ASSERT_FALSE(HasFailure());

  const auto withEntries = readArchiveLayout(noStreams);
  ASSERT_TRUE(withEntries.ok()) << withEntries.error();
  // Without blocks the tiling comes down to the signature header followed at once by the header,
  // which runs to the end of the file.
  expectTiles(withEntries.value(), static_cast<std::int64_t>(fs::file_size(noStreams)));
  EXPECT_TRUE(withEntries.value().blocks.empty());
  std::map<std::string, bool> entries;  // path -> directory
  for (const auto& entry : withEntries.value().entries) {
    entries[slashes(entry.path)] = entry.directory;
    EXPECT_FALSE(entry.block) << entry.path;
    EXPECT_EQ(entry.size, 0u) << entry.path;
  }
  EXPECT_EQ(entries, (std::map<std::string, bool>{{"only", true}, {"only/empty", false}, {"only/folder", true}}));

  // The archiver writes a signature header naming an empty header, and nothing else.
  const auto empty = readArchiveLayout(noFiles);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(fs::file_size(noFiles), 32u);
  // An empty header is still a range, placed right behind the signature header with a size of
  // zero, and it counts as success and not as damage.
  EXPECT_EQ(empty.value().header, (ArchiveRange{32, 0}));
  EXPECT_TRUE(empty.value().blocks.empty());
  EXPECT_TRUE(empty.value().entries.empty());
}

// The switches given here follow pack's own -mhc=off and so decide how the header is stored. The
// error has to contain the advice, because whoever packed the archive can act on it.
TEST_F(SevenZipLayoutArchives, PackedHeadersAreRefusedSayingHowToPack) {
  writeFile(dir_.path() / "in" / "a.txt", "alpha");
  const struct {
    const char* name;
    std::vector<std::string> switches;
    // The last row asks only for "encrypted": a header that is both must be reported as encrypted,
    // without pinning down the rest of the sentence.
    const char* error;
  } cases[] = {
      {"compressed (the archiver's default)", {"-mhc=on"}, "compressed; pack the archive with -mhc=off"},
      {"encrypted", {"-mhe=on", "-pSecret"}, "encrypted; pack the archive with -mhe=off -mhc=off"},
      {"encrypted and compressed", {"-mhe=on", "-pSecret", "-mhc=on"}, "encrypted"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = (dir_.path() / (std::to_string(n++) + ".7z")).string();
    pack(archive, {(dir_.path() / "in").string()}, c.switches);
    ASSERT_FALSE(HasFailure());
    const auto layout = readArchiveLayout(archive);
    ASSERT_FALSE(layout.ok());
    EXPECT_NE(layout.error().find(c.error), std::string::npos) << layout.error();
  }
}

TEST_F(SevenZipLayoutArchives, DamagedOrCutArchivesAreRefused) {
  writeTree(dir_.path(), false);
  const std::string archive = (dir_.path() / "good.7z").string();
  pack(archive, {(dir_.path() / "tree").string()}, {"-ms=off"});
  ASSERT_FALSE(HasFailure());
  const std::string good = readBytes(archive);
  // The undamaged archive has to be accepted first; otherwise the refusals below could come from
  // something other than the damage.
  ASSERT_TRUE(readArchiveLayout(archive).ok());

  // Which check answers depends on where the damage lies. The offset at byte 12 and the size at
  // byte 20 are under the CRC stored at byte 8, so all three give the same message. The version at
  // byte 6 is not, so it gets its own. The fifth byte from the end is inside the header, which has
  // a CRC of its own.
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* error;
  } cases[] = {
      {"another signature", [](std::string& b) { b[1] ^= 1; }, "not a 7z archive"},
      {"another major version", [](std::string& b) { b[6] = 1; }, "version 1"},
      {"start header CRC", [](std::string& b) { b[8] ^= 1; }, "signature header is damaged"},
      {"header offset", [](std::string& b) { b[12] ^= 1; }, "signature header is damaged"},
      {"header size", [](std::string& b) { b[20] ^= 1; }, "signature header is damaged"},
      {"a header byte", [](std::string& b) { b[b.size() - 5] ^= 0x20; }, "7z header is damaged"},
      {"cut by one byte", [](std::string& b) { b.pop_back(); }, "past the end"},
      {"cut to the signature header", [](std::string& b) { b.resize(32); }, "past the end"},
      {"cut inside the signature header", [](std::string& b) { b.resize(20); }, "shorter than a 7z signature"},
      {"nothing", [](std::string& b) { b.clear(); }, "shorter than a 7z signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy each time, so the damage of one case does not add to that of the next.
    std::string bytes = good;
    c.damage(bytes);
    const auto path = dir_.path() / "damaged.7z";
    writeFile(path, bytes);
    const auto layout = readArchiveLayout(path.string());
    ASSERT_FALSE(layout.ok());
    EXPECT_NE(layout.error().find(c.error), std::string::npos) << layout.error();
  }
  // A file that is not there must be told apart from one that is too short, so its error speaks of
  // opening.
  const auto missing = readArchiveLayout((dir_.path() / "missing.7z").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();
}

// Damage the CRCs would catch, with the CRCs made right again: the parser's own checks must hold.
TEST_F(SevenZipLayoutArchives, HeaderDamageBehindRightCrcsNeverCrashesNorGivesAnInconsistentLayout) {
  writeTree(dir_.path(), false);
  const std::string archive = (dir_.path() / "good.7z").string();
  // Two files to a block make the header list sizes of files within blocks, which gives the
  // changed bytes more of the parser to reach than one file per block would.
  pack(archive, {(dir_.path() / "tree").string()}, {"-ms=2f"});
  ASSERT_FALSE(HasFailure());
  const std::string bytes = readBytes(archive);
  const auto good = readArchiveLayout(archive);
  ASSERT_TRUE(good.ok()) << good.error();
  const auto fileSize = static_cast<std::int64_t>(bytes.size());
  // The archive is split into its 32-byte signature header and its header, and the variants are
  // parsed from memory. No changed archive has to be written to disk.
  const Bytes signature = toBytes(bytes.substr(0, 32));
  const Bytes header = toBytes(bytes.substr(static_cast<std::size_t>(good.value().header.offset)));

  int accepted = 0;
  for (std::size_t at = 0; at < header.size(); ++at) {
    // Four changes to every byte of the header: the lowest bit, one in the middle, the highest,
    // and all eight together.
    for (const std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
      Bytes changed = header;
      changed[at] ^= flip;
      // Sealing starts from the good signature each time, so the offset stays right while size and
      // CRC follow the changed header. The parser then cannot turn the header away for its
      // checksum.
      Bytes sealed = signature;
      seal(sealed, changed);
      const auto layout = parseArchiveLayout(sealed, changed, fileSize);
      // A refusal is a good outcome here. Only the layouts that are accepted have to be
      // consistent.
      if (!layout.ok()) continue;
      ++accepted;  // a flip in a name, a time or a CRC is still a well-formed header
      const auto& l = layout.value();
      std::int64_t end = 32;
      for (const auto& block : l.blocks) {
        // Looser than expectTiles on purpose of the data: a changed size or position may leave a
        // gap between blocks, so they need only be in order and not overlap. The braces around the
        // flip print it as a number and not as a character.
        EXPECT_GE(block.packed.offset, end) << "byte " << at << " ^ " << int{flip};
        end = block.packed.offset + block.packed.size;
      }
      // The last block must end at or before the header; otherwise a range would cover bytes that
      // are not packed data.
      EXPECT_LE(end, l.header.offset) << "byte " << at << " ^ " << int{flip};
      for (const auto& entry : l.entries) {
        if (entry.block) {
          // A caller uses this index on the list of blocks, so an entry that points past it would
          // lead to a read out of bounds.
          EXPECT_LT(*entry.block, l.blocks.size()) << "byte " << at << " ^ " << int{flip};
        }
      }
    }
  }
  // If every change were refused, the checks in the loop would never have run, and the test would
  // pass without showing anything about accepted layouts.
  EXPECT_GT(accepted, 0);
  // A header cut anywhere cannot be whole (cut to nothing, it is the header of an archive without files).
  for (std::size_t size = 1; size < header.size(); ++size) {
    const Bytes cut(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size));
    Bytes sealed = signature;
    // The signature names the size and CRC of the shortened header, so the refusal has to come
    // from reading the header and finding that it ends too early.
    seal(sealed, cut);
    EXPECT_FALSE(parseArchiveLayout(sealed, cut, fileSize).ok()) << "cut to " << size;
  }
}

// ---- Hand-made headers ----

// A header in its parts, each replaceable; by default one file "a" of 5 bytes in one stored block.
struct Header {
  Bytes begin = {0x01, 0x04};                                                   // header, main streams
  Bytes pack = {0x06, 0x00, 0x01, 0x09, 0x05, 0x00};                            // one packed stream of 5 bytes
  Bytes unpack = {0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x05, 0x00};  // one block, one Copy coder
  Bytes sub = {0x08, 0x0A, 0x01, 0x78, 0x56, 0x34, 0x12, 0x00};                 // its one file, CRC 12345678
  Bytes streamsEnd = {0x00};
  Bytes files = {0x05, 0x01, 0x11, 0x05, 0x00, 'a', 0x00, 0x00, 0x00, 0x00};  // one file named "a"
  Bytes end = {0x00};

  // Joins the parts in the order they have in the header. A part set to empty adds no bytes, which
  // is how a case leaves out a whole section such as the file list.
  Bytes bytes() const {
    Bytes all;
    for (const Bytes* part : {&begin, &pack, &unpack, &sub, &streamsEnd, &files, &end}) {
      all.insert(all.end(), part->begin(), part->end());
    }
    return all;
  }
};

// The layout of an archive with `packed` bytes of packed data and then `header`, its CRCs right.
platform::Result<ArchiveLayout> parseCrafted(const Header& parts, std::uint64_t packed = 5) {
  const Bytes header = parts.bytes();
  // Eight bytes of signature and version; the resize then fills the rest of the 32 with zeros, and
  // the offset and seal write over those.
  Bytes signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  signature.resize(32);
  // The offset counts from the end of the signature header, so it equals the number of packed
  // bytes before the header. It has to be set before sealing, because the CRC at byte 8 covers it.
  putLittleEndian(signature, 12, packed, 8);
  seal(signature, header);
  // No packed bytes are made at all: the parser gets the two headers and a file size, here 32 plus
  // the packed bytes plus the header.
  return parseArchiveLayout(signature, header, static_cast<std::int64_t>(32 + packed + header.size()));
}

// Two coders: a Copy (input 0, output 0) and a coder 0x99 of two inputs (1, 2) and one output (1) that
// reads the Copy's output; the packed streams go to inputs 0 and 2. The content is output 1 (7 bytes).
const Bytes kTwoCoders = {0x07, 0x0B, 0x01, 0x00, 0x02, 0x01, 0x00, 0x11, 0x99, 0x02,
                          0x01, 0x01, 0x00, 0x00, 0x02, 0x0C, 0x03, 0x07, 0x00};

// One entry as a case expects it. An empty `crc` or `block` is a claim of its own: the parser must
// report none, not zero.
struct Expected {
  std::string path;
  std::uint64_t size;
  std::optional<std::uint32_t> crc;
  bool directory;
  std::optional<std::size_t> block;
};

// Each case names only the parts of the header it replaces, and the others keep their defaults. A
// change to a default therefore changes every case that does not override that part.
TEST(SevenZipLayoutHeaders, WhatTheArchiverDoesNotWriteIsReadAsTheFormatSays) {
  const struct {
    const char* name;
    Header header;
    // Offsets count from the start of the archive, so the first block starts at 32. Two blocks of
    // 2 and 3 packed bytes give 32 and 34.
    std::vector<ArchiveRange> blocks;
    // One size for each block, in the same order. It need not match the packed size: the case with
    // two coders takes 5 packed bytes and gives 7.
    std::vector<std::uint64_t> unpacked;
    std::vector<Expected> entries;
  } cases[] = {
      {"one stored file", {}, {{32, 5}}, {5}, {{"a", 5, 0x12345678, false, 0}}},
      {"a block's own CRC serves its single file",
       {.unpack = {0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x05, 0x0A, 0x01, 0x78, 0x56, 0x34, 0x12, 0x00},
        .sub = {}},
       {{32, 5}},
       {5},
       {{"a", 5, 0x12345678, false, 0}}},
      {"a block's CRC serves its single file, the other block's files have theirs listed",
       {.pack = {0x06, 0x00, 0x02, 0x09, 0x02, 0x03, 0x00},
        .unpack = {0x07, 0x0B, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x02, 0x03,
                   0x0A, 0x00, 0x80, 0x11, 0x11, 0x11, 0x11, 0x00},  // only the first block's CRC
        .sub = {0x08, 0x0D, 0x01, 0x02, 0x09, 0x01, 0x0A, 0x01, 2, 0, 0, 0, 3, 0, 0, 0, 0x00},
        .files = {0x05, 0x03, 0x11, 0x0D, 0x00, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0x00}},
       {{32, 2}, {34, 3}},
       {2, 3},
       {{"a", 2, 0x11111111u, false, 0}, {"b", 1, 2u, false, 1}, {"c", 2, 3u, false, 1}}},
      {"a block without files is passed over",
       {.pack = {0x06, 0x00, 0x02, 0x09, 0x02, 0x03, 0x00},
        .unpack = {0x07, 0x0B, 0x02, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x02, 0x03, 0x00},
        .sub = {0x08, 0x0D, 0x00, 0x01, 0x0A, 0x01, 0x78, 0x56, 0x34, 0x12, 0x00}},
       {{32, 2}, {34, 3}},
       {2, 3},
       {{"a", 3, 0x12345678, false, 1}}},
      {"two files in a block, the last one's size what remains",
       {.sub = {0x08, 0x0D, 0x02, 0x09, 0x02, 0x0A, 0x01, 1, 0, 0, 0, 2, 0, 0, 0, 0x00},
        .files = {0x05, 0x02, 0x11, 0x09, 0x00, 'a', 0x00, 0x00, 0x00, 'b', 0x00, 0x00, 0x00, 0x00}},
       {{32, 5}},
       {5},
       {{"a", 2, 1u, false, 0}, {"b", 3, 2u, false, 0}}},
      {"two coders: the block's content is the output no coder reads",
       {.pack = {0x06, 0x00, 0x02, 0x09, 0x03, 0x02, 0x00}, .unpack = kTwoCoders},
       {{32, 5}},
       {7},
       {{"a", 7, 0x12345678, false, 0}}},
      {"folders, an empty file, a surrogate pair and properties to pass over",
       {.begin = {0x01, 0x02, 0x20, 0x02, 0xAA, 0xBB, 0x00, 0x04},  // an archive property first
        .files = {0x05, 0x04,
                  0x0E, 0x01, 0xD0,                    // empty streams: d, e, x
                  0x0F, 0x01, 0x60,                    // of those, files: e, x
                  0x19, 0x02, 0x00, 0x00,              // padding
                  0x30, 0x01, 0x55,                    // a property nobody knows
                  0x14, 0x03, 0x00, 0x00, 0x00,        // modification times, none defined
                  0x11, 0x13, 0x00, 'd', 0, 0, 0, 'e', 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'x', 0, 0, 0,
                  0x15, 0x12, 0x01, 0x00, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0, 0, 0x10, 0, 0, 0,  // x: a folder
                  0x00}},
       {{32, 5}},
       {5},
       {{"d", 0, std::nullopt, true, std::nullopt},
        {"e", 0, std::nullopt, false, std::nullopt},
        {"\xF0\x9F\x98\x80", 5, 0x12345678, false, 0},
        {"x", 0, std::nullopt, true, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The default of 5 packed bytes holds for every case, so those with two packed streams divide
    // it, as 2 and 3 or as 3 and 2.
    const auto layout = parseCrafted(c.header);
    ASSERT_TRUE(layout.ok()) << layout.error();
    const auto& l = layout.value();
    // The loop below uses one index for three lists, so a wrong number of blocks has to stop the
    // test here.
    ASSERT_EQ(l.blocks.size(), c.blocks.size());
    for (std::size_t b = 0; b < l.blocks.size(); ++b) {
      EXPECT_EQ(l.blocks[b].packed, c.blocks[b]) << "block " << b;
      EXPECT_EQ(l.blocks[b].unpackedSize, c.unpacked[b]) << "block " << b;
    }
    ASSERT_EQ(l.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < l.entries.size(); ++i) {
      const auto& got = l.entries[i];
      const auto& want = c.entries[i];
      EXPECT_EQ(got.path, want.path) << i;
      // Where two files share a block, only the first one's size is in the header. In that case
      // the block has 5 bytes and the first file 2, so the second must come out as 3.
      EXPECT_EQ(got.size, want.size) << want.path;
      // Both sides are optionals here: none equals only none, so a CRC reported for a folder or an
      // empty file fails.
      EXPECT_EQ(got.crc, want.crc) << want.path;
      EXPECT_EQ(got.directory, want.directory) << want.path;
      EXPECT_EQ(got.block, want.block) << want.path;
    }
  }
}

TEST(SevenZipLayoutHeaders, MalformedHeadersAreRefusedWithoutAllocatingWhatTheyClaim) {
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};  // 2^60 - 1
  // Builds a part from a short beginning and a long number. It takes the first by value, so it can
  // append to its own copy and return it.
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const struct {
    const char* name;
    Header header;
    // A phrase from the message and not the whole of it. It must be one that tells the check
    // apart, since many of these headers would be refused somewhere even if the intended check
    // were gone.
    const char* error;
  } cases[] = {
      {"a packed stream reaching into the header",
       {.pack = {0x06, 0x00, 0x01, 0x09, 0x06, 0x00}},
       "past the start of the 7z header"},
      {"the packed data's position overflowing",
       {.pack = with({0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x09, 0x05, 0x00})},
       "overflows"},
      {"packed streams without sizes", {.pack = {0x06, 0x00, 0x01, 0x00}}, "no sizes"},
      {"more blocks than the header holds", {.unpack = with({0x07, 0x0B}, huge)}, "more blocks than it can hold"},
      {"blocks stored outside the header",
       {.unpack = {0x07, 0x0B, 0x01, 0x01, 0x00, 0x0C, 0x05, 0x00}},
       "outside the header"},
      {"more coders than any block has", {.unpack = {0x07, 0x0B, 0x01, 0x00, 0x41, 0x01, 0x00}}, "65 coders"},
      {"a coder with alternative methods",
       {.unpack = {0x07, 0x0B, 0x01, 0x00, 0x01, 0x81, 0x00, 0x0C, 0x05, 0x00}},
       "unsupported flags"},
      {"a bind pair naming a missing output",
       {.unpack = {0x07, 0x0B, 0x01, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x05, 0x0C, 0x05, 0x05, 0x00}},
       "wrongly bound"},
      {"a packed stream into an input a coder feeds",
       {.pack = {0x06, 0x00, 0x02, 0x09, 0x03, 0x02, 0x00},
        .unpack = {0x07, 0x0B, 0x01, 0x00, 0x02, 0x01, 0x00, 0x11, 0x99, 0x02, 0x01, 0x01, 0x00, 0x01, 0x02, 0x0C, 0x03,
                   0x07, 0x00}},
       "packed streams are wrongly bound"},
      {"blocks using more packed streams than there are",
       {.unpack = kTwoCoders},
       "use 2 packed streams, the archive has 1"},
      {"more files in a block than the header holds", {.sub = with({0x08, 0x0D}, huge)}, "more files than it can hold"},
      {"a block's files larger than the block", {.sub = {0x08, 0x0D, 0x02, 0x09, 0x06, 0x00}}, "larger than the block"},
      {"a block's files without sizes", {.sub = {0x08, 0x0D, 0x02, 0x00}}, "have no sizes"},
      {"more files with content than packed files",
       {.files = {0x05, 0x02, 0x11, 0x09, 0x00, 'a', 0, 0, 0, 'b', 0, 0, 0, 0x00}},
       "more files with content"},
      {"packed files without files", {.files = {0x05, 0x00, 0x00}}, "1 packed files but 0 files"},
      {"packed files without a file list", {.files = {}}, "no file list"},
      {"more files than their names could fill", {.files = {0x05, 0x7F, 0x00}}, "more files than it can hold"},
      {"files without names", {.files = {0x05, 0x01, 0x00}}, "no names"},
      {"a name with half a surrogate pair",
       {.files = {0x05, 0x01, 0x11, 0x05, 0x00, 0x00, 0xD8, 0x00, 0x00, 0x00}},
       "not UTF-16"},
      {"a name running past its property",
       {.files = {0x05, 0x01, 0x11, 0x03, 0x00, 'a', 0x00, 0x00, 0x00, 0x00}},
       "ends inside an item"},
      {"a name list longer than the files",
       {.files = {0x05, 0x01, 0x11, 0x07, 0x00, 'a', 0, 0, 0, 'b', 0, 0x00}},
       "more than the files' names"},
      {"a folder with content",
       {.files = {0x05, 0x01, 0x11, 0x05, 0x00, 'a', 0, 0, 0, 0x15, 0x06, 0x01, 0x00, 0x10, 0, 0, 0, 0x00}},
       "has content but is marked as a folder"},
      {"empty files listed before the empty streams",
       {.files = {0x05, 0x01, 0x0F, 0x01, 0x00, 0x0E, 0x01, 0x00, 0x11, 0x05, 0x00, 'a', 0, 0, 0, 0x00}},
       "before the empty streams"},
      {"a deletion marker",
       {.files = {0x05, 0x01, 0x0E, 0x01, 0x80, 0x10, 0x01, 0x80, 0x11, 0x05, 0x00, 'a', 0, 0, 0, 0x00}},
       "anti-items"},
      {"additional streams", {.begin = {0x01, 0x03}}, "additional streams"},
      {"bytes after the header's end", {.end = {0x00, 0x00}}, "does not end where it should"},
      {"a compressed header", {.begin = {0x17}}, "compressed; pack the archive with -mhc=off"},
      {"an encrypted header",
       {.begin = {0x17},
        .unpack = {0x07, 0x0B, 0x01, 0x00, 0x01, 0x24, 0x06, 0xF1, 0x07, 0x01, 0x01, 0x00, 0x0C, 0x05, 0x00}},
       "encrypted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parseCrafted gives every header right CRCs and a fitting file size, so a refusal comes from
    // the content. For the counts near 2^60, trying to reserve room for that many items would
    // throw and fail the case.
    const auto layout = parseCrafted(c.header);
    ASSERT_FALSE(layout.ok());
    EXPECT_NE(layout.error().find(c.error), std::string::npos) << layout.error();
  }
}

TEST(SevenZipLayoutHeaders, TheSignatureHeaderMustNameAHeaderInsideTheFile) {
  const Bytes header = Header{}.bytes();
  const struct {
    const char* name;
    // Added to 32 to find the header. The second case uses 2^64 - 3, where the sum wraps round to
    // 29: a check that simply adds would see a header near the start of a large file and accept
    // it.
    std::uint64_t offset;
    // Given as a number, with no file behind it. The first case is one byte less than 32 + 5 + the
    // header's size, the smallest shortage there can be; the last is one byte less than a
    // signature header.
    std::int64_t fileSize;
    const char* error;
  } cases[] = {
      {"the header one byte past the end", 5, 32 + 5 + static_cast<std::int64_t>(header.size()) - 1, "past the end"},
      {"an offset that wraps around", ~std::uint64_t{0} - 2, 1 << 20, "past the end"},
      {"a file shorter than the signature header", 5, 31, "shorter than its signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    signature.resize(32);
    putLittleEndian(signature, 12, c.offset, 8);
    // Sealed with the odd offset already in place, so the CRC is right and only the check on the
    // position can refuse it.
    seal(signature, header);
    const auto layout = parseArchiveLayout(signature, header, c.fileSize);
    ASSERT_FALSE(layout.ok());
    EXPECT_NE(layout.error().find(c.error), std::string::npos) << layout.error();
  }
  // The span given must be the header the signature names.
  Bytes signature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  signature.resize(32);
  putLittleEndian(signature, 12, 5, 8);
  seal(signature, header);
  // One byte fewer than the size the signature states. The file size passed below is ample, so the
  // end of the file is not the reason for the refusal.
  const Bytes shorter(header.begin(), header.end() - 1);
  EXPECT_FALSE(parseArchiveLayout(signature, shorter, 1 << 20).ok());
  // The signature header is cut to 31 of its 32 bytes, which must be refused before a field near
  // its end is read.
  EXPECT_FALSE(parseArchiveLayout(std::span(signature).first(31), header, 1 << 20).ok());
}

}  // namespace
}  // namespace launcher
