// The downloader against a server of our own that spoils Range replies on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "download/download_run.h"
#include "download/multi_thread_file_downloader.h"
#include "download_test_support.h"
#include "range_server.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace testing_support;
constexpr std::size_t MiB = 1048576;

class RangeDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    content_ = new std::string(randomContent(25 * MiB + 12345, 7));
    sha1_ = new std::string(sha1Hex(*content_));
  }
  static void TearDownTestSuite() {
    delete content_;
    delete sha1_;
  }
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    useQuickRetries();
    resetDownloadValues();
  }
  void TearDown() override { downloadSettings() = DownloadSettings{}; }

  MultiThreadFileDownloader downloaderFor(const RangeServer& server, const std::string& name) const {
    MultiThreadFileDownloader d;
    d.fileSize = static_cast<std::int64_t>(content_->size());
    d.url = server.url(name);
    d.fullFilePath = (dir_.path() / "sub" / name).string();
    d.Sha1 = *sha1_;
    d.alignOffSet = alignOffSetFor(d.fileSize);
    return d;
  }

  // The resume file of a stopped run: the first `stored` bytes of the content, the gap up to the
  // header, the header (size, 1 MiB) and one tag per segment, all big-endian.
  static void writeResumeFile(const MultiThreadFileDownloader& d, std::size_t stored,
                              const std::vector<std::uint32_t>& tags) {
    std::string tmp(content_->substr(0, stored));
    tmp.resize(static_cast<size_t>(d.fileSize + d.alignOffSet), '\0');
    const auto be = [&tmp](std::uint64_t v, int width) {
      for (int i = width - 1; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    be(static_cast<std::uint64_t>(d.fileSize), 8);
    be(MiB, 8);
    for (const std::uint32_t tag : tags) be(tag, 4);
    std::filesystem::create_directories(std::filesystem::path(d.fullFilePath).parent_path());
    std::ofstream(d.fullFilePath + ".tmp", std::ios::binary) << tmp;
  }

  static std::string* content_;
  static std::string* sha1_;
  TempDir dir_;
};

std::string* RangeDownload::content_ = nullptr;
std::string* RangeDownload::sha1_ = nullptr;

int retryLines(const std::string& err) {
  int n = 0;
  for (size_t at = err.find("http req range err : "); at != std::string::npos;
       at = err.find("http req range err : ", at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(RangeDownload, WholeFileOverOneKeptConnectionPerWorker) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(readFile(d.fullFilePath), *content_);
  EXPECT_EQ(d.streamedSha1, std::optional<std::string>(*sha1_)) << "the digest followed the download";
  EXPECT_FALSE(std::filesystem::exists(d.fullFilePath + ".tmp"));
  EXPECT_EQ(server.requests(), 26) << "25 full chunks and the remainder, nothing more";
  EXPECT_LE(server.connections(), 5u) << "each worker reuses its connection";
}

// Each spoilt reply is one failed attempt: one line on standard error, the part asked
// for again, and the stored file still exact.
TEST_F(RangeDownload, SpoiltRangeRepliesAreRetriedAndNeverStored) {
  struct FaultCase {
    RangeFault fault;
    int failures;  // lines on standard error
    const char* says;
  };
  const FaultCase cases[] = {
      {RangeFault::Status503, 1, "服务器错误状态码: 503"},
      {RangeFault::IgnoreRange, 1, "status 200 instead of 206"},
      {RangeFault::WrongContentRange, 1, "instead of bytes"},
      {RangeFault::ShortBody, 1, "instead of 1048576"},
      {RangeFault::CutConnection, 1, ""},
      {RangeFault::SlowBody, 0, ""},
      // The asked bytes of a changed file, whose Content-Range names another size.
      {RangeFault::OtherFile, 1, "range reply is of a file of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(faultName(c.fault));
    RangeServer server(*content_);
    server.planFaults({c.fault});
    auto d = downloaderFor(server, std::string("f") + std::to_string(static_cast<int>(c.fault)));
    ::testing::internal::CaptureStderr();
    const auto result = d.Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(retryLines(err), c.failures) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.failures) {
      EXPECT_TRUE(std::regex_search(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http req range err : )")))
          << err;
    }
    EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), *sha1_);
  }
}

// A server still holding another copy of the file (a stale one after a re-upload) is not asked for ever:
// after a few replies in a row naming the same other size, the run ends with both sizes said, before
// any of the other copy's bytes are fetched, and the resume file stays as it was.
TEST_F(RangeDownload, AServerThatKeepsServingAnotherSizeEndsTheRunAfterAFewReplies) {
  RangeServer server(*content_);
  server.planFaults(std::vector<RangeFault>(200, RangeFault::OtherFile));
  auto d = downloaderFor(server, "stale.7z");
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const auto result = d.Run();
  const std::string log = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(log.find("served as a file of " + std::to_string(d.fileSize + 1) + " bytes, not the " +
                     std::to_string(d.fileSize)),
            std::string::npos)
      << log;
  EXPECT_TRUE(d.servedOtherSize);
  EXPECT_NE(result.error().find(std::to_string(d.fileSize + 1) + " bytes instead of " + std::to_string(d.fileSize)),
            std::string::npos)
      << result.error();
  EXPECT_LE(server.requests(), 2 * FetchPlan::kOtherSizeReplies) << "asked again after the end";
  EXPECT_LT(downloadValues().bytesReceived.load(), static_cast<std::int64_t>(MiB))
      << "the other copy's bodies were fetched";
  EXPECT_FALSE(std::filesystem::exists(d.fullFilePath)) << "an incomplete file was given the package's name";
  ASSERT_TRUE(std::filesystem::exists(d.fullFilePath + ".tmp"));
}

// A worker in its pause after a failure holds neither the run's end nor a resume (the pause is an
// hour here: the run would wait it out).
TEST_F(RangeDownload, AWorkerPausingAfterAFailureHoldsNeitherTheEndNorAResume) {
  downloadSettings().firstRetryPause = std::chrono::hours(1);
  downloadSettings().longestRetryPause = std::chrono::hours(1);
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "every worker failed, then a pause and a resume" : "one worker failed");
    RangeServer server(*content_);
    server.planFaults(std::vector<RangeFault>(resume ? 5 : 1, RangeFault::Status503));
    auto d = downloaderFor(server, resume ? "resumed.7z" : "ended.7z");
    std::thread player;
    if (resume) {
      player = std::thread([&server] {
        while (server.requests() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every worker in its pause
        setDownloadPaused(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        setDownloadPaused(false);
      });
    }
    ::testing::internal::CaptureStderr();
    const auto result = d.Run();
    ::testing::internal::GetCapturedStderr();
    if (player.joinable()) player.join();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(readFile(d.fullFilePath), *content_);
  }
}

// A request that fails halfway through a part is asked for again from its own first byte: what the
// segment's earlier requests stored is not fetched again.
TEST_F(RangeDownload, ARetryAsksOnlyForTheRangeThatFailed) {
  for (const RangeFault fault : {RangeFault::CutConnection, RangeFault::Status503}) {
    SCOPED_TRACE(faultName(fault));
    RangeServer server(*content_);
    std::vector<RangeFault> plan(15, RangeFault::None);  // three requests per worker, then a failure
    plan.push_back(fault);
    server.planFaults(plan);
    auto d = downloaderFor(server, std::string("retry") + std::to_string(static_cast<int>(fault)));
    ::testing::internal::CaptureStderr();
    const auto result = d.Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(retryLines(err), 1) << err;
    EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), *sha1_);
    std::map<std::int64_t, int> asked;
    for (const auto start : server.rangeStarts()) ++asked[start];
    int again = 0;
    for (const auto& [start, times] : asked) again += times - 1;
    EXPECT_EQ(again, 1) << "only the failed range is asked for twice";
    EXPECT_LE(server.bytesServed(), static_cast<std::int64_t>(content_->size() + MiB));
  }
}

