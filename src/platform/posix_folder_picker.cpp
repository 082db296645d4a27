// Linux folder picker: zenity's directory selection as a child process (it keeps no
// remembered state, so the role is not used).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/posix_children.h"

// Runs zenity with its standard output on a pipe, reads that pipe to its end, then waits for the
// child and turns its exit status into a path, an empty optional or an error. The call blocks
// until the dialog is gone. Meanwhile the child is registered through posix::trackChild, so
// exitProcess can end the dialog together with the process.
extern char** environ;

namespace platform {

Result<std::optional<std::string>> pickFolder(const std::string& title, const std::string& /*role*/,
                                              const std::string& startFolder) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return Error{std::string("pipe: ") + std::strerror(errno)};

  std::string start = startFolder;
  if (!start.empty() && start.back() != '/') start += '/';  // zenity opens a folder given with a trailing slash
  std::vector<std::string> args = {"zenity", "--file-selection", "--directory", "--title", title};
  if (!startFolder.empty()) args.insert(args.end(), {"--filename", start});
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn is
  // done.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Must happen before the read loop: while this process holds a write end, read never reports end
  // of file.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return Error{std::string("cannot start the folder dialog (zenity): ") + std::strerror(rc)};
  }
  posix::trackChild(pid);

  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  posix::untrackChild(pid);

  if (!WIFEXITED(status)) return Error{"the folder dialog was killed"};
  switch (WEXITSTATUS(status)) {
    case 0:
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
      return std::optional<std::string>(out);
    case 1: return std::optional<std::string>();  // cancelled or closed
    default: return Error{"the folder dialog failed with status " + std::to_string(WEXITSTATUS(status))};
  }
}

}  // namespace platform
