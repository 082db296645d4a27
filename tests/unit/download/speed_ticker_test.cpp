#include <gtest/gtest.h>

#include <thread>

#include "download/download_run.h"
#include "download/download_values.h"

namespace launcher {
namespace {

TEST(SpeedText, TenChunksOverTheirTime) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "5.00 MB/S"}, {10.0, "1.00 MB/S"}, {12.5, "819.20 KB/S"}, {0.5, "20.00 MB/S"}, {100.0, "102.40 KB/S"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(speedText(seconds), text) << seconds;
}

// The ticker on a scripted clock: it reads the clock before a group's first signal
// and after its tenth, so the script gives the time each group took.
class SpeedTicker : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDownloadValues();
    downloadSettings().now = [this] {
      const auto at = std::chrono::steady_clock::time_point{} + script_.at(calls_++);
      return at;
    };
  }
  void TearDown() override {
    downloadSettings() = DownloadSettings{};
    resetDownloadValues();
  }
  std::vector<std::chrono::milliseconds> script_;
  size_t calls_ = 0;
};

TEST_F(SpeedTicker, EachGroupOfTenSetsTheSpeedAndAddsTenMiBAndAnUnfinishedGroupCountsForNothing) {
  using std::chrono::milliseconds;
  // Group 1 takes 2 s, group 2 takes 12.5 s, group 3 gets only nine signals.
  script_ = {milliseconds(0), milliseconds(2000), milliseconds(2000), milliseconds(14500), milliseconds(14500)};
  auto& values = downloadValues();
  values.downloadedTotal = 30.0 * 1048576;  // complete parts of a resumed file
  std::vector<double> progress;
  std::vector<std::string> texts;
  const auto progressId =
      values.downloadProgress->AddListener([&] { progress.push_back(values.downloadProgress->Get()); });
  const auto textId = values.downloadSpeedText->AddListener([&] { texts.push_back(values.downloadSpeedText->Get()); });

  SignalQueue signals(kQueueCapacity);
  std::thread ticker([&] { runSpeedTicker(signals); });
  for (int i = 0; i < 29; ++i) signals.send(Signal{});
  signals.close();
  ticker.join();
  values.downloadProgress->RemoveListener(progressId);
  values.downloadSpeedText->RemoveListener(textId);

  EXPECT_EQ(texts, (std::vector<std::string>{"", "5.00 MB/S", "819.20 KB/S"}));
  EXPECT_EQ(progress, (std::vector<double>{0, 40.0 * 1048576, 50.0 * 1048576}));
  EXPECT_EQ(values.downloadedTotal.load(), 50.0 * 1048576);
  EXPECT_EQ(calls_, 5u);
}

TEST_F(SpeedTicker, FewerThanTenChunksLeaveSpeedAndProgressAlone) {
  script_ = {std::chrono::milliseconds(0)};
  auto& values = downloadValues();
  values.downloadSpeedText->Set("3.00 MB/S");  // from an earlier file: kept
  SignalQueue signals(kQueueCapacity);
  std::thread ticker([&] { runSpeedTicker(signals); });
  for (int i = 0; i < 9; ++i) signals.send(Signal{});
  signals.close();
  ticker.join();
  EXPECT_EQ(values.downloadSpeedText->Get(), "3.00 MB/S");
  EXPECT_EQ(values.downloadProgress->Get(), 0);
  EXPECT_EQ(values.downloadedTotal.load(), 0);
}

}  // namespace
}  // namespace launcher
