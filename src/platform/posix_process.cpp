/*
 * Keeps the set of running dialog children and ends the process, and also supplies the
 * executable's path and arguments. Dialog code adds a child after spawning it and removes it after
 * waiting; exitProcess signals those still listed. One mutex guards the set.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/posix_children.h"
#include "platform/process.h"

namespace platform {
namespace posix {
namespace {
std::mutex childrenMutex;
std::set<pid_t>& children() {
  static std::set<pid_t> set;
  return set;
}
}  // namespace

void trackChild(pid_t pid) {
  std::lock_guard lock(childrenMutex);
  children().insert(pid);
}

void untrackChild(pid_t pid) {
  std::lock_guard lock(childrenMutex);
  children().erase(pid);
}

void killTrackedChildren() {
  std::lock_guard lock(childrenMutex);
  // Only sends the signal; it does not wait for the children to end.
  for (pid_t pid : children()) kill(pid, SIGTERM);
}
}  // namespace posix

Result<std::string> executablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0) return Error{std::string("cannot read /proc/self/exe: ") + std::strerror(errno)};
  // readlink cuts a long path without an error, so a completely filled buffer is treated as too
  // short.
  if (static_cast<size_t>(n) == buffer.size()) return Error{"executable path too long"};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

void exitProcess(int status) {
  posix::killTrackedChildren();
  // Skips atexit handlers and static destructors.
  _exit(status);
}

const char* executableSuffix() { return ""; }

}  // namespace platform

namespace platform {

std::vector<std::string> processArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
