// Linux: deleting an open file succeeds, so the holder takes an exclusive flock instead.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/lock_holder.h"

namespace platform {

struct HeldLockFile {
  int fd;
  std::string path;
};

Result<HeldLockFile*> holdLockFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Error{"open " + path + ": " + std::strerror(errno)};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    return Error{"lock " + path + ": " + std::strerror(err)};
  }
  return new HeldLockFile{fd, path};
}

void releaseLockFile(HeldLockFile* lock) {
  if (!lock) return;
  unlink(lock->path.c_str());
  close(lock->fd);
  delete lock;
}

}  // namespace platform
