/*
 * Implements PositionedFile on a POSIX descriptor kept in handle_, where a negative value means no
 * open file. Reads and writes name their own offset, so they neither use nor move the descriptor's
 * file position. Failures come back as an Error with the system's text, and interrupted reads,
 * writes and truncations are repeated.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/positioned_file.h"

namespace platform {
namespace {

// Reads errno, so it must be called before another call can change it.
Error osError(const char* what) { return Error{std::string(what) + ": " + std::strerror(errno)}; }

}  // namespace

PositionedFile::~PositionedFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// The source is left at -1, so only one object closes the descriptor.
PositionedFile::PositionedFile(PositionedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
  // Without this check a self-move would close the file and lose the handle.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

Result<PositionedFile> PositionedFile::openReadWrite(const std::string& utf8Path) {
  int fd = ::open(utf8Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error{"open " + utf8Path + ": " + std::strerror(errno)};
  PositionedFile file;
  file.handle_ = fd;
  return file;
}

Result<PositionedFile> PositionedFile::openRead(const std::string& utf8Path) {
  int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"open " + utf8Path + ": " + std::strerror(errno)};
  PositionedFile file;
  file.handle_ = fd;
  return file;
}

bool PositionedFile::isOpen() const { return handle_ >= 0; }

// Loops because pwrite may take only part: of 10 bytes at offset 100, a write of 4 leaves 6 for
// offset 104. An error can leave earlier parts written.
Result<void> PositionedFile::writeAt(const void* data, std::size_t size, std::int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write");
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return {};
}

// Returns the bytes read; fewer than size means the file ended first, which is not an error.
Result<std::size_t> PositionedFile::readAt(void* data, std::size_t size, std::int64_t offset) {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(static_cast<int>(handle_), p + done, size - done, static_cast<off_t>(offset) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<void> PositionedFile::truncate(std::int64_t size) {
  while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return osError("truncate");
  }
  return {};
}

// Needs no call here: whether a file can have holes is up to the file system.
Result<void> PositionedFile::makeSparse() { return {}; }

Result<std::int64_t> PositionedFile::size() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return osError("stat");
  return static_cast<std::int64_t>(st.st_size);
}

Result<void> PositionedFile::close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(handle_);
  // Cleared before closing, so neither a second call nor the destructor closes the same number
  // again.
  handle_ = -1;
  // On Linux the descriptor is already released when close reports EINTR, so it is not repeated.
  if (::close(fd) != 0 && errno != EINTR) return osError("close");
  return {};
}

// rename replaces an existing target in one step, but fails across file systems.
Result<void> replaceFile(const std::string& fromUtf8, const std::string& toUtf8) {
  if (std::rename(fromUtf8.c_str(), toUtf8.c_str()) != 0) {
    return Error{"rename " + fromUtf8 + " " + toUtf8 + ": " + std::strerror(errno)};
  }
  return {};
}

}  // namespace platform
