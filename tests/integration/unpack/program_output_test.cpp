// The child-program runner under the archiver: both streams, exit status, start failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "platform/program_output.h"

namespace platform {
namespace {

TEST(ProgramOutput, CollectsBothStreamsAndTheExitStatus) {
  auto run = runProgramCollectingOutput("/bin/sh", {"-c", "echo out; echo err >&2; read x || echo no-input; exit 3"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.value().output, "out\nerr\nno-input\n");
  EXPECT_EQ(run.value().exitStatus, 3);
  EXPECT_EQ(run.value().statusText, "exit status 3");
  EXPECT_FALSE(run.value().succeeded());

  auto quiet = runProgramCollectingOutput("/bin/sh", {"-c", "exit 0"});
  ASSERT_TRUE(quiet.ok());
  EXPECT_TRUE(quiet.value().succeeded());
}

TEST(ProgramOutput, KilledOrMissingProgramIsAFailure) {
  auto killed = runProgramCollectingOutput("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok());
  EXPECT_FALSE(killed.value().succeeded());
  EXPECT_EQ(killed.value().statusText.rfind("signal: ", 0), 0u) << killed.value().statusText;

  EXPECT_FALSE(runProgramCollectingOutput("/nonexistent/7z", {"l"}).ok());
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A listener that fails (the progress reader, say) must not leave the pipe open under a running
// child, nor the child unreaped: its exception comes out once the program has ended.
TEST(ProgramOutput, AListenerThatThrowsGetsNoMoreAndTheProgramIsWaitedFor) {
  const std::size_t before = openDescriptors();
  int heard = 0;
  EXPECT_THROW(
      {
        (void)runProgramCollectingOutput("/bin/sh", {"-c", "echo first; sleep 0.2; echo second"},
                                         [&](std::string_view) {
                                           ++heard;
                                           throw std::runtime_error("listener failed");
                                         });
      },
      std::runtime_error);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(openDescriptors(), before) << "the pipe's reading end is closed";
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left running or unreaped";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace platform
