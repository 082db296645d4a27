// A file written and read at explicit offsets, so one writer can store chunks that
// arrive out of order without seeking, and never copies the file; also a file read
// once through, with its size known from the open handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

class PositionedFile {
 public:
  PositionedFile() = default;
  ~PositionedFile();  // closes quietly; call close() to see the error
  PositionedFile(PositionedFile&& other) noexcept;
  PositionedFile& operator=(PositionedFile&& other) noexcept;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Opens `utf8Path` for reading and writing; creates it (read/write for everyone,
  // less the umask) when missing; never truncates.
  static Result<PositionedFile> openReadWrite(const std::string& utf8Path);
  // Opens an existing `utf8Path` for reading only; others may go on reading and writing it.
  static Result<PositionedFile> openRead(const std::string& utf8Path);

  bool isOpen() const;
  // Writes all `size` bytes at `offset` (the file grows as needed).
  Result<void> writeAt(const void* data, std::size_t size, std::int64_t offset);
  // Reads up to `size` bytes at `offset`; fewer only at the end of the file.
  Result<std::size_t> readAt(void* data, std::size_t size, std::int64_t offset);
  Result<void> truncate(std::int64_t size);
  // Asks the file system to keep unwritten ranges as holes, so that a file of which only a few ranges
  // are written takes only their room. Linux file systems do so anyway; NTFS needs to be told.
  Result<void> makeSparse();
  // The file's size now.
  Result<std::int64_t> size();
  Result<void> close();

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE cast to an integer
};

// Moves `from` to `to`, replacing a file of that name.
Result<void> replaceFile(const std::string& fromUtf8, const std::string& toUtf8);

}  // namespace platform
