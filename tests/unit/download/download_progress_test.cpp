// The download window's size line: the rate behind its time left, and the line the
// window reads once a second from the download counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "download/download_progress.h"
#include "common/progress_texts.h"
#include "download/download_values.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t MiB = 1048576;

RateMeter::Clock::time_point at(std::chrono::milliseconds ms) { return RateMeter::Clock::time_point{} + ms; }

TEST(RateMeter, AveragesOverTheWindowAndGivesNoRateItCannotKnow) {
  struct Reading {
    std::chrono::milliseconds at;
    std::int64_t count;
  };
  const struct {
    const char* name;
    std::vector<Reading> readings;
    std::optional<double> rate;  // bytes per second after the last reading
  } cases[] = {
      {"nothing read", {}, std::nullopt},
      {"one reading", {{0ms, 5 * MiB}}, std::nullopt},
      {"watched for less than 3 s", {{0ms, 0}, {1000ms, MiB}, {2000ms, 2 * MiB}}, std::nullopt},
      {"3 s at 1 MiB/s", {{0ms, 0}, {1000ms, MiB}, {2000ms, 2 * MiB}, {3000ms, 3 * MiB}}, 1.0 * MiB},
      // A resumed download starts high: only what moved counts.
      {"starting from a resumed count", {{0ms, 800 * MiB}, {1000ms, 802 * MiB}, {3000ms, 806 * MiB}}, 2.0 * MiB},
      {"no bytes at all", {{0ms, 0}, {1000ms, 0}, {2000ms, 0}, {3000ms, 0}, {4000ms, 0}}, std::nullopt},
      // One fast second among slow ones moves the average a little, not all the way.
      {"a burst is averaged",
       {{0ms, 0}, {1000ms, MiB}, {2000ms, 2 * MiB}, {3000ms, 3 * MiB}, {4000ms, 4 * MiB}, {5000ms, 15 * MiB}},
       3.0 * MiB},
      // Readings older than the 10 s window drop out: 20 MiB/s long ago, 1 MiB/s over the last 10 s.
      {"old readings drop out",
       {{0ms, 0}, {1000ms, 20 * MiB}, {2000ms, 21 * MiB}, {5000ms, 24 * MiB}, {8000ms, 27 * MiB}, {12000ms, 31 * MiB}},
       1.0 * MiB},
      // Dropped to zero for a whole window: no rate, so no time left and nothing divided by zero.
      {"stalled for the whole window",
       {{0ms, 0}, {3000ms, 30 * MiB}, {5000ms, 40 * MiB}, {10000ms, 40 * MiB}, {15000ms, 40 * MiB}, {16000ms, 40 * MiB}},
       std::nullopt},
      {"recovers after the stall",
       {{0ms, 0}, {5000ms, 40 * MiB}, {10000ms, 40 * MiB}, {15000ms, 40 * MiB}, {16000ms, 40 * MiB},
        {17000ms, 50 * MiB}},
       10.0 * MiB / 12},  // 10 MiB over the 12 s since the oldest reading kept
      {"a count that went down starts over", {{0ms, 0}, {1000ms, 9 * MiB}, {4000ms, 12 * MiB}, {5000ms, MiB}},
       std::nullopt},
      {"a clock that went back starts over", {{5000ms, 0}, {9000ms, 4 * MiB}, {1000ms, 5 * MiB}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateMeter meter;
    for (const auto& r : c.readings) meter.add(at(r.at), r.count);
    const auto rate = meter.bytesPerSecond();
    ASSERT_EQ(rate.has_value(), c.rate.has_value());
    if (rate) {
      EXPECT_NEAR(*rate, *c.rate, 1.0);
    }
  }
}

// The line as the window's once-a-second refresh reads it, on a scripted clock.
class DownloadLine : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDownloadValues();
    downloadSettings().now = [this] { return RateMeter::Clock::time_point{} + std::chrono::seconds(seconds_); };
  }
  void TearDown() override {
    downloadSettings() = DownloadSettings{};
    resetDownloadValues();
  }
  // One second later, `received` more bytes arrived and `written` (by default the same) stored.
  std::string tick(DownloadProgressView& view, std::int64_t received, std::optional<std::int64_t> written = {}) {
    ++seconds_;
    downloadValues().bytesReceived += received;
    downloadValues().bytesWritten += written.value_or(received);
    return view.next();
  }
  long seconds_ = 0;
};

TEST_F(DownloadLine, ResumedBytesCountAsDoneButNotAsSpeed) {
  auto& values = downloadValues();
  DownloadProgressView view(1200 * MiB, ProgressLanguage::English);
  EXPECT_EQ(view.next(), "0 B of 1.2 GiB");
  // The run finds 600 MiB of a resume file after the window opened: done at once, no burst of speed.
  values.bytesAlreadyPresent += 600 * MiB;
  EXPECT_EQ(tick(view, 2 * MiB), "602.0 MiB of 1.2 GiB");  // the present bytes never count as arrived
  EXPECT_EQ(tick(view, 2 * MiB), "604.0 MiB of 1.2 GiB");
  EXPECT_EQ(tick(view, 2 * MiB), "606.0 MiB of 1.2 GiB · about 5 min left");  // 594 MiB at 2 MiB/s
  EXPECT_EQ(tick(view, 2 * MiB), "608.0 MiB of 1.2 GiB · about 5 min left");
}

