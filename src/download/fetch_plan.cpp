/*
 * Cuts a file, or a given list of ranges, into slices and hands them to workers as single
 * requests, keeping each request in a map until its outcome is reported. A worker calls next() or
 * tryNext(), then finished() or failed() for the request it got; without that report the entry
 * stays in flight and the plan does not run out by itself. Slices, map and rate samples sit behind
 * one mutex, which the private helpers expect to be held. The running transfer shares only the
 * atomics of RequestState, through which the plan reads progress and asks for a stop.
 */
#include "download/fetch_plan.h"

#include <algorithm>
#include <limits>

#include "download/multi_thread_file_downloader.h"

namespace launcher {
namespace {

// Ended requests shorter than this (the tail of a part) say more about latency than about rate.
constexpr std::int64_t kSampleAtLeast = 64 * 1024;
constexpr std::size_t kSamplesKept = 10;

}  // namespace

// With the default rule, a 1 MiB request and a median of 1 MiB/s, typical is 1 s, judging starts
// at 2 s and the limit is 2 * (1 + 1) = 4 s. With 256 KiB received after 2 s the rest needs 768 /
// 128 = 6 s, a straggler; with 512 KiB it needs 2 s and is left alone.
bool isStraggler(std::int64_t received, std::int64_t size, std::chrono::duration<double> elapsed,
                 double medianRate, const StragglerRule& rule) {
  if (!(medianRate > 0) || received >= size) return false;
  const double typical = static_cast<double>(size) / medianRate;  // seconds a usual request of this size takes
  // Not before it has run as long as a usual request: on a line that is slow for everyone, a request
  // judged earlier would look slow only because it has barely begun.
  const double watched = std::max(std::chrono::duration<double>(rule.watchAtLeast).count(), typical);
  if (elapsed.count() < watched) return false;
  const double rate = static_cast<double>(received) / elapsed.count();
  // A request that has received nothing counts as needing forever, which also avoids dividing by a
  // zero rate.
  const double needs = rate > 0 ? static_cast<double>(size - received) / rate : std::numeric_limits<double>::infinity();
  const double fresh = typical + std::chrono::duration<double>(rule.freshStart).count();
  return needs > rule.factor * fresh;
}

// A 25 MiB file with tags of 10 MiB and 3 MiB gets no slice for part 0, one from 13 MiB for part
// 1, and one from 20 MiB to the file's last byte for part 2, which has no tag and so counts as
// empty.
FetchPlan::FetchPlan(std::int64_t fileSize, const std::vector<std::uint32_t>& tags, StragglerRule rule,
                     std::function<Clock::time_point()> now, const std::atomic<bool>* paused, const SpeedCap* cap)
    : rule_(rule), now_(std::move(now)), paused_(paused), cap_(cap), capSeen_(cap ? cap->get() : 0) {
  for (std::int64_t i = 0; i * kPartSize < fileSize; ++i) {
    const std::int64_t from = i * kPartSize;
    const std::int64_t end = std::min(fileSize, from + kPartSize) - 1;
    const std::int64_t stored = i < static_cast<std::int64_t>(tags.size()) ? tags[static_cast<size_t>(i)] : 0;
    if (from + stored <= end) slices_.push_back({i, from + stored, end, kNotBegun});
  }
}

FetchPlan::FetchPlan(const std::vector<PendingRange>& ranges, StragglerRule rule, std::function<Clock::time_point()> now,
                     const std::atomic<bool>* paused, const SpeedCap* cap)
    : rule_(rule), now_(std::move(now)), paused_(paused), cap_(cap), capSeen_(cap ? cap->get() : 0) {
  for (const auto& range : ranges) {
    if (range.from <= range.to) slices_.push_back({range.part, range.from, range.to, kNotBegun});
  }
}

// Ids start at 1, which leaves 0 free to mean "no twin". The map's entry and the returned request
// share one state, so a cancel set through the map reaches the worker.
ChunkRequest FetchPlan::handOut(std::int64_t part, std::int64_t from, std::int64_t to, int worker, bool copy) {
  ChunkRequest request{part, from, to, ++lastId_, copy, std::make_shared<RequestState>()};
  inFlight_.emplace(request.id, InFlight{request, worker, now_(), 0});
  return request;
}

std::optional<ChunkRequest> FetchPlan::takeFromSlices(int worker) {
  // take() may leave a slice with next past end. Dropping those first means each slice seen below
  // has at least one byte to ask for.
  std::erase_if(slices_, [](const Slice& s) { return s.next > s.end; });
  const auto take = [&](Slice& s) {
    const std::int64_t from = s.next;
    const std::int64_t to = std::min(s.end, from + kRequestSize - 1);
    s.next = to + 1;
    s.owner = worker;
    return handOut(s.part, from, to, worker, false);
  };
  // A range given back after a failure comes first, so the file fills from its front.
  Slice* pick = nullptr;
  for (auto& s : slices_) {
    if (s.owner == kGivenBack && (!pick || s.next < pick->next)) pick = &s;
  }
  if (pick) return take(*pick);
  for (auto& s : slices_) {
    if (s.owner == worker) return take(s);
  }
  for (auto& s : slices_) {
    if (s.owner == kNotBegun) return take(s);  // the first part nobody has begun
  }
  // Every slice has its worker: take over the back half of the one with the most left to ask for.
  for (auto& s : slices_) {
    if (!pick || s.end - s.next > pick->end - pick->next) pick = &s;
  }
  if (!pick) return std::nullopt;
  const std::int64_t chunks = (pick->end - pick->next) / kRequestSize + 1;
  // The back gets the larger half, cut on a request boundary: with 5 requests left the owner keeps
  // 2 and this worker takes 3. With a single one left mid equals next, and it is taken whole.
  const std::int64_t mid = pick->next + (chunks - (chunks + 1) / 2) * kRequestSize;
  if (mid == pick->next) return take(*pick);
  Slice back{pick->part, mid, pick->end, worker};
  // Shortened before push_back, which may move the vector's elements and leave pick dangling.
  pick->end = mid - 1;
  slices_.push_back(back);
  return take(slices_.back());
}

// Works on a copy, because nth_element reorders and the deque must stay in order of age. An even
// count gives the upper middle: index 2 of 4 rates.
std::optional<double> FetchPlan::medianRate() const {
  if (recentRates_.size() < std::max<std::size_t>(rule_.samplesAtLeast, 1)) return std::nullopt;
  std::vector<double> rates(recentRates_.begin(), recentRates_.end());
  std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
  return rates[rates.size() / 2];
}

// The cap is compared only when a request finishes or a straggler is sought, so capChangedAt_ is
// the moment the change was noticed, not when it was made.
void FetchPlan::followCap() {
  if (!cap_ || cap_->get() == capSeen_) return;
  capSeen_ = cap_->get();
  capChangedAt_ = now_();
  recentRates_.clear();
}

std::optional<ChunkRequest> FetchPlan::copyOfStraggler(int worker) {
  followCap();
  const auto median = medianRate();
  if (!median) return std::nullopt;
  const auto t = now_();
  InFlight* pick = nullptr;
  double pickLeft = 0;
  for (auto& [id, flight] : inFlight_) {
    // A range has at most two requests at a time. One whose twin failed has twin 0 again and may
    // be copied anew.
    if (flight.twin != 0 || flight.started < capChangedAt_) continue;
    const auto& r = flight.request;
    const std::int64_t size = r.to - r.from + 1;
    const std::int64_t received = r.state->received.load();
    const std::chrono::duration<double> elapsed = t - flight.started;
    if (!isStraggler(received, size, elapsed, *median, rule_)) continue;
    const double left = static_cast<double>(size - received);
    if (!pick || left > pickLeft) {
      pick = &flight;
      pickLeft = left;
    }
  }
  if (!pick) return std::nullopt;
  const ChunkRequest original = pick->request;
  ChunkRequest copy = handOut(original.part, original.from, original.to, worker, true);
  inFlight_.at(original.id).twin = copy.id;
  inFlight_.at(copy.id).twin = original.id;
  ++copiesAsked_;
  return copy;
}

std::optional<ChunkRequest> FetchPlan::next(int worker, std::chrono::milliseconds poll,
                                            const std::function<void()>& whilePaused) {
  std::unique_lock lock(mutex_);
  bool toldPaused = false;
  for (;;) {
    bool done = false;
    if (auto request = look(worker, done)) return request;
    if (done) return std::nullopt;
    if (paused_ && paused_->load() && !toldPaused && whilePaused) {
      toldPaused = true;
      lock.unlock();
      whilePaused();
      lock.lock();
      // The lock was free during the callback, so a notification may have gone by; look again
      // before waiting.
      continue;
    }
    // The timeout matters: neither the pause flag nor a request growing slow signals changed_.
    changed_.wait_for(lock, poll);
  }
}

std::optional<ChunkRequest> FetchPlan::tryNext(int worker, bool& done) {
  std::lock_guard lock(mutex_);
  return look(worker, done);
}

std::optional<ChunkRequest> FetchPlan::look(int worker, bool& done) {
  done = abandoned_;
  if (abandoned_) return std::nullopt;
  if (paused_ && paused_->load()) {  // nothing new; a run with nothing left still ends
    std::erase_if(slices_, [](const Slice& s) { return s.next > s.end; });
    done = slices_.empty() && inFlight_.empty();
    return std::nullopt;
  }
  if (auto request = takeFromSlices(worker)) return request;
  // No slices are left at this point, so an empty map means each range has been reported finished.
  done = inFlight_.empty();  // everything has arrived
  if (done) return std::nullopt;
  return copyOfStraggler(worker);
}

// The lock decides between two copies: the first to get here removes both entries, so the second
// finds none and its bytes are not stored again.
bool FetchPlan::finished(const ChunkRequest& request) {
  std::lock_guard lock(mutex_);
  const std::int64_t size = request.to - request.from + 1;
  auto it = inFlight_.find(request.id);
  if (it == inFlight_.end()) {  // the other copy ended first
    fetchedTwice_ += size;
    return false;
  }
  followCap();
  otherSizeReplies_ = 0;
  const std::chrono::duration<double> took = now_() - it->second.started;
  if (size >= kSampleAtLeast && took.count() > 0 && it->second.started >= capChangedAt_) {
    recentRates_.push_back(static_cast<double>(size) / took.count());
    if (recentRates_.size() > kSamplesKept) recentRates_.pop_front();
  }
  if (const auto twin = inFlight_.find(it->second.twin); it->second.twin != 0 && twin != inFlight_.end()) {
    twin->second.request.state->cancelled = true;  // its worker counts what it received, in failed()
    // With its entry gone, the loser's later failed() cannot give the range back.
    inFlight_.erase(twin);
  }
  if (request.copy) ++copiesWon_;
  inFlight_.erase(it);
  changed_.notify_all();
  return true;
}

// Received bytes are counted before the lookup, so a cancelled loser's are included too.
void FetchPlan::failed(const ChunkRequest& request) {
  std::lock_guard lock(mutex_);
  fetchedTwice_ += request.state->received.load();
  auto it = inFlight_.find(request.id);
  if (it == inFlight_.end()) return;  // stopped because its other copy ended first
  const std::uint64_t twin = it->second.twin;
  inFlight_.erase(it);
  if (auto other = inFlight_.find(twin); twin != 0 && other != inFlight_.end()) {
    other->second.twin = 0;  // the other copy goes on alone
  } else if (!abandoned_) {
    slices_.push_back({request.part, request.from, request.to, kGivenBack});
  }
  changed_.notify_all();
}

void FetchPlan::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  for (auto& [id, flight] : inFlight_) flight.request.state->cancelled = true;
  changed_.notify_all();
}

