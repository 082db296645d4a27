// posix_spawn with one pipe for standard output and standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/program_output.h"

extern char** environ;

namespace platform {

Result<ProgramRun> runProgramCollectingOutput(const std::string& program, const std::vector<std::string>& args,
                                              const OutputListener& onOutput, bool keepHeard) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the copies; the pipe's own ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return Error{"start " + program + ": " + std::strerror(rc)};
  }

  ProgramRun run;
  // A listener that throws hears no more, but the output is still read to its end and the child
  // waited for: the pipe must not be left open under a running child, nor the child unreaped.
  std::exception_ptr listenerFailure;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      const bool heard = onOutput && !listenerFailure;
      if (heard) {
        try {
          onOutput(std::string_view(buffer, static_cast<size_t>(n)));
        } catch (...) {
          listenerFailure = std::current_exception();
        }
      }
      if (keepHeard || !heard || listenerFailure) run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{std::string("wait for ") + program + ": " + std::strerror(errno)};
  }
  if (listenerFailure) std::rethrow_exception(listenerFailure);
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
    if (run.exitStatus != 0) run.statusText = "exit status " + std::to_string(run.exitStatus);
  } else {
    run.exitStatus = -1;
    run.statusText = WIFSIGNALED(status) ? "signal: " + std::string(strsignal(WTERMSIG(status))) : "ended abnormally";
  }
  return run;
}

const char* operatingSystemName() { return "linux"; }

}  // namespace platform
