// The child-program runner under the archiver: both streams, exit status, start failure.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
