// Which ranges the workers of a run ask for: whole parts in order, the back half of the largest
// rest for a worker without one, a failed range first, and a second request for a straggler only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "download/fetch_plan.h"
#include "download/multi_thread_file_downloader.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t MiB = 1048576;
constexpr std::int64_t KiB = 1024;

struct Range {
  std::int64_t from, to;
  bool operator==(const Range&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Range& r) { return os << "[" << r.from << ", " << r.to << "]"; }
Range rangeOf(const std::optional<ChunkRequest>& r) { return r ? Range{r->from, r->to} : Range{-1, -1}; }

// A plan on a clock the test moves.
class Plan {
 public:
  Plan(std::int64_t size, std::vector<std::uint32_t> tags = {}, StragglerRule rule = {}, const SpeedCap* cap = nullptr)
      : plan_(size, tags.empty() ? std::vector<std::uint32_t>(static_cast<size_t>(size / kPartSize + 1), 0) : tags,
              rule, [this] { return FetchPlan::Clock::time_point{} + now_; }, nullptr, cap) {}
  FetchPlan& operator*() { return plan_; }
  FetchPlan* operator->() { return &plan_; }
  void at(std::chrono::milliseconds t) { now_ = t; }
  std::optional<ChunkRequest> next(int worker, bool& done) { return plan_.tryNext(worker, done); }
  std::optional<ChunkRequest> next(int worker) {
    bool done = false;
    return plan_.tryNext(worker, done);
  }

