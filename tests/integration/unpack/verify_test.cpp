// Verification of an extracted tree against the CRC list, with re-extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>

#include "archive_fixture.h"
#include "log/log.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "unpack/rectify_files.h"
#include "unpack/unpack_progress.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace unpack_testing;

// The log lines written during the test, read back from a temporary file.
class CapturedLog {
 public:
  CapturedLog() : file_(std::tmpfile()) { previous_ = logging::setShared(std::make_unique<logging::Logger>(file_, nullptr)); }
  ~CapturedLog() { logging::setShared(std::move(previous_)); }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string all;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) all.append(buffer, n);
    return all;
  }
  size_t count(const std::string& needle) {
    const std::string all = text();
    size_t found = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++found;
    return found;
  }

 private:
  std::FILE* file_;
  std::unique_ptr<logging::Logger> previous_;
};

class Verification : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = writeGameTree(dir_.path() / "src");
    fs::create_directories(root_);
    pack(dir_.path() / "src", archive_, {});
    ASSERT_TRUE(Use7zipCalculateHashValues(sevenZip(), archive_.string(), kVersion, &listed_).ok());
    std::promise<platform::Result<void>> outcome;
    Unzip7zFile(sevenZip(), archive_.string(), outcome);
    ASSERT_TRUE(outcome.get_future().get().ok());
  }

  // Files that the check reads: everything but the zero-byte one.
  size_t nonEmptyFiles() const {
    size_t n = 0;
    for (const auto& [path, content] : files_) n += content.empty() ? 0 : 1;
    return n;
  }

  static constexpr const char* kVersion = "3.1.4";
  testing_support::TempDir dir_;
  fs::path root_ = dir_.path() / "root";
  fs::path archive_ = root_ / "game.7z";
  std::map<std::string, std::string> files_;
  CrcTable listed_;  // the table the CRC list was written from
};

TEST_F(Verification, IntactTreePassesEveryFileAtFirstSight) {
  VerifyCounters counters;
  ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, &counters).ok());
  EXPECT_EQ(counters.mapLen, files_.size());
  EXPECT_EQ(counters.existNum, nonEmptyFiles());
  EXPECT_EQ(counters.verifyPassNum, nonEmptyFiles());
  EXPECT_EQ(counters.notExistNum, 0u);
}

TEST_F(Verification, ChangedFilesAreExtractedAgainAndCountedApart) {
  std::vector<std::string> changed = {"WindowsNoEditor/with space.txt", "WindowsNoEditor/中文目录/文件 一.txt",
                                      "WindowsNoEditor/aXbY"};
  if (wildcardsInFileNames()) changed.push_back("WindowsNoEditor/a*b?");
  for (const auto& name : changed) writeText(root_ / fs::u8path(name), "changed on disk: 坏");
  writeText(root_ / "WindowsNoEditor/not-in-archive.txt", "extra");

  VerifyCounters counters;
  ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, &counters).ok());
  EXPECT_EQ(counters.notExistNum, 1u);
  EXPECT_EQ(counters.existNum, nonEmptyFiles());
  EXPECT_EQ(counters.verifyPassNum, nonEmptyFiles() - changed.size());
  for (const auto& name : changed) EXPECT_EQ(readText(root_ / fs::u8path(name)), files_.at(name)) << name;
  EXPECT_EQ(readText(root_ / "WindowsNoEditor/not-in-archive.txt"), "extra");
}

