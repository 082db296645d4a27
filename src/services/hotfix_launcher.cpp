#include "services/hotfix_launcher.h"

namespace launcher {

// FIXME: the version-distribution query is not built yet; every start passes.
std::string CheckNeedHotfix() { return "pass"; }

void ProcessAfterCheckHotfix(const std::string& /*status*/, const std::string& /*launcherParentDir*/) {}

}  // namespace launcher
