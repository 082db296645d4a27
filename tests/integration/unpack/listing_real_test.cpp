// The CRC list made from the real archiver's listing of real archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "support/temp_dir.h"
#include "unpack/rectify_files.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace unpack_testing;

// One way of packing the same game tree. The name becomes the test's suffix, so it must be unique
// among the variants and made of letters, digits and underscores.
struct Variant {
  const char* name;
  const char* archiveName;
  std::vector<std::string> switches;
  // When true, the expected list gains each folder with CRC 0, the same value a zero-byte file
  // has.
  bool foldersLookLikeEmptyFiles;  // no attributes stored
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class RealListing : public ::testing::TestWithParam<Variant> {};

TEST_P(RealListing, ListHoldsEveryFileWithItsCrcInByteOrder) {
  testing_support::TempDir dir;
  const auto files = writeGameTree(dir.path() / "src");
  const fs::path root = dir.path() / "root";
  const fs::path archive = root / GetParam().archiveName;
  fs::create_directories(root);
  pack(dir.path() / "src", archive, GetParam().switches);
  // A stale list of the same version must not survive.
  writeText(root / "1.0.7-list.json", "{\"WindowsNoEditor/old\":1}");

  ASSERT_TRUE(Use7zipCalculateHashValues(sevenZip(), archive.string(), "1.0.7").ok());

  std::map<std::string, std::uint32_t> expected;
  // The map sorts its keys by byte value, which gives the order the list must have; the final
  // comparison is of the whole text, so order counts as much as content.
  for (const auto& [path, content] : files) expected[native(path)] = referenceCrc(content);
  if (GetParam().foldersLookLikeEmptyFiles) {
    for (const auto& folder : gameTreeFolders()) expected[native(folder)] = 0;
  }
  EXPECT_EQ(readText(root / "1.0.7-list.json"), expectedList(expected));
}

INSTANTIATE_TEST_SUITE_P(Archives, RealListing,
                         ::testing::Values(Variant{"sevenzip", "game.7z", {}, false},
                                           Variant{"sevenzip_times", "game.7z", {"-mtc=on", "-mta=on"}, false},
                                           Variant{"sevenzip_no_attributes", "game.7z", {"-mtr=off"}, true},
                                           Variant{"zip", "game.zip", {"-tzip"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealListing, FailedListingLeavesNoListAndIsReported) {
  testing_support::TempDir dir;
  writeText(dir.path() / "game.7z", "this is not an archive");
  writeText(dir.path() / "2.0-list.json", "{\"WindowsNoEditor/old\":1}");
  const auto listed = Use7zipCalculateHashValues(sevenZip(), (dir.path() / "game.7z").string(), "2.0");
  ASSERT_FALSE(listed.ok());
  // rfind with position 0 matches at the start only, so the message must begin with the status and
  // may go on freely.
  EXPECT_EQ(listed.error().rfind("exit status 2", 0), 0u) << listed.error();
  // The old list must be gone too: left behind, it would pass for the listing of this archive.
  EXPECT_FALSE(fs::exists(dir.path() / "2.0-list.json"));

  // Here the program itself cannot be started, as opposed to starting and rejecting the archive.
  const auto missingProgram =
      Use7zipCalculateHashValues((dir.path() / "no-7z").string(), (dir.path() / "game.7z").string(), "2.0");
  EXPECT_FALSE(missingProgram.ok());
}

// Entry names that look like switches, list files or wildcards are names to the
// archiver: each extraction writes exactly that one file and nothing else.
TEST(HostileNames, SingleExtractionWritesOnlyTheNamedEntry) {
  testing_support::TempDir dir;
  const fs::path src = dir.path() / "src";
  // The decoys show a misreading: "aXbY" fits the pattern "a*b?", and "list" holds lines that
  // would act as a pattern and a switch if "@list" were taken as a list file.
  std::map<std::string, std::string> rootFiles = {
      {"-x", "dash"}, {"@list", "at"}, {"aXbY", "other"}, {"list", "a*b?\n-x\n"}, {"-y", "y"}};
  std::vector<std::string> extracted = {"-x", "@list", "-y"};
  if (wildcardsInFileNames()) {
    rootFiles["a*b?"] = "wild";
    extracted.push_back("a*b?");
  }
  std::vector<std::string> names;
  for (const auto& [name, content] : rootFiles) {
    writeText(src / name, content);
    names.push_back(name);
  }
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const fs::path archive = out / "game.7z";
  packAtRoot(src, archive, names);

  for (const std::string& entry : extracted) {
    SCOPED_TRACE(entry);
    // Clears what the previous round extracted; names not present are no error. The archive in the
    // same folder stays.
    for (const auto& [name, content] : rootFiles) fs::remove(out / name);
    ASSERT_TRUE(UnzipSingleFile(sevenZip(), archive.string(), entry).ok());
    std::vector<std::string> present;
    for (const auto& item : fs::directory_iterator(out)) {
      if (item.path().filename() != "game.7z") present.push_back(item.path().filename().string());
    }
    // Comparing the whole folder catches extra files as well as a missing one.
    EXPECT_EQ(present, std::vector<std::string>{entry});
    EXPECT_EQ(readText(out / entry), rootFiles.at(entry));
  }
}

}  // namespace
}  // namespace launcher