// The walk sees only what is on disk: files of the list that are gone, or were emptied
// (the walk skips empty files), are found from the list and extracted again.
TEST_F(Verification, FilesMissingOnDiskAreExtractedAgain) {
  const std::vector<std::string> deleted = {"WindowsNoEditor/-x", "WindowsNoEditor/sub/deep/b.bin",
                                            "WindowsNoEditor/zero"};
  for (const auto& name : deleted) fs::remove(root_ / fs::u8path(name));
  fs::remove_all(root_ / fs::u8path("WindowsNoEditor/中文目录"));
  writeText(root_ / "WindowsNoEditor/@list", "");

  CapturedLog log;
  VerifyCounters counters;
  ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, &counters).ok());
  for (const auto& [name, content] : files_) EXPECT_TRUE(readText(root_ / fs::u8path(name)) == content) << name;
  EXPECT_EQ(log.count("needReUnzipPath: " + native("WindowsNoEditor/中文目录/文件 一.txt")), 1u);
  EXPECT_EQ(log.count("needReUnzipPath: " + native("WindowsNoEditor/zero")), 1u);
  // All of them in one run of the archiver, which reads the archive's whole index each time.
  EXPECT_EQ(log.count("files extracted again in one run of the archiver"), 1u) << log.text();
  // Restored files count as found (the emptied one too), none as passed at first sight.
  const size_t restored = deleted.size() + 2;
  EXPECT_EQ(counters.existNum, nonEmptyFiles() + 1);
  EXPECT_EQ(counters.verifyPassNum, nonEmptyFiles() + 1 - restored);
  EXPECT_EQ(counters.notExistNum, 0u);
}

