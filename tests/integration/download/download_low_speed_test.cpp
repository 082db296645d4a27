// The downloader on slow connections, against the devserver's trickle fault: the low-speed rule
// (its byte rate as shipped, its window shortened from a minute to two seconds), one or two slow
// connections among fast ones taken over, and a line slow for every connection left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "download/download_values.h"
#include "download/multi_thread_file_downloader.h"
#include "download_test_support.h"
#include "integration/services/devserver.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

int retryLines(const std::string& err) {
  int n = 0;
  for (size_t at = err.find("http req range err : "); at != std::string::npos;
       at = err.find("http req range err : ", at + 1)) {
    ++n;
  }
  return n;
}

// `content` served as pkg.7z by a stand-in with `faults`, and a downloader for it into `dir`/out.
struct Served {
  Served(const TempDir& dir, const std::string& content, const std::vector<std::string>& faults)
      : server(argsOf(faults), stateFor(dir, content)) {
    d.fileSize = static_cast<std::int64_t>(content.size());
    d.url = server.base() + "/cdn/pkg.7z";
    d.fullFilePath = (dir.path() / "out" / "pkg.7z").string();
    d.Sha1 = sha1Hex(content);
    d.alignOffSet = alignOffSetFor(d.fileSize);
  }
  static std::vector<std::string> argsOf(const std::vector<std::string>& faults) {
    std::vector<std::string> args;
    for (const auto& f : faults) args.insert(args.end(), {"--fault", "/cdn/pkg.7z:" + f});
    return args;
  }
  static std::string stateFor(const TempDir& dir, const std::string& content) {
    const auto served = dir.write("served.bin", content);
    return nlohmann::json{{"files", {{"pkg.7z", devserverPath(served)}}}}.dump();
  }
  Devserver server;
  MultiThreadFileDownloader d;
};

class LowSpeedRule : public ::testing::Test {
 protected:
  void SetUp() override {
    useQuickRetries();
    resetDownloadValues();
    downloadSettings().lowSpeedTime = 2s;
  }
  void TearDown() override { downloadSettings() = DownloadSettings{}; }
};

// A reply that trickles is given up after the window and asked for again, and the fault lifts for
// the retry; a slow line well above the limit keeps its one request for longer than the window.
TEST_F(LowSpeedRule, ATricklingReplyIsGivenUpAndRetriedAndASlowRealLineIsNot) {
  struct Case {
    const char* line;
    const char* trickle;  // the devserver fault's value
    std::size_t size;
    int requests;  // of the one range, which is the whole file
    int retries;
  };
  // Only the first request is slow, so that a wrong rule shows as a count instead of a download
  // that never ends.
  const Case cases[] = {
      // Eight bytes a second: without the rule the file takes 8 s in one request.
      {"trickle of 8 B/s", "8,1", 64, 2, 1},
      // Four KiB a second: 3 s for the file.
      {"slow line of 4 KiB/s", "4096,1", 12 * 1024, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string content = randomContent(c.size, 17);
    TempDir dir;
    Served served(dir, content, {std::string("trickle=") + c.trickle});
    auto& server = served.server;
    auto& d = served.d;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    const auto result = d.Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), d.Sha1);

    const auto requests = server.records("cdn");
    EXPECT_EQ(static_cast<int>(requests.size()), c.requests);
    for (const auto& r : requests) EXPECT_EQ(r["range"], "bytes=0-" + std::to_string(c.size - 1));
    EXPECT_EQ(retryLines(err), c.retries) << err;
    if (c.retries) {
      EXPECT_NE(err.find("too slow"), std::string::npos) << err;
    } else {
      EXPECT_GT(took, downloadSettings().lowSpeedTime) << "the line must stay slow for longer than the window";
    }
  }
}

struct Fetched {
  std::chrono::duration<double> took;
  std::string err;
  std::vector<nlohmann::json> requests;
};

// Downloads `content` from a devserver with `faults`, checks the file, and says how it went.
Fetched fetchWith(const std::string& content, const std::vector<std::string>& faults) {
  TempDir dir;
  Served served(dir, content, faults);
  auto& server = served.server;
  auto& d = served.d;
  resetDownloadValues();
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  const auto result = d.Run();
  Fetched out{std::chrono::steady_clock::now() - start, ::testing::internal::GetCapturedStderr(), server.records("cdn")};
  EXPECT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), d.Sha1);
  EXPECT_EQ(downloadValues().bytesWritten.load(), d.fileSize) << "every byte stored once";
  return out;
}

std::int64_t bytesAskedFor(const std::vector<nlohmann::json>& requests) {
  std::int64_t sum = 0;
  for (const auto& r : requests) {
    long long first = 0, last = 0;
    EXPECT_EQ(std::sscanf(r["range"].get<std::string>().c_str(), "bytes=%lld-%lld", &first, &last), 2) << r;
    sum += last - first + 1;
  }
  return sum;
}