TEST_F(DownloadLine, AServerThatSendsNothingForTenSecondsIsSaidUntilBytesFlowAgain) {
  for (const auto language : {ProgressLanguage::English, ProgressLanguage::Chinese}) {
    SCOPED_TRACE(language == ProgressLanguage::English ? "English" : "Chinese");
    resetDownloadValues();
    DownloadProgressView view(300 * MiB, language);
    view.next();
    for (int i = 0; i < 4; ++i) tick(view, 10 * MiB);
    const std::string flowing = tick(view, 10 * MiB);
    EXPECT_EQ(flowing, language == ProgressLanguage::English
                           ? "50.0 MiB of 300.0 MiB · less than a minute left"  // 250 MiB at 10 MiB/s
                           : "50.0 MiB / 300.0 MiB · 剩余不到 1 分钟");
    std::string line;
    for (int i = 0; i < 9; ++i) line = tick(view, 0);
    EXPECT_NE(line.find("50.0 MiB"), std::string::npos) << "nine quiet seconds: still the size line, " << line;
    EXPECT_EQ(tick(view, 0), waitingForServerText(language)) << "ten quiet seconds";
    EXPECT_EQ(tick(view, 0), waitingForServerText(language));
    EXPECT_EQ(tick(view, MiB).substr(0, 8), "51.0 MiB") << "bytes flow again";
  }
  EXPECT_EQ(waitingForServerText(ProgressLanguage::English), "Waiting for the server… (retrying)");
  EXPECT_EQ(waitingForServerText(ProgressLanguage::Chinese), "正在等待服务器…（重试中）");
}

TEST_F(DownloadLine, APauseSaysPausedForAsLongAsItLastsAndNeverWaitingForTheServer) {
  DownloadProgressView view(300 * MiB, ProgressLanguage::English);
  view.next();
  for (int i = 0; i < 5; ++i) tick(view, 10 * MiB);
  setDownloadPaused(true);
  std::string line;
  for (int i = 0; i < 60; ++i) EXPECT_EQ(tick(view, 0), "Paused");
  setDownloadPaused(false);
  line = tick(view, 0);
  EXPECT_EQ(line.substr(0, 8), "50.0 MiB") << "resumed: the size line, not a server's silence: " << line;
  EXPECT_EQ(pausedText(ProgressLanguage::Chinese), "已暂停");
}

// Arriving bytes are steady while whole chunks are stored in bursts (five requests of 1 MiB often end
// together): the time left follows the arrivals, so it neither jumps with the bursts nor moves by
// more than one step between two refreshes.
TEST_F(DownloadLine, TheTimeLeftFollowsTheArrivingBytesAndStaysCloseToTheTruth) {
  const std::int64_t total = 200 * MiB;
  const std::int64_t perSecond = MiB / 2;  // 0.5 MiB/s: 400 s in all
  DownloadProgressView view(total, ProgressLanguage::English);
  view.next();
  double lastShown = -1;
  for (int second = 1; second <= 380; ++second) {
    // Five chunks of 1 MiB land together every ten seconds.
    const std::string line = tick(view, perSecond, second % 10 == 0 ? 5 * MiB : 0);
    if (second < 15) continue;
    const auto at = line.find("about ");
    if (at == std::string::npos) {
      EXPECT_GE(second, 340) << "only the last minute may read 'less than a minute': " << line;
      continue;
    }
    // "about 3 min", "about 2 min 30 s": seconds shown, and the size of one step of the display.
    const double shown = std::stol(line.substr(at + 6)) * 60.0 + (line.find("min 30 s") != std::string::npos ? 30 : 0);
    const double step = shown < 180 ? 30 : 60;
    const double truth = static_cast<double>(total - second * perSecond) / perSecond;
    EXPECT_NEAR(shown, truth, 0.25 * truth) << "at " << second << " s: " << line;
    if (lastShown >= 0) {
      EXPECT_LE(std::abs(shown - lastShown), step) << "at " << second << " s";
      EXPECT_LE(shown, lastShown) << "never up at a steady rate, at " << second << " s";
    }
    lastShown = shown;
  }
}

TEST_F(DownloadLine, NeverPassesTheTotalAndSpeaksTheEditionsLanguage) {
  DownloadProgressView view(20 * MiB, ProgressLanguage::Chinese);
  view.next();
  downloadValues().bytesAlreadyPresent += 15 * MiB;
  // A second file of the run, beyond the package archive's size.
  EXPECT_EQ(tick(view, 10 * MiB), "20.0 MiB / 20.0 MiB");
}

}  // namespace
}  // namespace launcher
