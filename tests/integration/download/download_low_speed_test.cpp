// The downloader's low-speed rule against the devserver's trickle fault: the rule's byte rate as
// shipped, its window shortened from a minute to two seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    const auto served = dir.write("served.bin", content);
    const nlohmann::json state = {{"files", {{"pkg.7z", devserverPath(served)}}}};
    Devserver server({"--fault", std::string("/cdn/pkg.7z:trickle=") + c.trickle}, state.dump());

    MultiThreadFileDownloader d;
    d.fileSize = static_cast<std::int64_t>(content.size());
    d.url = server.base() + "/cdn/pkg.7z";
    d.fullFilePath = (dir.path() / "out" / "pkg.7z").string();
    d.Sha1 = sha1Hex(content);
    d.alignOffSet = alignOffSetFor(d.fileSize);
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

}  // namespace
}  // namespace launcher
