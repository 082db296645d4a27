// The launcher's self-update step, ProcessAfterCheckHotfix(CheckNeedHotfix(), <parent folder>), in a
// process of its own as in the launcher's start-up, for hotfix_launcher_test. Its ending paths end the
// process, and a death test will not do on Windows: there the child runs the test again from the
// start, with other temp folders and another devserver than the ones the test then looks at.
//
//   hotfix_runner <services base> <edition> <launcher env> <launcher parent folder>
//
// Every service points at the base as in the suite's fixture (launcher version 3.1.0). Boxes go to
// standard error as "BOX[<caption>] <text>" and are dismissed at once; log lines go there too.
// "status <decision>" follows the decision; when the step lets start-up go on, "sequence goes on"
// follows and the status is 7.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"
#include "service_test_support.h"
#include "services/hotfix_launcher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::processArguments(argc, argv);
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: hotfix_runner <services base> <edition> <launcher env> <launcher parent folder>\n");
    return 2;
  }
  testing_support::setEdition(args[2]);
  launcher::launcherValues().launcherEnv = args[3];
  testing_support::pointServicesAt(args[1]);
  testing_support::captureBoxesAndLog();

  const std::string status = launcher::CheckNeedHotfix();
  std::fprintf(stderr, "status %s\n", status.c_str());
  std::fflush(stderr);
  launcher::ProcessAfterCheckHotfix(status, args[4]);
  std::fprintf(stderr, "sequence goes on\n");
  return 7;
}
