// Linux meaning of the logon-local named mutex: an exclusive flock on a file in the
// user's runtime folder. The lock dies with the process, so a crash never blocks a restart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace platform {

struct InstanceHandle {
  int fd;
};

namespace {
bool isDirectory(const char* path) {
  struct stat st {};
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Every handle made stays here for the life of the process: its lock is the point of it, and a
// caller need not keep the pointer (a handle only it held would count as lost memory).
InstanceHandle* keepForTheProcess(int fd) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<InstanceHandle>> handles;
  std::lock_guard lock(mutex);
  handles.push_back(std::make_unique<InstanceHandle>(InstanceHandle{fd}));
  return handles.back().get();
}

std::string lockFilePath(const std::string& name) {
  // "Local\<hex>": the part after the namespace names the file.
  std::string id = name.substr(name.find('\\') == std::string::npos ? 0 : name.find('\\') + 1);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isDirectory(runtime)) return std::string(runtime) + "/launcher-" + id + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = isDirectory(tmp) ? tmp : "/tmp";
  return dir + "/launcher-" + std::to_string(getuid()) + "-" + id + ".lock";
}
}  // namespace

Result<InstanceHandle*> createInstanceMutex(const std::string& name) {
  std::string path = lockFilePath(name);
  // O_CLOEXEC: the game and other children must not inherit the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"cannot create " + path + ": " + std::strerror(errno)};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return Error{"already exists (" + path + " is held)"};
    return Error{"cannot lock " + path + ": " + std::strerror(err)};
  }
  return keepForTheProcess(fd);
}

}  // namespace platform
