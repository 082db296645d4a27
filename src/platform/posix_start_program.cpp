// Linux: posix_spawn with the arguments as a list, no shell in between.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/start_program.h"

extern char** environ;

namespace platform {
namespace {

std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Result<void> startDetached(const std::string& program, const std::vector<std::string>& commandLine,
                           std::function<void(int status)> ended) {
  std::vector<std::string> args = commandLine;
  if (args.empty()) args.push_back(program);
  auto argv = argvOf(args);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: signals aimed at the launcher's terminal group leave the game alone.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // Like a program started on Windows without inherited handles, it gets none of our
  // descriptors: standard streams go to /dev/null, everything else is closed (a reader
  // of our output or a holder of our log file would otherwise wait for the game).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error{"start " + program + ": " + std::strerror(rc)};
  if (ended) {
    std::thread([pid, ended = std::move(ended)] {
      int status = 0;
      int waited;
      while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (waited == pid) ended(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }).detach();
  }
  return {};
}

Result<void> openInBrowser(const std::string& address) {
  std::vector<std::string> args = {"xdg-open", address};
  auto argv = argvOf(args);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Error{std::string("start xdg-open: ") + std::strerror(rc)};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{std::string("wait for xdg-open: ") + std::strerror(errno)};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Error{"xdg-open ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)};
  }
  return {};
}

}  // namespace platform