// A file the list names but that extraction cannot bring back fails the check, named in the log
// with the CRC the list gives; files after it are not extracted again but named as well.
TEST_F(Verification, FileThatStaysMissingFailsTheCheckAndIsNamed) {
  struct Case {
    const char* name;
    std::string missing;
    std::function<std::string()> arrange;  // gives the archiver to use
    std::vector<WrongFile> stillWrong;
  };
  const auto listed = [&](const std::string& path) { return referenceCrc(files_.at(path)); };
  const Case cases[] = {
      {"listed but not in the archive", native("WindowsNoEditor/sub/ghost.txt"),
       [&] {
         std::map<std::string, std::uint32_t> table;
         for (const auto& [path, content] : files_) table[native(path)] = referenceCrc(content);
         table[native("WindowsNoEditor/sub/ghost.txt")] = 0x1234u;
         writeText(root_ / (std::string(kVersion) + "-list.json"), expectedList(table));
         return sevenZip();
       },
       {{native("WindowsNoEditor/sub/ghost.txt"), 0x1234u, std::nullopt}}},
      {"the archiver fails", native("WindowsNoEditor/a.txt"),
       [&] {
         EXPECT_TRUE(Use7zipCalculateHashValues(sevenZip(), archive_.string(), kVersion).ok());
         fs::remove(root_ / "WindowsNoEditor/a.txt");
         fs::remove(root_ / "WindowsNoEditor/with space.txt");
         return archiverIn(failingArchiverDir(dir_.path()));
       },
       {{native("WindowsNoEditor/a.txt"), listed("WindowsNoEditor/a.txt"), std::nullopt},
        {native("WindowsNoEditor/with space.txt"), listed("WindowsNoEditor/with space.txt"), std::nullopt}}},
      // A security scanner removes the two files each time they are written.
      {"removed after every extraction", native("WindowsNoEditor/q1.scan"),
       [&] {
         const std::vector<std::string> scanned = {"WindowsNoEditor/q1.scan", "WindowsNoEditor/sub/q2.scan"};
         for (const auto& name : scanned) writeText(dir_.path() / "src" / name, name);
         pack(dir_.path() / "src", archive_, {});
         EXPECT_TRUE(Use7zipCalculateHashValues(sevenZip(), archive_.string(), kVersion).ok());
         std::promise<platform::Result<void>> outcome;
         Unzip7zFile(sevenZip(), archive_.string(), outcome);
         EXPECT_TRUE(outcome.get_future().get().ok());
         for (const auto& name : scanned) fs::remove(root_ / name);
         return archiverIn(quarantiningArchiverDir(dir_.path()));
       },
       {{native("WindowsNoEditor/q1.scan"), referenceCrc("WindowsNoEditor/q1.scan"), std::nullopt},
        {native("WindowsNoEditor/sub/q2.scan"), referenceCrc("WindowsNoEditor/sub/q2.scan"), std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = c.arrange();
    CapturedLog log;
    std::vector<WrongFile> stillWrong;
    const auto result = VerifyUnzipedFiles(program, archive_.string(), kVersion, nullptr, &stillWrong);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Missing after unzip single file: " + c.missing);
    EXPECT_EQ(log.count("needReUnzipPath: " + c.missing), 3u);
    // The first attempt at every wrong file is one shared run; after it only the first file still
    // wrong is tried again, the files after it are only compared.
    EXPECT_EQ(log.count("needReUnzipPath: "), 3u + c.stillWrong.size() - 1);
    EXPECT_EQ(log.count("After unzip single file, it is still missing: " + c.missing), 1u);
    EXPECT_EQ(log.count("mapLen:"), 0u);
    ASSERT_EQ(stillWrong.size(), c.stillWrong.size());
    std::string line = "files still wrong after their repairs: ";
    for (std::size_t i = 0; i < c.stillWrong.size(); ++i) {
      EXPECT_EQ(stillWrong[i].Path, c.stillWrong[i].Path);
      EXPECT_EQ(stillWrong[i].listed, c.stillWrong[i].listed);
      EXPECT_EQ(stillWrong[i].found, c.stillWrong[i].found);
      line += (i ? ", " : "") + c.stillWrong[i].Path + " (listed " + std::to_string(c.stillWrong[i].listed) +
              ", missing)";
    }
    EXPECT_EQ(log.count(line + "\n"), 1u) << log.text();
  }
}

// During the extraction every file the archiver has finished is read (the last one it named once it
// has ended); the check keeps such a CRC only while the file's size and time are unchanged, so a file
// another program changed or removed after that read is read again and repaired.
TEST_F(Verification, FilesReadDuringTheExtractionCountOnlyWhileUnchanged) {
  const auto extractReading = [&] {
    CheckWhileExtracting early(root_.string(), listed_);
    std::promise<platform::Result<void>> outcome;
    Unzip7zFile(sevenZip(), archive_.string(), outcome, [&](std::string_view item) { early.begun(item); });
    EXPECT_TRUE(outcome.get_future().get().ok());
    return early.finish();
  };
  {
    const EarlyContents early = extractReading();
    EXPECT_EQ(early.size(), nonEmptyFiles());
    early.forEach([&](std::string_view path, const EarlyContent& content) {
      std::string key(path);
      std::replace(key.begin(), key.end(), '\\', '/');
      ASSERT_TRUE(files_.contains(key)) << path;
      EXPECT_EQ(content.crc, referenceCrc(files_.at(key))) << path;
      EXPECT_EQ(content.size, files_.at(key).size()) << path;
    });
  }
  const struct {
    const char* name;
    std::function<void(const fs::path& file, EarlyContents& early, const std::string& key)> change;
    std::size_t repaired = 1;
  } cases[] = {
      // Proves the early CRC is what counts while nothing changed: a wrong one makes a repair.
      {"unchanged, with a wrong early CRC", [](const fs::path&, EarlyContents& early, const std::string& key) {
         ASSERT_NE(early.find(key), nullptr);
         early.find(key)->crc ^= 1;
       }},
      {"rewritten with as many other bytes", [](const fs::path& file, EarlyContents&, const std::string&) {
         const auto before = fs::last_write_time(file);
         std::string other = readText(file);
         for (char& c : other) c = static_cast<char>(c ^ 0x55);
         writeText(file, other);
         EXPECT_NE(fs::last_write_time(file), before);
       }},
      {"made longer", [](const fs::path& file, EarlyContents&, const std::string&) {
         writeText(file, readText(file) + "more");
       }},
      {"removed", [](const fs::path& file, EarlyContents&, const std::string&) { fs::remove(file); }},
      // The list on disk is what counts, not the listing kept in memory (last: the listing stays changed).
      {"the listing in memory no longer what the list on disk holds",
       [this](const fs::path&, EarlyContents&, const std::string& key) { *listed_.find(key) ^= 1; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EarlyContents early = extractReading();
    ASSERT_FALSE(early.empty());
    std::string key;
    early.forEach([&](std::string_view path, const EarlyContent&) {
      if (key.empty()) key = path;
    });
    const fs::path file = root_ / fs::u8path(key);
    c.change(file, early, key);

    VerifyCounters counters;
    ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, &counters, nullptr, &early).ok());
    EXPECT_EQ(counters.existNum, nonEmptyFiles());
    EXPECT_EQ(counters.verifyPassNum, nonEmptyFiles() - c.repaired) << "repaired";
    std::string name = key;
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(readText(file), files_.at(name));
  }
}

TEST_F(Verification, TheUnpackWindowLearnsHowManyFilesAreCheckedAndRepaired) {
  unpackProgress().begin();
  unpackProgress().listed(files_.size());
  unpackProgress().startChecking();
  ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion).ok());
  EXPECT_EQ(unpackProgress().state().phase, UnpackPhase::Checking) << "nothing to repair";
  EXPECT_EQ(unpackProgress().state().checkedFiles, nonEmptyFiles());

  writeText(root_ / "WindowsNoEditor/a.txt", "changed");
  writeText(root_ / "WindowsNoEditor/aXbY", "changed too");
  unpackProgress().startChecking();
  ASSERT_TRUE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion).ok());
  const auto state = unpackProgress().state();
  EXPECT_EQ(state.phase, UnpackPhase::Repairing);
  EXPECT_EQ(state.repairingFiles, 2u);
  EXPECT_EQ(unpackProgressText(state, ProgressLanguage::English), "Repairing 2 files…");
}

