// The resume file: which parts a run still fetches, which files it refuses, and how
// the writer stores chunks and tags.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "download/download_values.h"
#include "download/multi_thread_file_downloader.h"
#include "log/log.h"
#include "support/temp_dir.h"

namespace launcher {

// Found by the test framework's printer through the argument's namespace.
std::ostream& operator<<(std::ostream& os, const PendingRange& r) {
  return os << "{" << r.part << ", " << r.from << ", " << r.to << "}";
}

namespace {

using testing_support::readFile;
using testing_support::TempDir;
constexpr std::int64_t MiB = 1048576;
constexpr const char* kRefused = "原.tmp文件格式不符需要重新下载！";

class LogCapture {
 public:
  LogCapture() {
    logging::shared();  // so there is a logger to put back
    previous_ = logging::setShared(logging::NewLogger(path().string(), nullptr));
  }
  ~LogCapture() { logging::setShared(std::move(previous_)); }
  std::string text() const { return readFile(path()); }

 private:
  std::filesystem::path path() const { return dir_.path() / "test.log"; }
  TempDir dir_;
  std::unique_ptr<logging::Logger> previous_;
};

void putBE(std::string& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct ResumeHeader {
  std::int64_t size;
  std::int64_t requestSize = MiB;
  std::vector<std::uint32_t> tags;
};

// A resume file as an earlier run leaves it: zeroed data, gap, header, tags.
void writeResumeFile(const std::filesystem::path& path, std::int64_t fileSize, const ResumeHeader& header) {
  std::string bytes(static_cast<size_t>(fileSize + alignOffSetFor(fileSize)), '\0');
  putBE(bytes, static_cast<std::uint64_t>(header.size), 8);
  putBE(bytes, static_cast<std::uint64_t>(header.requestSize), 8);
  for (auto tag : header.tags) putBE(bytes, tag, 4);
  std::ofstream(path, std::ios::binary) << bytes;
}

struct PlanCase {
  const char* name;
  std::int64_t fileSize;
  std::optional<ResumeHeader> resume;  // nullopt: no resume file
  bool refused;
  std::vector<PendingRange> ranges;  // what the run still asks for
  double countedComplete;            // added to downloadedTotal for complete full parts
};

TEST(ResumePlan, WhatIsAskedForFollowsTheResumeFile) {
  const std::int64_t s20 = 20 * MiB, s25 = 25 * MiB, s5 = 5 * MiB;
  const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
  const PlanCase cases[] = {
      {"20 MiB fresh: two parts, empty remainder", s20, std::nullopt, false,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}}, 0},
      {"25 MiB fresh: a 5 MiB third segment", s25, std::nullopt, false,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}, {2, 20971520, 26214399}}, 0},
      {"0 bytes: nothing to fetch", 0, std::nullopt, false, {}, 0},
      {"part 0 done, part 1 half done", s25, ResumeHeader{s25, MiB, {u(10 * MiB), u(3 * MiB), 0}}, false,
       {{1, 13 * MiB, 20 * MiB - 1}, {2, 20 * MiB, s25 - 1}}, 10.0 * MiB},
      {"one byte missing in the remainder", s25 + 1,
       ResumeHeader{s25 + 1, MiB, {u(10 * MiB), u(10 * MiB), u(5 * MiB)}}, false, {{2, s25, s25}}, 20.0 * MiB},
      {"every part complete: no request", s25, ResumeHeader{s25, MiB, {u(10 * MiB), u(10 * MiB), u(5 * MiB)}},
       false, {}, 20.0 * MiB},
      // Stopped before the first part was complete: what the other parts hold is kept.
      {"first segment not complete", s20, ResumeHeader{s20, MiB, {u(9 * MiB), u(10 * MiB), 0}}, false,
       {{0, 9 * MiB, 10 * MiB - 1}}, 10.0 * MiB},
      {"nothing of the first segment, most of the third", s25, ResumeHeader{s25, MiB, {0, u(2 * MiB), u(4 * MiB)}}, false,
       {{0, 0, 10 * MiB - 1}, {1, 12 * MiB, 20 * MiB - 1}, {2, 24 * MiB, s25 - 1}}, 0},
      {"small file stopped halfway", s5, ResumeHeader{s5, MiB, {u(2 * MiB)}}, false, {{0, 2 * MiB, s5 - 1}}, 0},
      {"header with another size", s25, ResumeHeader{s20, MiB, {u(10 * MiB), u(10 * MiB), 0}}, true,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}, {2, 20 * MiB, s25 - 1}}, 0},
      {"another request size", s20, ResumeHeader{s20, 2 * MiB, {u(10 * MiB), 0, 0}}, true,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}}, 0},
      {"tag beyond its part (damaged)", s25, ResumeHeader{s25, MiB, {u(10 * MiB), 0xffffffffu, 0}}, true,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}, {2, 20 * MiB, s25 - 1}}, 0},
      {"remainder tag beyond the remainder", s25, ResumeHeader{s25, MiB, {u(10 * MiB), 0, u(6 * MiB)}}, true,
       {{0, 0, 10 * MiB - 1}, {1, 10 * MiB, 20 * MiB - 1}, {2, 20 * MiB, s25 - 1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LogCapture log;
    resetDownloadValues();
    const auto tmp = dir.path() / "sub" / "pkg.7z.tmp";
    if (c.resume) {
      std::filesystem::create_directories(tmp.parent_path());
      writeResumeFile(tmp, c.fileSize, *c.resume);
    }
    const auto tags = PreInitTask(c.fileSize, alignOffSetFor(c.fileSize), tmp.string());
    EXPECT_EQ(static_cast<std::int64_t>(tags.size()), c.fileSize / (10 * MiB) + 1);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.parent_path())) << "the folder is made for the writer";
    EXPECT_EQ(log.text().find(kRefused) != std::string::npos, c.refused) << log.text();
    if (c.refused) {
      EXPECT_EQ(std::filesystem::file_size(tmp), 0u) << "a refused resume file is emptied";
    }
    EXPECT_EQ(FetchPlan(c.fileSize, tags).pending(), c.ranges);
    countResumedBytes(tags);
    EXPECT_EQ(downloadValues().downloadedTotal.load(), c.countedComplete);
  }
}

