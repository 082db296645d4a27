/*
 * Hashes a growing file on a thread of its own, never reading past the point the writer has
 * declared final. open() starts the thread, advance() moves that point forward, and finish() fixes
 * the end and waits for the digest or a failure. The mutex guards the shared positions, flags and
 * digest, and one condition variable wakes both sides.
 */
#include "download/digest_follower.h"

#include <gcrypt.h>

#include <algorithm>
#include <vector>

#include "common/hash.h"
#include "log/log.h"

namespace launcher {

DigestFollower::~DigestFollower() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joined after the lock is released, because follow() needs the mutex to see stop_.
  if (thread_.joinable()) thread_.join();
}

void DigestFollower::open(const std::string& path) {
  auto opened = platform::PositionedFile::openRead(path);
  if (!opened) {
    LOG_INFO("the SHA-1 cannot follow {}: {}", path, opened.error());
    std::lock_guard lock(mutex_);
    failed_ = true;
    return;
  }
  // Set before the thread starts, since follow() reads file_ without the lock.
  file_ = std::move(opened.value());
  thread_ = std::thread([this] { follow(); });
}

void DigestFollower::advance(std::int64_t front) {
  {
    std::lock_guard lock(mutex_);
    // The front only moves forward; late or repeated smaller values are ignored.
    if (front <= front_) return;
    front_ = front;
  }
  changed_.notify_all();
}

std::optional<std::string> DigestFollower::finish(std::int64_t size) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return std::nullopt;
  // `size` must not lie below a front already given, as hashed bytes cannot be taken out of the
  // digest again.
  end_ = size;
  front_ = std::max(front_, size);
  changed_.notify_all();
  changed_.wait(lock, [this] { return digest_.has_value() || failed_; });
  return failed_ ? std::nullopt : digest_;
}

void DigestFollower::follow() {
  hash::ensureGcrypt();
  gcry_md_hd_t digest = nullptr;
  if (gcry_md_open(&digest, GCRY_MD_SHA1, 0) != 0) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
    return;
  }
  std::vector<unsigned char> buffer(1 << 20);
  std::int64_t hashed = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || front_ > hashed || (end_ >= 0 && hashed >= end_); });
    if (stop_) break;
    if (end_ >= 0 && hashed >= end_) {
      // The digest memory belongs to the handle, so it is turned into text before gcry_md_close().
      digest_ = hash::toHex(gcry_md_read(digest, GCRY_MD_SHA1), 20);
      changed_.notify_all();
      break;
    }
    const std::int64_t until = end_ >= 0 ? std::min(front_, end_) : front_;
    // Reading and hashing run unlocked so that advance() does not hold up the writer.
    lock.unlock();
    bool readFailed = false;
    while (hashed < until) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(until - hashed, buffer.size()));
      auto got = file_.readAt(buffer.data(), want, hashed);
      if (!got || got.value() == 0) {
        LOG_INFO("the SHA-1 stopped following at byte {}: {}", hashed, got ? "end of file" : got.error());
        readFailed = true;
        break;
      }
      gcry_md_write(digest, buffer.data(), got.value());
      hashed += static_cast<std::int64_t>(got.value());
    }
    lock.lock();
    if (readFailed) {
      failed_ = true;
      changed_.notify_all();
      break;
    }
  }
  gcry_md_close(digest);
}

}  // namespace launcher
