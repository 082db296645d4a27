// Linux: renameat2 with RENAME_NOREPLACE, so an existing destination fails as on Windows.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_rename.h"

namespace platform {

Result<void> renamePath(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without RENAME_NOREPLACE: check, then rename.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
      err = EEXIST;
    } else if (::rename(from.c_str(), to.c_str()) == 0) {
      return {};
    } else {
      err = errno;
    }
  }
  return Error{"rename " + from + " " + to + ": " + std::strerror(err)};
}

}  // namespace platform