// A run stopped after the writer cut the file to its size but before the rename: every part is
// stored, so nothing is fetched again and the file is kept for the rename and the SHA-1 check.
TEST(ResumePlan, AFileAlreadyCutToItsSizeIsFetchedNoMore) {
  for (const std::int64_t size : {25 * MiB, 20 * MiB, 5 * MiB}) {
    SCOPED_TRACE(size);
    TempDir dir;
    LogCapture log;
    resetDownloadValues();
    const auto tmp = dir.path() / "pkg.7z.tmp";
    std::ofstream(tmp, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
    const auto tags = PreInitTask(size, alignOffSetFor(size), tmp.string());
    EXPECT_EQ(log.text().find(kRefused), std::string::npos) << log.text();
    EXPECT_EQ(FetchPlan(size, tags).pending(), std::vector<PendingRange>{});
    countResumedBytes(tags);
    EXPECT_EQ(downloadValues().downloadedTotal.load(), static_cast<double>(size / (10 * MiB) * 10 * MiB));
    EXPECT_EQ(std::filesystem::file_size(tmp), static_cast<std::uintmax_t>(size)) << "kept, not emptied";
  }
}

// Waits until the file holds `expected` at `offset` (the writer runs on its own thread).
bool eventuallyHolds(const std::filesystem::path& path, std::int64_t offset, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string bytes = readFile(path);
    if (static_cast<std::int64_t>(bytes.size()) >= offset + static_cast<std::int64_t>(expected.size()) &&
        bytes.compare(static_cast<size_t>(offset), expected.size(), expected) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

filePart chunk(std::int64_t index, std::int64_t from, std::int64_t to, std::uint8_t fill) {
  return filePart{index, from, to, std::vector<std::uint8_t>(static_cast<size_t>(to - from + 1), fill)};
}

TEST(ProcessResult, StoresChunksAndTagsInTheDocumentedLayoutAndWritesARepeatedChunkOnce) {
  TempDir dir;
  LogCapture log;
  const std::int64_t size = 10 * MiB + 5;  // A = 10, H = size + 10
  const std::int64_t header = size + alignOffSetFor(size);
  ASSERT_EQ(header % 16, 15);
  const auto tmp = dir.path() / "pkg.7z.tmp";
  ResultQueue results(kQueueCapacity);
  platform::Result<void> written = platform::Error{"not run"};
  std::thread writer([&] { written = ProcessResult(results, tmp.string(), size, alignOffSetFor(size)); });

  std::string expectedHeader;
  putBE(expectedHeader, static_cast<std::uint64_t>(size), 8);
  putBE(expectedHeader, static_cast<std::uint64_t>(MiB), 8);
  ASSERT_TRUE(eventuallyHolds(tmp, header, expectedHeader));

  results.send(chunk(1, 10 * MiB, 10 * MiB + 4, 0xbb));
  results.send(chunk(0, 0, MiB - 1, 0xaa));
  std::string tags;
  putBE(tags, static_cast<std::uint64_t>(MiB), 4);
  putBE(tags, 5, 4);
  ASSERT_TRUE(eventuallyHolds(tmp, header + 16, tags));
  // The same chunk again after a retry, with other bytes: already stored, so skipped.
  results.send(chunk(0, 0, MiB - 1, 0xcc));
  results.send(chunk(0, MiB, 2 * MiB - 1, 0xdd));
  for (std::int64_t at = 2 * MiB; at < 10 * MiB; at += MiB) results.send(chunk(0, at, at + MiB - 1, 0xee));
  results.close();
  writer.join();

  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_FALSE(std::filesystem::exists(tmp));
  const std::string final = readFile(dir.path() / "pkg.7z");
  ASSERT_EQ(static_cast<std::int64_t>(final.size()), size) << "header and tags are cut away";
  EXPECT_EQ(final.substr(0, MiB), std::string(MiB, '\xaa'));
  EXPECT_EQ(final.substr(MiB, MiB), std::string(MiB, '\xdd'));
  EXPECT_EQ(final.substr(10 * MiB), std::string(5, '\xbb'));
}

// Chunks of one part from several workers: bytes beyond a gap are stored but not claimed by the tag
// until the gap is filled, so a run stopped in between never claims missing bytes.
TEST(ProcessResult, ATagClaimsOnlyTheBytesStoredWithoutAGapFromItsPartsStart) {
  TempDir dir;
  LogCapture log;
  resetDownloadValues();
  const std::int64_t size = 10 * MiB;
  const std::int64_t tagAt = size + alignOffSetFor(size) + 16;
  const auto tmp = dir.path() / "pkg.7z.tmp";
  ResultQueue results(kQueueCapacity);
  platform::Result<void> written = platform::Error{"not run"};
  std::thread writer([&] { written = ProcessResult(results, tmp.string(), size, alignOffSetFor(size)); });
  const auto tag = [](std::int64_t v) {
    std::string t;
    putBE(t, static_cast<std::uint64_t>(v), 4);
    return t;
  };
  const auto countReaches = [](std::int64_t want) {
    for (int i = 0; i < 500 && downloadValues().bytesWritten.load() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return downloadValues().bytesWritten.load();
  };

  results.send(chunk(0, 5 * MiB, 6 * MiB - 1, 0x55));  // taken over by another worker: ahead of the gap
  results.send(chunk(0, 0, MiB - 1, 0x00));
  ASSERT_TRUE(eventuallyHolds(tmp, tagAt, tag(MiB)));
  EXPECT_EQ(countReaches(2 * MiB), 2 * MiB) << "the chunk beyond the gap is on disk all the same";
  results.send(chunk(0, 7 * MiB, 8 * MiB - 1, 0x77));
  results.send(chunk(0, 5 * MiB, 6 * MiB - 1, 0x99));  // a copy of a stored chunk beyond the gap
  for (std::int64_t m : {1, 2, 3}) results.send(chunk(0, m * MiB, (m + 1) * MiB - 1, static_cast<std::uint8_t>(m)));
  ASSERT_TRUE(eventuallyHolds(tmp, tagAt, tag(4 * MiB)));
  results.send(chunk(0, 4 * MiB, 5 * MiB - 1, 0x44));  // fills the gap up to the chunk ahead
  ASSERT_TRUE(eventuallyHolds(tmp, tagAt, tag(6 * MiB)));
  for (std::int64_t m : {8, 6, 9}) results.send(chunk(0, m * MiB, (m + 1) * MiB - 1, static_cast<std::uint8_t>(m)));
  results.close();
  writer.join();

  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(downloadValues().bytesWritten.load(), 10 * MiB) << "the copy is not counted";
  const std::string final = readFile(dir.path() / "pkg.7z");
  ASSERT_EQ(static_cast<std::int64_t>(final.size()), size);
  EXPECT_EQ(final.substr(5 * MiB, MiB), std::string(MiB, '\x55')) << "the first copy stays";
  EXPECT_EQ(final.substr(7 * MiB, MiB), std::string(MiB, '\x77'));
  EXPECT_EQ(final.substr(9 * MiB, MiB), std::string(MiB, '\x09'));
  resetDownloadValues();
}

TEST(ProcessResult, CountsTheBytesItStoresAsItWritesThemAndARepeatedChunkNotAgain) {
  TempDir dir;
  LogCapture log;
  resetDownloadValues();
  const std::int64_t size = 10 * MiB + 5;
  const auto tmp = dir.path() / "pkg.7z.tmp";
  ResultQueue results(kQueueCapacity);
  platform::Result<void> written = platform::Error{"not run"};
  std::thread writer([&] { written = ProcessResult(results, tmp.string(), size, alignOffSetFor(size)); });
  const auto countReaches = [](std::int64_t want) {
    for (int i = 0; i < 500 && downloadValues().bytesWritten.load() != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return downloadValues().bytesWritten.load();
  };

  // One chunk of a part is counted when it is on disk, long before its part of 10 MiB is complete.
  results.send(chunk(0, 0, MiB - 1, 0xaa));
  EXPECT_EQ(countReaches(MiB), MiB);
  results.send(chunk(0, 0, MiB - 1, 0xcc));  // fetched again after a retry: already stored
  results.send(chunk(1, 10 * MiB, 10 * MiB + 4, 0xbb));
  EXPECT_EQ(countReaches(MiB + 5), MiB + 5);
  results.close();
  writer.join();
  // The chunks stopped coming with 9 MiB still missing (the run was ended): the file keeps its resume
  // name and tags, never the package's name.
  EXPECT_FALSE(written.ok());
  EXPECT_TRUE(std::filesystem::exists(tmp));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pkg.7z"));
  EXPECT_EQ(downloadValues().bytesWritten.load(), MiB + 5);
  EXPECT_EQ(downloadValues().bytesAlreadyPresent.load(), 0);
  EXPECT_EQ(downloadValues().downloadedTotal.load(), 0) << "the bar's counter is not touched";
  resetDownloadValues();
}

TEST(ProcessResult, AnEmptyFileBecomesAnEmptyFinalFile) {
  TempDir dir;
  LogCapture log;
  const auto tmp = dir.path() / "empty.bin.tmp";
  ResultQueue results(kQueueCapacity);
  results.close();
  ASSERT_TRUE(ProcessResult(results, tmp.string(), 0, alignOffSetFor(0)).ok());
  EXPECT_FALSE(std::filesystem::exists(tmp));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "empty.bin"), 0u);
}

TEST(ProcessResult, AResumeFileThatCannotBeOpenedEndsTheRunWithTheError) {
  TempDir dir;
  LogCapture log;
  std::filesystem::create_directories(dir.path() / "pkg.7z.tmp");  // a folder where the file should be
  ResultQueue results(kQueueCapacity);
  results.close();
  auto written = ProcessResult(results, (dir.path() / "pkg.7z.tmp").string(), 100, alignOffSetFor(100));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("pkg.7z.tmp"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace launcher