bool FetchPlan::restBeforeRetry(std::chrono::milliseconds pause) {
  // The real clock: a test's clock for the straggler rule may stand still.
  const auto until = std::chrono::steady_clock::now() + pause;
  const auto isPaused = [this] { return paused_ && paused_->load(); };
  std::unique_lock lock(mutex_);
  const bool pausedAtStart = isPaused();
  for (;;) {
    // Used-up slices would otherwise make a run with nothing left look unfinished.
    std::erase_if(slices_, [](const Slice& s) { return s.next > s.end; });
    if (abandoned_ || (slices_.empty() && inFlight_.empty())) return false;
    if (isPaused() != pausedAtStart) return true;
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // The pause flag is not the plan's to signal: it is looked at every 100 ms.
    changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
  }
}

// Replies naming 70, 70, 80, 70 leave the count at 1, since a different size restarts it. Once the
// plan is abandoned the answer is false, so just one caller is told that it ended the run.
bool FetchPlan::servedOtherSize(std::int64_t size) {
  std::lock_guard lock(mutex_);
  if (size != otherSize_) {
    otherSize_ = size;
    otherSizeReplies_ = 0;
  }
  if (++otherSizeReplies_ < kOtherSizeReplies || abandoned_) return false;
  endedForOtherSize_ = size;
  abandoned_ = true;
  // Repeats the steps of abandon() because calling it would lock mutex_ a second time.
  for (auto& [id, flight] : inFlight_) flight.request.state->cancelled = true;
  changed_.notify_all();
  return true;
}

std::optional<std::int64_t> FetchPlan::endedForOtherSize() const {
  std::lock_guard lock(mutex_);
  return endedForOtherSize_;
}

std::vector<PendingRange> FetchPlan::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<PendingRange> out;
  for (const auto& s : slices_) {
    if (s.next <= s.end) out.push_back({s.part, s.next, s.end});
  }
  // Takeovers and returned ranges are appended at the back, so slices_ itself is not in file
  // order.
  std::ranges::sort(out, {}, &PendingRange::from);
  return out;
}

int FetchPlan::copiesAsked() const {
  std::lock_guard lock(mutex_);
  return copiesAsked_;
}

int FetchPlan::copiesWon() const {
  std::lock_guard lock(mutex_);
  return copiesWon_;
}

}  // namespace launcher
