// What the maker's program publishes: the layout it reads from the archiver's listing (a packed
// header) is the one the header itself gives, for every packing a maker may choose; and a published
// map lets the archiver extract a file from a copy holding nothing but the header and that file's block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/launcher_values.h"
#include "common/paths.h"
#include "package_publisher.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "unpack/seven_zip.h"
#include "unpack/seven_zip_layout.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;

// Contents depend only on the arguments, so every run packs the same bytes. The compressible form
// writes runs of seven equal letters from a to e: seed 3 starts with seven d, then seven e, then
// seven a. Only seed modulo 5 matters there, so seeds 2 and 7 give the same text. The other form
// takes the low byte of each generator value, which leaves a packer almost nothing to shorten.
std::string bytesOf(std::size_t size, unsigned seed, bool compressible) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = compressible ? static_cast<char>('a' + (i / 7 + seed) % 5) : static_cast<char>(generator() & 0xff);
  }
  return bytes;
}

// Binary mode keeps Windows from translating line ends, so archives and maps arrive byte for byte.
// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds a fresh game tree for each test: three large random files, forty repetitive ones, an
// empty file, a program and an empty folder. That is 3 + 40 + 1 + 1 = 45 files, the count the
// second test expects.
class Publishing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launcher values are shared by the whole process, so they are reset before launcherDir is
    // set here and again in TearDown, which keeps one test's folder from reaching the next.
    resetLauncherValues();
    launcherValues().launcherDir = LAUNCHER_BIN_DIR;
    const fs::path game = dir_.path() / "game" / "WindowsNoEditor";
    fs::create_directories(game / "Content");
    fs::create_directories(game / "Empty");
    // Each file is 1300 KiB, more than the 1 MiB that -ms=1m allows a solid block.
    for (int i = 0; i < 3; ++i) {
      std::ofstream(game / "Content" / ("pak" + std::to_string(i) + ".pak"), std::ios::binary)
          << bytesOf(1300 * 1024, static_cast<unsigned>(i), false);
    }
    // Forty files of 30000 bytes make 1,200,000 bytes, also over 1 MiB, so small files too have to
    // be spread over blocks under -ms=1m.
    for (int i = 0; i < 40; ++i) {
      std::ofstream(game / ("notes" + std::to_string(i) + ".txt"), std::ios::binary)
          << bytesOf(30000, static_cast<unsigned>(i), true);
    }
    std::ofstream(game / "empty.log", std::ios::binary);
    // An executable: 7-Zip gives it a filter of its own (BCJ, or BCJ2 at -mx=9: four packed streams).
    fs::copy_file(fs::path(LAUNCHER_BIN_DIR) / (std::string("sample_game") + platform::executableSuffix()), game / "ZB.exe");
  }
  void TearDown() override { resetLauncherValues(); }

  // Archives the content of the game folder, so stored paths start at WindowsNoEditor. The
  // caller's switches must come before "--", after which 7-Zip takes everything as a name. A
  // failed run is recorded as a test failure, yet the path is still returned.
  std::string pack(const std::string& name, const std::vector<std::string>& switches) {
    const std::string archive = (dir_.path() / name).string();
    std::vector<std::string> args{"a", "-t7z", "-bd", "-y"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.insert(args.end(), {"--", archive, paths::joinPath((dir_.path() / "game").string(), "*")});
    auto packed = runSevenZip(sevenZipProgramPath(), args);
    EXPECT_TRUE(packed.ok()) << packed.error();
    return archive;
  }

  testing_support::TempDir dir_;
};

