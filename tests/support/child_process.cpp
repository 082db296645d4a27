/*
 * Starts a program with posix_spawn, its output going to two temporary files, and follows it until
 * waitpid has collected its status. The constructor prepares environment and arguments and spawns;
 * wait polls, then stores the result in status_ and sets reaped_, after which it answers without
 * asking the system. The destructor ends a child not yet collected before it removes the files.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace testing_support {
namespace {
std::string tempFile(const char* tag) {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() /
          ("launcher-child-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "." + tag))
      .string();
}
}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : outPath_(tempFile("out")), errPath_(tempFile("err")) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) {
    if (value) env[key] = *value; else env.erase(key);
  }
  std::vector<std::string> envText;
  for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
  // These arrays point into envText and args, so both must be complete first: a later push_back
  // could move the strings.
  std::vector<char*> envp, argv;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  // posix_spawn takes argv[0] as a path without searching PATH, and returns the error number
  // instead of setting errno.
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + options.args[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill();
    wait(std::chrono::seconds(5));
  }
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!reaped_) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, so even a zero deadline checks once.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A child ended by a signal reports 128 plus its number: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void ChildProcess::kill() {
  // Once collected, the pid may belong to another process, so it must not be signalled.
  if (!reaped_) ::kill(pid_, SIGKILL);
}

}  // namespace testing_support
