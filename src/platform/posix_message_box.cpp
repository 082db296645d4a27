// Linux message boxes: zenity, then kdialog, as child processes; the launcher
// kills them when it ends so a box never outlives it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/posix_children.h"

// Shows a message through the first dialog program that can be started and maps its exit status to
// a BoxAnswer. Each program runs as a tracked child, and the call blocks until the user closes the
// box. With no display, or when neither program starts, the message goes to standard error and the
// answer is a fixed one.
extern char** environ;

namespace platform {
namespace {

// A variable that is set but empty counts as no display.
bool hasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// Runs the dialog program; nullopt when it cannot be started.
std::optional<int> runDialog(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;

  posix::trackChild(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  posix::untrackChild(pid);
  // Status 127 is the customary sign that a command could not be executed, so it counts as not
  // started and the caller tries its next choice.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return std::nullopt;
  // A dialog ended by a signal gives -1, which showMessageBox takes as Cancel for an OK/Cancel box
  // and as Ok for a plain one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

BoxAnswer showMessageBox(std::string_view text, std::string_view caption, BoxButtons buttons) {
  const std::string t(text), c(caption);
  const bool okCancel = buttons == BoxButtons::OkCancel;
  if (hasDisplay()) {
    std::vector<std::string> zenity = {"zenity", okCancel ? "--question" : "--info", "--no-markup",
                                       "--title", c, "--text", t};
    if (okCancel) {
      zenity.insert(zenity.end(), {"--ok-label=OK", "--cancel-label=Cancel"});
    }
    if (auto code = runDialog(zenity)) {
      return okCancel && *code != 0 ? BoxAnswer::Cancel : BoxAnswer::Ok;
    }
    std::vector<std::string> kdialog = {"kdialog", "--title", c};
    if (okCancel) {
      kdialog.insert(kdialog.end(), {"--warningcontinuecancel", t, "--continue-label", "OK"});
    } else {
      kdialog.insert(kdialog.end(), {"--msgbox", t});
    }
    if (auto code = runDialog(kdialog)) {
      return okCancel && *code != 0 ? BoxAnswer::Cancel : BoxAnswer::Ok;
    }
  }
  // Nobody could answer here, so a question counts as cancelled rather than agreed to.
  std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
  std::fflush(stderr);
  return okCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
}

}  // namespace platform
