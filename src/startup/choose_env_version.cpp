#include "startup/choose_env_version.h"

namespace launcher {

// FIXME: the version-choice program is not driven yet.
void StartCustomVersionUI(const std::string& /*path*/) {}

// FIXME: config.json and the resource service queries are not built yet.
void ChooseVersionProcess(const std::string& /*path*/) {}

}  // namespace launcher