TEST_F(RangeDownload, AServerThatKeepsFailingIsAskedAgainAfterGrowingPausesUntilItRecovers) {
  RangeServer server(*content_);
  server.planFaults(std::vector<RangeFault>(12, RangeFault::Status503));
  auto d = downloaderFor(server, "pkg.7z");
  std::mutex mutex;
  std::vector<int> pauses;
  downloadSettings().sleep = [&](std::chrono::milliseconds ms) {
    std::lock_guard lock(mutex);
    pauses.push_back(static_cast<int>(ms.count()));
  };
  ::testing::internal::CaptureStderr();
  const auto result = d.Run();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(retryLines(err), 12);
  EXPECT_EQ(readFile(d.fullFilePath), *content_);
  // Each worker doubles its own pause from 10 ms up to 40 ms; five workers share twelve failures.
  ASSERT_EQ(pauses.size(), 12u);
  std::map<int, int> byLength;
  for (int p : pauses) ++byLength[p];
  for (const auto& [length, count] : byLength) {
    EXPECT_TRUE(length == 10 || length == 20 || length == 40) << length;
  }
  EXPECT_GE(byLength[10], 1);
  EXPECT_LE(byLength[10], 5) << "a first pause per worker, not per failure";
}

TEST_F(RangeDownload, EachWorkersPauseDoublesUpToTheLongestAndStaysThere) {
  // A file of one request: every failure gives the same range back, to whichever worker asks next.
  // Sixteen failures over five workers: one of them meets at least four.
  RangeServer server(content_->substr(0, MiB));
  server.planFaults(std::vector<RangeFault>(16, RangeFault::Status503));
  auto d = downloaderFor(server, "one.7z");
  d.fileSize = MiB;
  d.alignOffSet = alignOffSetFor(d.fileSize);
  std::mutex mutex;
  std::map<std::thread::id, std::vector<int>> pauses;
  downloadSettings().sleep = [&](std::chrono::milliseconds ms) {
    std::lock_guard lock(mutex);
    pauses[std::this_thread::get_id()].push_back(static_cast<int>(ms.count()));
  };
  ::testing::internal::CaptureStderr();
  const auto result = d.Run();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.ok()) << result.error();
  std::size_t total = 0, longest = 0;
  for (const auto& [thread, sequence] : pauses) {
    std::vector<int> doubling;
    for (std::size_t i = 0; i < sequence.size(); ++i) doubling.push_back(std::min(10 << std::min<std::size_t>(i, 8), 40));
    EXPECT_EQ(sequence, doubling);
    total += sequence.size();
    longest = std::max(longest, sequence.size());
  }
  EXPECT_EQ(total, 16u);
  EXPECT_GE(longest, 4u) << "some worker reached the longest pause and stayed there";
  EXPECT_EQ(readFile(d.fullFilePath), content_->substr(0, MiB));
}

