#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/spawn.h"

extern char** environ;

namespace platform {

Result<void> startDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> copies = args.empty() ? std::vector<std::string>{program} : args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // glibc reports a failed exec here, so a missing or non-executable program is an error.
  const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{"fork/exec " + program + ": " + std::strerror(rc)};
  // Reap it whenever it ends so that no zombie stays behind; the caller never waits.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace platform
