// The SHA-1 of a file being downloaded, computed as it is stored: the bytes before the first one not
// yet stored are final, so a thread of its own reads them back (from the page cache, where the writer
// just put them) and hashes them while the download goes on. The check after the download then needs
// only the tail instead of a second read of the whole file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/positioned_file.h"

namespace launcher {

class DigestFollower {
 public:
  DigestFollower() = default;
  ~DigestFollower();  // stops the thread; a digest not finished is lost
  DigestFollower(const DigestFollower&) = delete;
  DigestFollower& operator=(const DigestFollower&) = delete;

  // Starts following the file at `path` (open for writing by someone else).
  void open(const std::string& path);
  // Every byte before `front` is stored for good.
  void advance(std::int64_t front);
  // The hexadecimal SHA-1 of the first `size` bytes, once they are all hashed; none when the file
  // could not be read (or was never opened), so the caller reads it whole instead.
  std::optional<std::string> finish(std::int64_t size);

 private:
  void follow();

  std::mutex mutex_;
  std::condition_variable changed_;
  platform::PositionedFile file_;
  std::int64_t front_ = 0;
  std::int64_t end_ = -1;  // set by finish()
  bool stop_ = false;
  bool failed_ = false;
  std::optional<std::string> digest_;
  std::thread thread_;
};

}  // namespace launcher
