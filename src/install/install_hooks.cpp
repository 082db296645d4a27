/*
 * Holds three process-wide objects, each built on first use; resetting assigns defaults in place,
 * so references already handed out stay valid.
 */
#include "install/install_hooks.h"

namespace launcher {

InstallSources& installSources() {
  static InstallSources sources;
  return sources;
}

WindowHooks& windowHooks() {
  static WindowHooks hooks;
  return hooks;
}

InstallState& installState() {
  static InstallState state;
  return state;
}

void resetInstallValues() {
  installSources() = InstallSources{};
  windowHooks() = WindowHooks{};
  installState() = InstallState{};
}

}  // namespace launcher