TEST_F(Verification, FileThatStaysWrongEndsTheCheckAfterThreeExtractions) {
  // The list claims other CRCs for a.txt and for "with space.txt" (which comes after it), so no
  // extraction can make them match; "-x" is missing.
  std::map<std::string, std::uint32_t> table;
  for (const auto& [path, content] : files_) table[native(path)] = referenceCrc(content);
  table[native("WindowsNoEditor/a.txt")] ^= 1;
  table[native("WindowsNoEditor/with space.txt")] ^= 1;
  writeText(root_ / (std::string(kVersion) + "-list.json"), expectedList(table));
  writeText(root_ / "WindowsNoEditor/with space.txt", "changed, comes after a.txt");

  fs::remove(root_ / "WindowsNoEditor/-x");

  CapturedLog log;
  VerifyCounters counters;
  std::vector<WrongFile> stillWrong;
  const auto result = VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, &counters, &stillWrong);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Does not match after unzip single file!");
  // The first attempt at the three wrong files is one shared run; then only a.txt, the first still
  // wrong, is tried twice more.
  EXPECT_EQ(log.count("needReUnzipPath: " + native("WindowsNoEditor/a.txt")), 3u);
  EXPECT_EQ(log.count("needReUnzipPath: "), 5u);
  // Every file still wrong, each with the CRC listed and the one found now: the one that stayed
  // wrong, then the one the walk met after it. The missing one came back in the shared run.
  const std::string alpha = std::to_string(referenceCrc("alpha"));
  EXPECT_EQ(log.count("files still wrong after their repairs: " + native("WindowsNoEditor/a.txt") + " (listed " +
                      std::to_string(table[native("WindowsNoEditor/a.txt")]) + ", found " + alpha + "), " +
                      native("WindowsNoEditor/with space.txt") + " (listed " +
                      std::to_string(table[native("WindowsNoEditor/with space.txt")]) + ", found " +
                      std::to_string(referenceCrc("blank in the name")) + ")\n"),
            1u)
      << log.text();
  ASSERT_EQ(stillWrong.size(), 2u);
  EXPECT_EQ(stillWrong[0].found, referenceCrc("alpha"));
  EXPECT_EQ(readText(root_ / "WindowsNoEditor/-x"), "dash");
  EXPECT_EQ(log.count("After unzip single file, it is still verify fail!"), 1u);
  EXPECT_EQ(log.count("mapLen:"), 0u);
  // Walk order is by name within a folder: the files beside a.txt named before it ("@list"
  // and, where names may hold it, "a*b?"; "-x" is gone) pass; nothing after it is repaired.
  const size_t before = wildcardsInFileNames() ? 2 : 1;
  EXPECT_EQ(counters.existNum, before);
  EXPECT_EQ(counters.verifyPassNum, before);
}