// The benchmarks' downloads give no digest: none is computed behind their backs (a CPU second a GiB).
TEST_F(RangeDownload, WithoutAnExpectedDigestNothingIsHashed) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  d.Sha1.clear();
  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(readFile(d.fullFilePath), *content_);
  EXPECT_EQ(d.streamedSha1, std::nullopt);
}

TEST_F(RangeDownload, AResumeFileWithPart0StoredFetchesOnlyTheRest) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  // A run stopped after part 0 and one chunk of part 1: data, gap, header, tags.
  writeResumeFile(d, 11 * MiB, {10 * MiB, MiB, 0});

  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), *sha1_);
  EXPECT_EQ(d.streamedSha1, std::optional<std::string>(*sha1_)) << "followed the download, the stored part first";
  auto starts = server.rangeStarts();
  std::sort(starts.begin(), starts.end());
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), static_cast<std::int64_t>(11 * MiB)) << "stored bytes are not asked for again";
  EXPECT_EQ(starts.size(), 15u);
  // The ticker may still be on its last group when Run returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (downloadValues().downloadedTotal.load() < 20.0 * MiB && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(downloadValues().downloadedTotal.load(), 10.0 * MiB + 10.0 * MiB)
      << "the stored part counts at once, and one group of ten chunks adds 10 MiB";
}

TEST_F(RangeDownload, TheSizeLineCountsWhatAResumeFileHadAndEachNewByteOnce) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  // Stopped after segment 0 and 3 chunks of segment 1; segment 2 (the remainder) not begun.
  const std::int64_t size = d.fileSize;
  writeResumeFile(d, 13 * MiB, {10 * MiB, 3 * MiB, 0});

  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(downloadValues().bytesAlreadyPresent.load(), 13 * static_cast<std::int64_t>(MiB));
  EXPECT_EQ(downloadValues().bytesWritten.load(), size - 13 * static_cast<std::int64_t>(MiB))
      << "every byte the writer stored, once, and none it already had";
}

