// A small HTTP server on 127.0.0.1 that serves one file with Range replies and can
// spoil the next replies in chosen ways.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class RangeFault {
  None,
  IgnoreRange,        // 200 with the whole file
  WrongContentRange,  // 206 with the neighbouring bytes and their Content-Range
  ShortBody,          // 206 with the right Content-Range but one byte missing
  CutConnection,      // the connection closes halfway through the body
  Status503,
  SlowBody,           // the right bytes, slowly
  OtherFile,          // 206 for the asked range, but of a changed file: other bytes, another total size
};

const char* faultName(RangeFault fault);

class RangeServer {
 public:
  explicit RangeServer(std::string content);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;

  // The file's address: any path serves the same file.
  std::string url(const std::string& name = "file.bin") const;
  // The next replies to ranged requests, in order; after them, good replies again.
  void planFaults(std::vector<RangeFault> faults);
  // A pause before every good reply (for tests that stop a download halfway).
  void setDelay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }

  int requests() const { return requests_; }
  std::int64_t bytesServed() const { return bytesServed_; }
  std::size_t connections() const;
  // First offsets of the ranges asked for so far.
  std::vector<std::int64_t> rangeStarts() const;
  void resetCounts();

 private:
  void serve(const httplib::Request& req, httplib::Response& res);

  const std::string content_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::deque<RangeFault> faults_;
  std::set<std::pair<std::string, int>> peers_;
  std::vector<std::int64_t> starts_;
  std::atomic<int> requests_{0};
  std::atomic<std::int64_t> bytesServed_{0};
  std::atomic<int> delayMs_{0};
};

}  // namespace testing_support
