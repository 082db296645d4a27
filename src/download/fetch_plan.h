// Which byte ranges the workers of one download run ask for next.
//
// Every part the resume file does not show complete is a slice that one worker fetches front to back,
// in requests of at most 1 MiB. A worker without a slice of its own takes over the back half of the
// slice with the most left to ask for, so no part waits behind one slow connection while others idle.
// Once nothing is left to ask for, an idle worker asks again, on a connection of its own, for a
// request that runs so much slower than the others that a fresh one would end well before it (a
// straggler); whichever copy ends first is stored and the other is stopped. A failed request gives
// its range back, to be asked for again from its first byte before anything else.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "download/speed_cap.h"

namespace launcher {

// When an idle worker asks again for a request that is still running.
struct StragglerRule {
  // A request's rate is judged only after it has run this long (a connection's first moments say little).
  std::chrono::milliseconds watchAtLeast{2000};
  // It is a straggler when the time it still needs at its own rate is more than `factor` times what a
  // fresh request needs at the median rate of the requests that ended lately, plus `freshStart` for
  // the new connection. A line slow for every connection alike never qualifies: there the request's
  // own rate is the median, and what it still needs is less than a whole fresh request.
  double factor = 2.0;
  std::chrono::milliseconds freshStart{1000};
  // The median needs this many ended requests of 64 KiB or more.
  std::size_t samplesAtLeast = 3;
};

// The rule on one request: `received` of `size` bytes after `elapsed`, against `medianRate` (bytes/s).
bool isStraggler(std::int64_t received, std::int64_t size, std::chrono::duration<double> elapsed,
                 double medianRate, const StragglerRule& rule);

// What a worker and the plan share about one request in flight; lock-free, since the transfer's
// progress callback reads and writes it many times a second.
struct RequestState {
  std::atomic<std::int64_t> received{0};
  std::atomic<bool> cancelled{false};  // its other copy ended first, or the run was abandoned
};

// One range handed to a worker.
struct ChunkRequest {
  std::int64_t part = 0;  // index of the 10 MiB part it lies in
  std::int64_t from = 0;
  std::int64_t to = 0;  // inclusive
  std::uint64_t id = 0;
  bool copy = false;  // a second request for a straggler's range
  std::shared_ptr<RequestState> state;
};

// A range still to be asked for, for tests and the log.
struct PendingRange {
  std::int64_t part, from, to;
  bool operator==(const PendingRange&) const = default;
};

class FetchPlan {
 public:
  using Clock = std::chrono::steady_clock;

  // `tags`: bytes stored of each part, as PreInitTask read them. `now`: the clock the rule is judged by.
  // `paused`, when given, holds the plan: nothing is handed out while it is set.
  // `cap`, when given, is the speed cap: when it changes, the rates measured before say nothing of the
  // line (a lowered cap makes every running request look slow), so they are forgotten.
  FetchPlan(std::int64_t fileSize, const std::vector<std::uint32_t>& tags, StragglerRule rule = {},
            std::function<Clock::time_point()> now = [] { return Clock::now(); },
            const std::atomic<bool>* paused = nullptr, const SpeedCap* cap = nullptr);
  // A plan for exactly `ranges`, each a slice of its own named by its `part` (no 10 MiB grid): the
  // blocks an update needs, scattered through an archive.
  FetchPlan(const std::vector<PendingRange>& ranges, StragglerRule rule = {},
            std::function<Clock::time_point()> now = [] { return Clock::now(); },
            const std::atomic<bool>* paused = nullptr, const SpeedCap* cap = nullptr);

  // The next range for `worker`. While requests of others are in flight and nothing is left to ask
  // for, it waits (a failed request gives work back; a slow one may become a straggler), looking again
  // every `poll`; nullopt once everything has arrived or the run was abandoned.
  // `whilePaused` is called (without the plan's lock) when it starts waiting for a pause to end.
  std::optional<ChunkRequest> next(int worker, std::chrono::milliseconds poll = std::chrono::milliseconds(200),
                                   const std::function<void()>& whilePaused = {});
  // One look without waiting: a range, or nullopt with `done` saying whether nothing is left at all.
  std::optional<ChunkRequest> tryNext(int worker, bool& done);

  // The request's bytes are all here. True when this copy is the first, which the worker then hands to
  // the writer; false when the other copy was first (its bytes count as fetched twice).
  bool finished(const ChunkRequest& request);
  // The request failed or was stopped: the range is asked for again from its first byte, unless a
  // copy of it is still running.
  void failed(const ChunkRequest& request);
  // Ends the run: every waiting worker gets nullopt, and every request in flight is cancelled.
  void abandon();

  // A worker's pause before asking again after a failure: up to `pause`, ended early when the run has
  // nothing left to ask for or is abandoned, and when the player pauses or resumes. True when a pause
  // or resume ended it (the server is then asked at once, its back-off begun afresh).
  bool restBeforeRetry(std::chrono::milliseconds pause);

  // A reply named `size` as the file's size, not the one the run was started for. After
  // kOtherSizeReplies such replies in a row naming the same size (no request ending well between
  // them) the server holds another file: the run is ended, and true returned.
  bool servedOtherSize(std::int64_t size);
  static constexpr int kOtherSizeReplies = 5;
  // The other size, when the plan ended the run for it.
  std::optional<std::int64_t> endedForOtherSize() const;

  // Ranges not yet handed out, in file order (tests).
  std::vector<PendingRange> pending() const;

  // What the run fetched in vain: bytes received by copies that lost, stopped or failed requests.
  std::int64_t bytesFetchedTwice() const { return fetchedTwice_.load(); }
  int copiesAsked() const;
  int copiesWon() const;

 private:
  struct Slice {
    std::int64_t part, next, end;  // next..end (inclusive) still to be asked for
    int owner;                     // the worker, or one of the two below
  };
  static constexpr int kNotBegun = -1;   // a part nobody has begun; handed out in file order
  static constexpr int kGivenBack = -2;  // a range given back after a failure; handed out first
  struct InFlight {
    ChunkRequest request;
    int worker;
    Clock::time_point started;
    std::uint64_t twin = 0;  // the other copy of the same range, while it runs
  };

  ChunkRequest handOut(std::int64_t part, std::int64_t from, std::int64_t to, int worker, bool copy);
  std::optional<ChunkRequest> look(int worker, bool& done);  // with the lock held
  std::optional<ChunkRequest> takeFromSlices(int worker);
  std::optional<ChunkRequest> copyOfStraggler(int worker);
  std::optional<double> medianRate() const;
  void followCap();  // with the lock held

  const StragglerRule rule_;
  const std::function<Clock::time_point()> now_;
  const std::atomic<bool>* paused_;
  const SpeedCap* cap_;
  std::int64_t capSeen_ = 0;
  Clock::time_point capChangedAt_{};  // requests begun before it are neither measured nor copied
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slice> slices_;
  std::map<std::uint64_t, InFlight> inFlight_;
  std::deque<double> recentRates_;  // bytes/s of the last requests that ended
  std::uint64_t lastId_ = 0;
  bool abandoned_ = false;
  std::optional<std::int64_t> endedForOtherSize_;
  std::int64_t otherSize_ = -1;
  int otherSizeReplies_ = 0;
  int copiesAsked_ = 0;
  int copiesWon_ = 0;
  std::atomic<std::int64_t> fetchedTwice_{0};
};

}  // namespace launcher
