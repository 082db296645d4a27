// Deleting an open file succeeds on Linux, so holders take an exclusive flock instead;
// a lock we can take means the holder is gone.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace platform {

LockFileState deleteLockFileUnlessHeld(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return LockFileState::Deleted;
    // Unreadable: fall back to the plain delete test.
    return unlink(path.c_str()) == 0 || errno == ENOENT ? LockFileState::Deleted
                                                        : LockFileState::Held;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return LockFileState::Held;
  }
  bool deleted = unlink(path.c_str()) == 0 || errno == ENOENT;
  close(fd);
  return deleted ? LockFileState::Deleted : LockFileState::Held;
}

}  // namespace platform
