#include "install/check_editor.h"

namespace launcher {

// FIXME: the decision is not built yet; the message stays empty and the game start follows.
std::map<std::string, resource> CheckBeforeLauncherStart(const std::string& /*root*/,
                                                         JudgeUpdateMessage& /*message*/) {
  return {};
}

void ProcessCheckBeforeLauncherStart(JudgeUpdateMessage& /*message*/) {}

}  // namespace launcher