TEST_F(Publishing, TheListingGivesTheLayoutTheHeaderItselfGives) {
  // The cases cover limited solid blocks, one block per file (-ms=off), stored data (-mx=0), the
  // BCJ2 filter and full solid mode. Each case needs at least two switches, because the trace
  // message reads the first two.
  const std::vector<std::vector<std::string>> packings = {
      {"-mx=5", "-ms=1m"}, {"-mx=1", "-ms=off"}, {"-mx=0", "-ms=1m"}, {"-mx=9", "-ms=64k", "-mf=BCJ2"}, {"-mx=5", "-ms=on"}};
  for (std::size_t i = 0; i < packings.size(); ++i) {
    std::vector<std::string> switches = packings[i];
    SCOPED_TRACE(switches[0] + " " + switches[1]);
    // Leaves the archive header uncompressed for readArchiveLayout.
    switches.push_back("-mhc=off");
    const std::string archive = pack("plain" + std::to_string(i) + ".7z", switches);
    auto fromHeader = readArchiveLayout(archive);
    auto fromListing = layoutFromListing(sevenZipProgramPath(), archive);
    ASSERT_TRUE(fromHeader.ok()) << fromHeader.error();
    ASSERT_TRUE(fromListing.ok()) << fromListing.error();
    EXPECT_EQ(fromListing.value().header, fromHeader.value().header);
    // The sizes are asserted, not just expected: the loop indexes both lists by the header's count
    // and would run past the end of a shorter listing.
    ASSERT_EQ(fromListing.value().blocks.size(), fromHeader.value().blocks.size());
    for (std::size_t b = 0; b < fromHeader.value().blocks.size(); ++b) {
      EXPECT_EQ(fromListing.value().blocks[b].packed, fromHeader.value().blocks[b].packed) << "block " << b;
      EXPECT_EQ(fromListing.value().blocks[b].unpackedSize, fromHeader.value().blocks[b].unpackedSize) << "block " << b;
    }
    ASSERT_EQ(fromListing.value().entries.size(), fromHeader.value().entries.size());
    for (std::size_t e = 0; e < fromHeader.value().entries.size(); ++e) {
      const auto& a = fromListing.value().entries[e];
      const auto& b = fromHeader.value().entries[e];
      // The archiver's listing names paths with the system's separator; the header stores '/'.
      std::string listedPath = a.path;
      std::replace(listedPath.begin(), listedPath.end(), '\\', '/');
      EXPECT_EQ(listedPath, b.path);
      EXPECT_EQ(a.size, b.size) << a.path;
      EXPECT_EQ(a.crc, b.crc) << a.path;
      EXPECT_EQ(a.directory, b.directory) << a.path;
      EXPECT_EQ(a.block, b.block) << a.path;
    }
  }
}

TEST_F(Publishing, AFileComesOutOfACopyHoldingOnlyTheHeaderAndItsBlock) {
  for (const bool packedHeader : {true, false}) {
    SCOPED_TRACE(packedHeader ? "packed header" : "unpacked header");
    PublishOptions options;
    options.sevenZip = sevenZipProgramPath();
    options.packedHeader = packedHeader;
    const std::string name = packedHeader ? "packed" : "plain";
    const std::string archive = (dir_.path() / (name + ".7z")).string();
    const std::string mapPath = (dir_.path() / (name + ".blockmap")).string();
    auto published = publishPackage((dir_.path() / "game").string(), archive, mapPath, options);
    ASSERT_TRUE(published.ok()) << published.error();
    const BlockMap& map = published.value().map;
    // Decoding the written file and comparing it with the map in memory checks that encoding loses
    // nothing.
    auto reread = decodeBlockMap(readAll(mapPath));
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ(reread.value(), map);
    EXPECT_EQ(map.files.size(), 45u);  // folders are not listed

    // A copy of the archive with holes everywhere but the header and the block of notes7.txt.
    const std::string whole = readAll(archive);
    // The copy keeps the full length, so every offset in the map points to the same place in it as
    // in the archive.
    std::string sparse(whole.size(), '\0');
    const MappedFile* wanted = nullptr;
    for (const auto& file : map.files) {
      if (file.path == "WindowsNoEditor/notes7.txt") wanted = &file;
    }
    ASSERT_NE(wanted, nullptr);
    // The header may consist of several ranges, so the block's range is simply appended to a copy
    // of that list.
    std::vector<MappedRange> kept = map.header;
    kept.push_back(map.blocks[static_cast<std::size_t>(wanted->block)]);
    for (const auto& range : kept) {
      sparse.replace(static_cast<std::size_t>(range.offset), static_cast<std::size_t>(range.size),
                     whole, static_cast<std::size_t>(range.offset), static_cast<std::size_t>(range.size));
    }
    const fs::path copyDir = dir_.path() / (name + "-copy");
    fs::create_directories(copyDir);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the archiver opens the copy.
    std::ofstream(copyDir / "copy.7z", std::ios::binary) << sparse;
    auto extracted = UnzipFiles(sevenZipProgramPath(), (copyDir / "copy.7z").string(),
                                {paths::cleanPath(wanted->path)});
    ASSERT_TRUE(extracted.ok()) << extracted.error();
    // Extraction writes beside the archive. The copy has a folder of its own, so this compares a
    // newly extracted file with the source.
    EXPECT_EQ(readAll(copyDir / "WindowsNoEditor/notes7.txt"), readAll(dir_.path() / "game/WindowsNoEditor/notes7.txt"));
    // A file of another block does not come out of it.
    const MappedFile* other = nullptr;
    for (const auto& file : map.files) {
      // Files with a negative block are passed over, since they have no block whose absence could
      // make extraction fail.
      if (file.block >= 0 && file.block != wanted->block) other = &file;
    }
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(UnzipFiles(sevenZipProgramPath(), (copyDir / "copy.7z").string(), {paths::cleanPath(other->path)}).ok());
  }
}

}  // namespace
}  // namespace launcher