TEST_F(RangeDownload, EveryPartStoredMeansNoRequestAtAll) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  ASSERT_TRUE(d.Run().ok());
  // Put the finished file back as a resume file whose tags all show complete.
  const std::string data = readFile(d.fullFilePath);
  std::string tmp = data;
  tmp.resize(static_cast<size_t>(d.fileSize + d.alignOffSet), '\0');
  for (std::uint64_t v : {static_cast<std::uint64_t>(d.fileSize), static_cast<std::uint64_t>(MiB)}) {
    for (int i = 7; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  for (std::uint32_t v : {10u * 1048576u, 10u * 1048576u, static_cast<std::uint32_t>(5 * MiB + 12345)}) {
    for (int i = 3; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  std::filesystem::remove(d.fullFilePath);
  std::ofstream(d.fullFilePath + ".tmp", std::ios::binary) << tmp;
  server.resetCounts();

  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(readFile(d.fullFilePath), *content_);
}

TEST_F(RangeDownload, ASizeNoFileCanHaveIsRefusedBeforeAnythingIsAskedOrWritten) {
  // A service reply's size reaches the downloader as given: negative sizes once ended the process.
  RangeServer server(*content_);
  for (const std::int64_t size : {std::int64_t{-1}, std::int64_t{-15} * 1048576, std::int64_t{-1} << 30,
                                  kMaxFileSize + 1, std::int64_t{1} << 62}) {
    SCOPED_TRACE(size);
    auto d = downloaderFor(server, "odd-size.bin");
    d.fileSize = size;
    d.alignOffSet = alignOffSetFor(size);
    const auto result = d.Run();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(std::to_string(size)), std::string::npos) << result.error();
    EXPECT_FALSE(std::filesystem::exists(d.fullFilePath + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(d.fullFilePath));
  }
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(RangeDownload, AnEmptyFileNeedsNoRequestAndHasTheDigestOfNothing) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "empty.bin");
  d.fileSize = 0;
  d.alignOffSet = alignOffSetFor(0);
  d.Sha1 = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(server.requests(), 0);
  EXPECT_EQ(std::filesystem::file_size(d.fullFilePath), 0u);
  d.CheckSha1Valid();  // the digest of empty input, in capitals: matches, nothing happens
  EXPECT_TRUE(std::filesystem::exists(d.fullFilePath));
}

TEST_F(RangeDownload, ALastMissingByteIsOneRequestForOneByte) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  const std::int64_t size = d.fileSize;
  const std::uint32_t remainder = static_cast<std::uint32_t>(size % (10 * MiB));
  // Everything stored but the very last byte.
  std::string tmp = content_->substr(0, static_cast<size_t>(size - 1));
  tmp.resize(static_cast<size_t>(size + d.alignOffSet), '\0');
  for (std::uint64_t v : {static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(MiB)})
    for (int i = 7; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  for (std::uint32_t v : {10u * 1048576u, 10u * 1048576u, remainder - 1})
    for (int i = 3; i >= 0; --i) tmp += static_cast<char>((v >> (8 * i)) & 0xff);
  std::filesystem::create_directories(std::filesystem::path(d.fullFilePath).parent_path());
  std::ofstream(d.fullFilePath + ".tmp", std::ios::binary) << tmp;

  ASSERT_TRUE(d.Run().ok());
  EXPECT_EQ(server.rangeStarts(), std::vector<std::int64_t>{size - 1});
  EXPECT_EQ(readFile(d.fullFilePath), *content_);
}

TEST_F(RangeDownload, Sha1InCapitalsMatchesAndAMissingFileIsOnlyLogged) {
  RangeServer server(*content_);
  auto d = downloaderFor(server, "pkg.7z");
  ASSERT_TRUE(d.Run().ok());
  std::string upper = *sha1_;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  d.Sha1 = upper;
  d.CheckSha1Valid();
  EXPECT_TRUE(std::filesystem::exists(d.fullFilePath));

  MultiThreadFileDownloader missing = d;
  missing.fullFilePath += ".absent";
  missing.Sha1 = "0000";
  missing.CheckSha1Valid();  // cannot be read: logged, nobody told, nothing deleted
}

TEST_F(RangeDownload, Sha1MismatchDeletesTheFileAndEndsWithNotice2) {
  EXPECT_EXIT(
      {
        printNotices();
        RangeServer server(*content_);
        auto d = downloaderFor(server, "pkg.7z");
        d.Sha1 = std::string(40, '0');
        if (!d.Run().ok()) std::exit(3);
        noticeSettings().present = [path = d.fullFilePath](std::string_view text, std::string_view,
                                                            platform::BoxButtons) {
          std::fprintf(stderr, "notice: %.*s | file left: %d\n", static_cast<int>(text.size()), text.data(),
                       static_cast<int>(std::filesystem::exists(path)));
          return platform::BoxAnswer::Ok;
        };
        d.CheckSha1Valid();
        std::exit(4);  // not reached: the notice ends the process
      },
      ::testing::ExitedWithCode(1), "notice: .*sub.pkg\\.7z file validation error\\. Need download again.* \\| file left: 0");
}

}  // namespace
}  // namespace launcher