// A list whose key leads out of the archive's folder fails the check, named in the log, before
// the file there is read (a matching CRC there once passed the check) or extracted again.
TEST_F(Verification, AListedPathOutsideTheFolderFailsTheCheckUnread) {
  const fs::path outside = dir_.path() / "outside.txt";
  writeText(outside, "not the game's");
  for (const bool matching : {true, false}) {
    for (const std::string& key : {std::string("WindowsNoEditor/../../outside.txt"), std::string("../outside.txt"),
                                  outside.string()}) {
      SCOPED_TRACE(key + (matching ? ", matching CRC" : ", other CRC"));
      std::map<std::string, std::uint32_t> table;
      for (const auto& [path, content] : files_) table[native(path)] = referenceCrc(content);
      table[key] = referenceCrc("not the game's") ^ (matching ? 0u : 1u);
      writeText(root_ / (std::string(kVersion) + "-list.json"), expectedList(table));

      CapturedLog log;
      const auto result = VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion);
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().find("\"" + key + "\" is not inside the install root"), std::string::npos)
          << result.error();
      EXPECT_EQ(log.count("refused path \"" + key + "\""), 1u) << log.text();
      EXPECT_EQ(log.count("needReUnzipPath: "), 0u);
      EXPECT_EQ(log.count("mapLen:"), 0u);
      EXPECT_EQ(readText(outside), "not the game's");
    }
  }
}

TEST_F(Verification, MissingOrBrokenListFailsTheCheck) {
  const fs::path list = root_ / (std::string(kVersion) + "-list.json");
  fs::remove(list);
  EXPECT_FALSE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion).ok());

  writeText(list, "{\"WindowsNoEditor/a.txt\":");
  CapturedLog log;
  EXPECT_FALSE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion).ok());
  EXPECT_EQ(log.count("version-list.json file Unmarshal err!"), 1u);

  // A list naming no file (a listing that yielded nothing) fails, also when it is the listing's own
  // table that serves the check: the unpacked tree on disk was never compared with anything.
  writeText(list, "{}");
  const auto empty = VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion);
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().find("named no file"), std::string::npos) << empty.error();
  const CrcTable none;
  std::ostringstream written;
  writeCrcList(written, none);
  writeText(list, written.str());
  EarlyContents early(none);
  EXPECT_FALSE(VerifyUnzipedFiles(sevenZip(), archive_.string(), kVersion, nullptr, nullptr, &early).ok());
  EXPECT_EQ(log.count("names no file: nothing could be checked"), 2u) << log.text();
}

TEST_F(Verification, OutcomeGoesToTheReportWithTheStartInstantAndBack) {
  std::vector<bool> outcomes;
  const auto before = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point started;
  const VerifyReport report = [&](auto start, bool passed) {
    started = start;
    outcomes.push_back(passed);
  };
  EXPECT_TRUE(verifyUnzippedFiles(sevenZip(), archive_.string(), kVersion, report).ok());
  fs::remove(root_ / (std::string(kVersion) + "-list.json"));
  EXPECT_FALSE(verifyUnzippedFiles(sevenZip(), archive_.string(), kVersion, report).ok());
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
  EXPECT_GE(started, before);
}

}  // namespace
}  // namespace launcher