// One or two of the five connections trickle at 4 KiB/s (at that rate their first 1 MiB request
// alone takes four minutes, above the low-speed floor), or one goes all but silent (1 B/s: the
// low-speed rule would give it up only after its minute): the download still ends within
// max(3 x the clean run, the clean run + 30 s), asking again only for the slow requests' ranges.
TEST(SlowConnections, SlowOrSilentConnectionsNeverHoldTheDownload) {
  downloadSettings() = DownloadSettings{};
  useQuickRetries();
  const std::string content = randomContent(40 * 1048576, 23);
  const auto clean = fetchWith(content, {});
  EXPECT_EQ(bytesAskedFor(clean.requests), static_cast<std::int64_t>(content.size()));
  const auto bound = std::max(3 * clean.took, clean.took + std::chrono::seconds(30));
  ASSERT_LT(bound, downloadSettings().lowSpeedTime) << "the bound must tell a copy from the low-speed rule";
  struct Case {
    const char* what;
    int bytesPerSecond;
    int slow;  // how many of the first requests
  };
  for (const Case& c : {Case{"4 KiB/s", 4096, 1}, Case{"4 KiB/s", 4096, 2}, Case{"silent", 1, 1}}) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.slow) + " slow");
    const auto run = fetchWith(content, {"trickle=" + std::to_string(c.bytesPerSecond) + "," + std::to_string(c.slow)});
    EXPECT_LT(run.took, bound) << "clean run " << clean.took.count() << " s";
    EXPECT_EQ(retryLines(run.err), 0) << run.err;
    // Only the slow requests' ranges were asked for twice.
    EXPECT_LE(bytesAskedFor(run.requests), static_cast<std::int64_t>(content.size()) + c.slow * 1048576);
    EXPECT_GE(run.requests.size(), 40u + c.slow) << "each slow range asked for once more";
  }
  downloadSettings() = DownloadSettings{};
}

// A line slow for every connection (256 KiB/s each, eight 1 MiB requests over five workers): the
// rule has its median before the last three requests run, and asks for none of them again.
TEST(SlowConnections, ALineSlowForEveryConnectionAlikeIsNeverAskedTwice) {
  downloadSettings() = DownloadSettings{};
  useQuickRetries();
  const std::string content = randomContent(8 * 1048576, 29);
  const auto run = fetchWith(content, {"trickle=262144"});
  EXPECT_EQ(retryLines(run.err), 0) << run.err;
  EXPECT_EQ(run.requests.size(), 8u);
  EXPECT_EQ(bytesAskedFor(run.requests), static_cast<std::int64_t>(content.size()));
  downloadSettings() = DownloadSettings{};
}

// Paused halfway: the running requests stop, nothing is asked for while paused, and resumed the
// download goes on from what is stored, fetching again at most one request per worker.
TEST(PausedDownload, AsksForNothingWhilePausedAndGoesOnFromWhatIsStored) {
  downloadSettings() = DownloadSettings{};
  useQuickRetries();
  resetDownloadValues();
  const std::string content = randomContent(30 * 1048576, 31);
  TempDir dir;
  Served served(dir, content, {"slow=20"});  // about 3 MiB/s per connection
  auto& server = served.server;
  auto& d = served.d;
  platform::Result<void> result = platform::Error{"not run"};
  std::thread run([&] { result = d.Run(); });

  auto& values = downloadValues();
  for (int i = 0; i < 1000 && values.bytesWritten.load() < 5 * 1048576; ++i) std::this_thread::sleep_for(5ms);
  setDownloadPaused(true);
  std::this_thread::sleep_for(500ms);  // the running transfers see the pause and stop
  const auto askedAtPause = server.records("cdn").size();
  const auto receivedAtPause = values.bytesReceived.load();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(server.records("cdn").size(), askedAtPause) << "nothing asked for while paused";
  EXPECT_EQ(values.bytesReceived.load(), receivedAtPause) << "nothing arrives while paused";
  EXPECT_LT(values.bytesWritten.load(), d.fileSize) << "paused before the end";
  setDownloadPaused(false);
  run.join();

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(sha1Hex(readFile(d.fullFilePath)), d.Sha1);
  EXPECT_EQ(values.bytesWritten.load(), d.fileSize);
  EXPECT_LE(bytesAskedFor(server.records("cdn")), d.fileSize + kWorkers * 1048576)
      << "at most one request per worker asked for again";
  resetDownloadValues();
  downloadSettings() = DownloadSettings{};
}

}  // namespace
}  // namespace launcher