 private:
  std::chrono::milliseconds now_{0};
  FetchPlan plan_;
};

TEST(FetchPlan, PartsGoOutInOrderThenAnIdleWorkerTakesTheBackHalfOfTheLargestRest) {
  Plan plan(25 * MiB);  // parts of 10, 10 and 5 MiB
  EXPECT_EQ(rangeOf(plan.next(0)), (Range{0, MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(1)), (Range{10 * MiB, 11 * MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(2)), (Range{20 * MiB, 21 * MiB - 1}));
  // The first segment has 9 MiB left to ask for: the fourth worker takes its last 5 MiB.
  EXPECT_EQ(rangeOf(plan.next(3)), (Range{5 * MiB, 6 * MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(4)), (Range{15 * MiB, 16 * MiB - 1}));
  // Each goes on with its own range, front to back.
  EXPECT_EQ(rangeOf(plan.next(0)), (Range{MiB, 2 * MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(3)), (Range{6 * MiB, 7 * MiB - 1}));
  EXPECT_EQ(plan->pending(), (std::vector<PendingRange>{{0, 2 * MiB, 5 * MiB - 1},
                                                        {0, 7 * MiB, 10 * MiB - 1},
                                                        {1, 11 * MiB, 15 * MiB - 1},
                                                        {1, 16 * MiB, 20 * MiB - 1},
                                                        {2, 21 * MiB, 25 * MiB - 1}}));
}

TEST(FetchPlan, ASmallFileIsSharedByEveryWorkerAndARequestNeverCrossesItsRange) {
  Plan plan(3 * MiB + 10);
  EXPECT_EQ(rangeOf(plan.next(0)), (Range{0, MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(1)), (Range{2 * MiB, 3 * MiB - 1}));  // back half of 3 MiB + 10 left
  EXPECT_EQ(rangeOf(plan.next(2)), (Range{MiB, 2 * MiB - 1}));
  EXPECT_EQ(rangeOf(plan.next(3)), (Range{3 * MiB, 3 * MiB + 9}));
  bool done = true;
  EXPECT_FALSE(plan.next(4, done));
  EXPECT_FALSE(done) << "requests are in flight: one may fail and give its range back";
}

TEST(FetchPlan, AListOfRangesHandsOutThoseBytesAloneEachRequestInsideOneRange) {
  // Scattered blocks of an archive: a header of 32 bytes, a block of 2.5 MiB, one of 100 bytes.
  const std::vector<PendingRange> ranges = {{0, 0, 31}, {1, 5 * MiB, 7 * MiB + MiB / 2 - 1}, {2, 9 * MiB, 9 * MiB + 99}};
  FetchPlan plan(ranges);
  std::vector<ChunkRequest> asked;
  bool done = false;
  for (int worker = 0; !done && asked.size() < 20; worker = (worker + 1) % kWorkers) {
    if (auto r = plan.tryNext(worker, done)) {
      asked.push_back(*r);
      EXPECT_TRUE(plan.finished(*r));
    }
  }
  EXPECT_TRUE(done);
  std::int64_t bytes = 0;
  for (const auto& r : asked) {
    const auto& range = ranges[static_cast<std::size_t>(r.part)];
    EXPECT_GE(r.from, range.from) << r.part;
    EXPECT_LE(r.to, range.to) << r.part;
    EXPECT_LE(r.to - r.from + 1, kRequestSize);
    bytes += r.to - r.from + 1;
  }
  EXPECT_EQ(bytes, 32 + 2 * MiB + MiB / 2 + 100) << "every byte asked for once, nothing between the ranges";
}

TEST(FetchPlan, AFailedRangeIsAskedForAgainFromItsFirstByteBeforeAnythingElse) {
  Plan plan(20 * MiB);
  auto a = plan.next(0);
  auto b = plan.next(1);
  a->state->received = 300 * KiB;
  plan->failed(*a);
  EXPECT_EQ(plan->bytesFetchedTwice(), 300 * KiB) << "what the failed request received is fetched again";
  ASSERT_TRUE(plan->finished(*b));
  EXPECT_EQ(rangeOf(plan.next(1)), (Range{0, MiB - 1})) << "the failed range first, whoever asks";
  EXPECT_EQ(rangeOf(plan.next(0)), (Range{MiB, 2 * MiB - 1})) << "then the failed worker's own part goes on";
}

TEST(FetchPlan, AStragglerGetsOneCopyAndTheFirstToEndIsKeptWhileTheOtherIsStopped) {
  StragglerRule rule;
  rule.samplesAtLeast = 2;
  Plan plan(3 * MiB, {}, rule);
  auto slow = plan.next(0);
  auto fast1 = plan.next(1);
  auto fast2 = plan.next(2);
  plan.at(500ms);  // two requests end at 2 MiB/s
  ASSERT_TRUE(plan->finished(*fast1));
  ASSERT_TRUE(plan->finished(*fast2));
  slow->state->received = 2 * KiB;
  bool done = true;
  EXPECT_FALSE(plan.next(3, done)) << "judged only after it has run for a while";
  EXPECT_FALSE(done);

  plan.at(3000ms);
  slow->state->received = 12 * KiB;  // 4 KiB/s: about 250 s still to go, against half a second
  auto copy = plan.next(3);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->copy);
  EXPECT_EQ(rangeOf(copy), rangeOf(slow));
  EXPECT_FALSE(plan.next(4, done)) << "one copy per range";
  EXPECT_FALSE(done);

  plan.at(3500ms);
  ASSERT_TRUE(plan->finished(*copy));
  EXPECT_TRUE(slow->state->cancelled) << "the original is stopped";
  plan->failed(*slow);  // what its worker says once the transfer stopped
  EXPECT_FALSE(plan.next(0, done));
  EXPECT_TRUE(done);
  EXPECT_EQ(plan->bytesFetchedTwice(), 12 * KiB);
  EXPECT_EQ(plan->copiesAsked(), 1);
  EXPECT_EQ(plan->copiesWon(), 1);
  EXPECT_TRUE(plan->pending().empty());
}

TEST(FetchPlan, WhenTheOriginalEndsFirstTheCopyIsStoppedAndAFailedCopyGivesNothingBack) {
  StragglerRule rule;
  rule.samplesAtLeast = 1;
  for (const bool copyFails : {false, true}) {
    SCOPED_TRACE(copyFails ? "the copy fails" : "the original ends first");
    Plan plan(2 * MiB, {}, rule);
    auto slow = plan.next(0);
    auto fast = plan.next(1);
    plan.at(200ms);
    ASSERT_TRUE(plan->finished(*fast));
    plan.at(5000ms);
    auto copy = plan.next(1);
    ASSERT_TRUE(copy && copy->copy);
    if (copyFails) {
      plan->failed(*copy);
      EXPECT_TRUE(plan->pending().empty()) << "the original still runs";
    }
    EXPECT_TRUE(plan->finished(*slow));
    EXPECT_EQ(copy->state->cancelled.load(), !copyFails);
    if (!copyFails) {
      copy->state->received = 100 * KiB;
      EXPECT_FALSE(plan->finished(*copy)) << "ended too, but second: not stored";
      EXPECT_EQ(plan->bytesFetchedTwice(), MiB);
    }
    bool done = false;
    EXPECT_FALSE(plan.next(2, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(plan->copiesWon(), 0);
  }
}

// Lowered near the end of a download, the cap makes every running request look slow against the rates
// measured before it: copies would only share the cap and waste it.
TEST(FetchPlan, ACapChangedMidRunForgetsTheRatesMeasuredBeforeIt) {
  StragglerRule rule;
  rule.samplesAtLeast = 2;
  for (const bool lowered : {false, true}) {
    SCOPED_TRACE(lowered ? "the cap lowered" : "the cap as it was");
    SpeedCap cap;
    cap.set(100 * MiB);
    Plan plan(3 * MiB, {}, rule, &cap);
    auto slow = plan.next(0);
    auto fast1 = plan.next(1);
    auto fast2 = plan.next(2);
    plan.at(500ms);
    ASSERT_TRUE(plan->finished(*fast1));
    ASSERT_TRUE(plan->finished(*fast2));
    if (lowered) cap.set(256 * KiB);
    plan.at(3000ms);
    slow->state->received = 12 * KiB;
    EXPECT_EQ(plan.next(3).has_value(), !lowered);
  }
}

// A stale copy on the server (another size after a re-upload) is asked for again and again in vain;
// one odd reply among good ones is a mirror that will catch up.
TEST(FetchPlan, RepliesOfAnotherSizeInARowEndTheRunButNotWhenGoodOnesComeBetween) {
  constexpr std::int64_t kGood = 0;  // a request that ended well
  struct Case {
    const char* name;
    std::vector<std::int64_t> replies;  // the other size each reply named, or kGood
    std::optional<std::int64_t> ends;
  };
  const std::int64_t x = 3 * MiB + 1, y = 2 * MiB;
  const Case cases[] = {
      {"five alike in a row", {x, x, x, x, x}, x},
      {"four alike", {x, x, x, x}, std::nullopt},
      {"a good reply between", {x, x, x, kGood, x, x, x, x}, std::nullopt},
      {"the size changes: counted afresh", {x, x, x, y, y, y, y}, std::nullopt},
      {"then five of the new size", {x, x, y, y, y, y, y}, y},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan(3 * MiB);
    bool ended = false;
    for (const std::int64_t reply : c.replies) {
      EXPECT_FALSE(ended) << "nothing is asked after the end";
      auto request = plan.next(0);
      ASSERT_TRUE(request);
      if (reply == kGood) {
        ASSERT_TRUE(plan->finished(*request));
        continue;
      }
      plan->failed(*request);
      ended = plan->servedOtherSize(reply);
    }
    EXPECT_EQ(ended, c.ends.has_value());
    EXPECT_EQ(plan->endedForOtherSize(), c.ends);
    bool done = false;
    EXPECT_EQ(plan.next(1, done).has_value(), !c.ends);
    EXPECT_EQ(done, c.ends.has_value());
  }
}

// A worker pausing after a failure must not hold the run's end, a pause or a resume: a server that
// failed long ago is asked at once when the player resumes.
TEST(FetchPlan, ARetryPauseEndsWithTheRunAndAtAPauseOrAResume) {
  struct Case {
    const char* name;
    std::function<void(FetchPlan&, std::atomic<bool>& paused, ChunkRequest& other)> event;
    bool cutByPlayer;
    bool pausedBefore = false;
  };
  const Case cases[] = {
      {"the player pauses", [](FetchPlan&, std::atomic<bool>& paused, ChunkRequest&) { paused = true; }, true},
      {"the player resumes", [](FetchPlan&, std::atomic<bool>& paused, ChunkRequest&) { paused = false; }, true, true},
      {"the run is abandoned", [](FetchPlan& plan, std::atomic<bool>&, ChunkRequest&) { plan.abandon(); }, false},
      {"the other workers fetch the rest",
       [](FetchPlan& plan, std::atomic<bool>&, ChunkRequest& other) {
         plan.finished(other);
         bool done = false;
         auto again = plan.tryNext(1, done);  // the failed range, taken by another worker
         ASSERT_TRUE(again);
         plan.finished(*again);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> paused{false};
    FetchPlan plan(2 * MiB, {0}, {}, [] { return FetchPlan::Clock::now(); }, &paused);
    bool done = false;
    auto failing = plan.tryNext(0, done);
    auto other = plan.tryNext(1, done);
    ASSERT_TRUE(failing && other);
    plan.failed(*failing);
    paused = c.pausedBefore;
    auto rest = std::async(std::launch::async, [&] { return plan.restBeforeRetry(std::chrono::hours(1)); });
    std::this_thread::sleep_for(50ms);
    c.event(plan, paused, *other);
    // A bound on a liveness failure, not a speed figure: the rest is an hour long.
    const bool ended = rest.wait_for(60s) == std::future_status::ready;
    if (!ended) plan.abandon();  // the test fails rather than waiting out the hour
    EXPECT_TRUE(ended) << "the pause went on";
    EXPECT_EQ(rest.get(), ended && c.cutByPlayer);
  }
}

TEST(FetchPlan, AbandonedItHandsOutNothingAndStopsEveryRequest) {
  Plan plan(20 * MiB);
  auto a = plan.next(0);
  plan->abandon();
  EXPECT_TRUE(a->state->cancelled);
  bool done = false;
  EXPECT_FALSE(plan.next(1, done));
  EXPECT_TRUE(done);
  EXPECT_FALSE(plan->next(1, 1ms)) << "the waiting form ends too";
}

TEST(FetchPlan, APauseHandsOutNothingAndTellsTheWaitingWorkerOnceYetAFinishedRunStillEnds) {
  std::atomic<bool> paused{false};
  FetchPlan plan(3 * MiB, {0}, {}, [] { return FetchPlan::Clock::now(); }, &paused);
  bool done = true;
  auto first = plan.tryNext(0, done);
  ASSERT_TRUE(first);
  paused = true;
  EXPECT_FALSE(plan.tryNext(1, done));
  EXPECT_FALSE(done);
  plan.failed(*first);  // stopped by the pause: its range comes back
  int told = 0;
  std::thread resume([&] {
    std::this_thread::sleep_for(50ms);
    paused = false;
  });
  auto again = plan.next(1, 5ms, [&] { ++told; });
  resume.join();
  EXPECT_EQ(told, 1) << "told once, however long it waits";
  EXPECT_EQ(rangeOf(again), (Range{0, MiB - 1})) << "after the pause, the stopped range first";

  // Everything stored, then paused: the workers still end.
  FetchPlan finished(MiB, {static_cast<std::uint32_t>(MiB)}, {}, [] { return FetchPlan::Clock::now(); }, &paused);
  paused = true;
  EXPECT_FALSE(finished.tryNext(0, done));
  EXPECT_TRUE(done);
}

TEST(StragglerRule, ACopyOnlyWhenItWouldEndWellBeforeTheRequestItself) {
  const StragglerRule rule;
  const struct {
    const char* name;
    std::int64_t received;
    double seconds;
    double median;  // bytes/s
    bool straggler;
  } cases[] = {
      {"4 KiB/s among connections at 2.5 MiB/s", 8 * KiB, 2.0, 2.5 * MiB, true},
      {"the same, judged too early", 4 * KiB, 1.0, 2.5 * MiB, false},
      {"nothing at all after four usual requests' time", 0, 4.0, 1.0 * MiB, true},
      // A line slow for every connection: the request runs at the median and is never copied.
      {"100 KiB/s line, at the line's rate", 1000 * KiB, 10.0, 100.0 * KiB, false},
      {"100 KiB/s line, first byte late, not yet a usual request's time", 0, 8.0, 100.0 * KiB, false},
      {"half the median: a copy would not end much sooner", 512 * KiB, 10.24, 100.0 * KiB, false},
      {"a fifth of the median", 205 * KiB, 10.24, 100.0 * KiB, true},
      {"no median known", 0, 100.0, 0, false},
      {"every byte already here", MiB, 100.0, 10.0 * MiB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isStraggler(c.received, MiB, std::chrono::duration<double>(c.seconds), c.median, rule), c.straggler);
  }
}

}  // namespace
}  // namespace launcher
