// The process-wide speed cap on a scripted clock: what the transfers wait, together.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "download/speed_cap.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1048576;

class Capped : public ::testing::Test {
 protected:
  void SetUp() override {
    cap_.now = [this] { return SpeedCap::Clock::time_point{} + std::chrono::hours(1) + now_; };
    cap_.sleep = [this](SpeedCap::Clock::duration d) {
      now_ += std::chrono::duration_cast<std::chrono::microseconds>(d);  // the caller's clock moves on
      slept_ += d;
    };
  }
  SpeedCap cap_;
  std::chrono::microseconds now_{0};
  SpeedCap::Clock::duration slept_{};
};

TEST_F(Capped, NoCapNeverWaits) {
  for (int i = 0; i < 100; ++i) cap_.take(MiB);
  EXPECT_EQ(slept_, SpeedCap::Clock::duration::zero());
}

TEST_F(Capped, BytesTakenOverTimeMatchTheCapWhateverTheirSlices) {
  const struct {
    const char* name;
    std::int64_t cap;
    std::vector<std::int64_t> slices;  // taken one after another, repeated to 60 MiB
  } cases[] = {
      {"2 MiB/s in 512 KiB reads", 2 * MiB, {512 * KiB}},
      {"2 MiB/s in uneven reads", 2 * MiB, {16 * KiB, 300 * KiB, 1, 64 * KiB}},
      {"100 KiB/s", 100 * KiB, {16 * KiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cap_.set(c.cap);
    const auto start = now_;
    std::int64_t taken = 0;
    const std::int64_t want = c.cap * 30;  // thirty seconds' worth
    for (std::size_t i = 0; taken < want; ++i) {
      const std::int64_t n = c.slices[i % c.slices.size()];
      cap_.take(n);
      taken += n;
    }
    const double seconds = std::chrono::duration<double>(now_ - start).count();
    // The first quarter second's allowance may go at once; after that the schedule is exact.
    EXPECT_NEAR(static_cast<double>(taken) / seconds, static_cast<double>(c.cap), 0.02 * c.cap);
    now_ += 10s;  // a pause between cases
  }
}

TEST_F(Capped, AnIdleSpellIsNotSavedUpBeyondAQuarterSecond) {
  cap_.set(MiB);
  now_ += 60s;  // nothing taken for a minute
  cap_.take(5 * MiB);
  EXPECT_NEAR(std::chrono::duration<double>(slept_).count(), 4.75, 0.01);
}

TEST_F(Capped, AHigherCapTakesEffectAtOnceAndTooLowACapIsRaisedToTheFloor) {
  cap_.set(SpeedCap::kFloor);
  for (int i = 0; i < 4; ++i) cap_.take(SpeedCap::kFloor);  // four seconds scheduled ahead
  slept_ = {};
  cap_.set(10 * MiB);
  cap_.take(MiB);
  EXPECT_LT(slept_, 100ms) << "not behind the old, lower schedule";
  cap_.set(1);
  EXPECT_EQ(cap_.get(), SpeedCap::kFloor);
  cap_.set(-5);
  EXPECT_EQ(cap_.get(), 0);
}

}  // namespace
}  // namespace launcher
