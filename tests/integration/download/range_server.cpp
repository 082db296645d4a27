/*
 * Serves one in-memory string over HTTP on the loopback address from a background thread, and
 * spoils ranged replies on demand. The constructor binds a port and starts the listener, which
 * hands GET requests to serve(). That notes the request, takes at most one planned fault and sets
 * up the reply, whose body is produced by callbacks after serve() has returned. Tests read the
 * tallies while handlers run, so the containers share one mutex and the plain totals are atomics.
 */
#include "range_server.h"

#include <chrono>
#include <thread>

namespace testing_support {

// The switch has no default, so a compiler that checks switches can point out a new enumerator
// without a label.
const char* faultName(RangeFault fault) {
  switch (fault) {
    case RangeFault::None: return "none";
    case RangeFault::IgnoreRange: return "Range ignored";
    case RangeFault::WrongContentRange: return "wrong Content-Range";
    case RangeFault::ShortBody: return "short body";
    case RangeFault::CutConnection: return "connection cut";
    case RangeFault::Status503: return "503";
    case RangeFault::SlowBody: return "slow body";
    case RangeFault::OtherFile: return "changed file";
  }
  return "?";
}

RangeServer::RangeServer(std::string content) : content_(std::move(content)) {
  // A high limit keeps the server from closing a reused connection after a few requests, which
  // would raise connections().
  server_.set_keep_alive_max_count(100000);
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
  // Bound before the thread starts, so port_ is fixed by the time url() can be called and needs no
  // lock.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // A stop() before the loop runs is lost and the join would wait for ever: a test that asks nothing ends at once.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RangeServer::~RangeServer() {
  // Makes listen_after_bind() return; without it the join would not end.
  server_.stop();
  thread_.join();
}

std::string RangeServer::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void RangeServer::planFaults(std::vector<RangeFault> faults) {
  std::lock_guard lock(mutex_);
  // Replaces whatever is left of an earlier plan.
  faults_.assign(faults.begin(), faults.end());
}

std::size_t RangeServer::connections() const {
  std::lock_guard lock(mutex_);
  // Peers are distinct address and port pairs, so many requests over one kept connection count
  // once.
  return peers_.size();
}

std::vector<std::int64_t> RangeServer::rangeStarts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

void RangeServer::resetCounts() {
  // Planned faults stay queued. A body still being sent adds its bytes after the reset.
  std::lock_guard lock(mutex_);
  peers_.clear();
  starts_.clear();
  requests_ = 0;
  bytesServed_ = 0;
}

void RangeServer::serve(const httplib::Request& req, httplib::Response& res) {
  ++requests_;
  RangeFault fault = RangeFault::None;
  const std::int64_t size = static_cast<std::int64_t>(content_.size());
  std::int64_t first = 0, last = size - 1;
  if (!req.ranges.empty()) {
    first = req.ranges[0].first;
    // Both ends are inclusive. With 1000 bytes, "900-" has a negative second and becomes 900 to
    // 999; "900-5000" is clamped to the same.
    last = req.ranges[0].second < 0 ? size - 1 : std::min<std::int64_t>(req.ranges[0].second, size - 1);
  }
  {
    std::lock_guard lock(mutex_);
    peers_.insert({req.remote_addr, req.remote_port});
    starts_.push_back(first);
    // A request without a range uses up no fault, though its start is recorded as 0.
    if (!req.ranges.empty() && !faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
  }
  const std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                            std::to_string(size);
  // Replies of our own making go out chunked, so the server library does not apply the range to them.
  // `inverted`: every byte flipped, as another file's bytes at the same place.
  const auto sendChunked = [this, &res](std::int64_t from, std::int64_t length, int pauseMs, bool inverted = false) {
    // The callback outlives this call, so it captures its values by copy. It runs once per piece,
    // with offset telling how much has gone out.
    res.set_chunked_content_provider("application/octet-stream", [this, from, length, pauseMs, inverted](
                                                                      size_t offset, httplib::DataSink& sink) {
      const std::int64_t done = static_cast<std::int64_t>(offset);
      if (done >= length) {
        sink.done();
        return true;
      }
      const std::int64_t piece = std::min<std::int64_t>(length - done, pauseMs ? 65536 : 1048576);
      if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      const char* bytes = content_.data() + from + done;
      std::string flipped;
      if (inverted) {
        flipped.assign(bytes, static_cast<size_t>(piece));
        for (char& c : flipped) c = static_cast<char>(~c);
        bytes = flipped.data();
      }
      sink.write(bytes, static_cast<size_t>(piece));
      bytesServed_ += piece;
      return true;
    });
  };

  switch (fault) {
    case RangeFault::None:
    case RangeFault::CutConnection: {
      if (fault == RangeFault::None && delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
      const bool cut = fault == RangeFault::CutConnection;
      // The library cuts out the asked range and writes the 206 with its Content-Range.
      res.set_content_provider(content_.size(), "application/octet-stream",
                               [this, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t n = cut ? length / 2 : length;
                                 // Cut, a 1000-byte range sends 500 bytes; returning false then
                                 // makes the library drop the connection.
                                 sink.write(content_.data() + offset, n);
                                 bytesServed_ += static_cast<std::int64_t>(n);
                                 return !cut;
                               });
      return;
    }
    case RangeFault::IgnoreRange:
      res.status = 200;
      sendChunked(0, size, 0);
      return;
    case RangeFault::WrongContentRange: {
      // Asked for 100-199, it sends 99-198; from 0 there is no earlier byte, so 0-99 becomes
      // 1-100. Header and body agree with each other.
      const std::int64_t shift = first > 0 ? -1 : 1;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first + shift) + "-" + std::to_string(last + shift) +
                                          "/" + std::to_string(size));
      sendChunked(first + shift, last - first + 1, 0);
      return;
    }
    case RangeFault::ShortBody:
      res.status = 206;
      res.set_header("Content-Range", range);
      // One less than the inclusive length: 100-199 sends 99 bytes. The chunked body still ends
      // properly, so only counting reveals the gap.
      sendChunked(first, last - first, 0);
      return;
    case RangeFault::Status503:
      res.status = 503;
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        sink.write("busy", 4);
        sink.done();
        return true;
      });
      return;
    case RangeFault::SlowBody:
      res.status = 206;
      res.set_header("Content-Range", range);
      // Pieces of 64 KiB, each after 20 ms: 1 MiB takes at least 320 ms.
      sendChunked(first, last - first + 1, 20);
      return;
    case RangeFault::OtherFile:
      // The file behind the address was replaced by one a byte longer with other bytes: the asked range
      // and length are right, the Content-Range names the new size.
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                          std::to_string(size + 1));
      sendChunked(first, last - first + 1, 0, true);
      return;
  }
}

}  // namespace testing_support
