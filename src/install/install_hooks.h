// What the install layer reads from the layers that are not below it, and its own
// process-wide values. The owners register the hooks at start-up (the environment
// choice and resource service in ChooseVersionProcess, the windows at AppInit); a
// hook left empty gives the neutral answer written beside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "install/check_editor.h"
#include "services/resource_records.h"

namespace launcher {

struct InstallSources {
  // config.json values: `currentEnv` (empty hook: "online"), `fixedVersion` (empty), `envSubfolder` (false).
  std::function<std::string()> currentEnv;
  std::function<std::string()> fixedVersion;
  std::function<bool()> envSubfolder;
  // The held resource list; nullptr (or an empty hook) when none is known.
  std::function<const ResourcesMessage*()> resourceList;
  // Replaces the held version record's `Version` (the A/B version wins).
  std::function<void(const std::string&)> setVersionRecordVersion;
  // The A/B version for this device, empty when none (empty hook: empty).
  std::function<std::string()> handleSwitches;
  // Posts one tracking record of `kind` with `result` ("true"/"false").
  std::function<void(std::string_view kind, std::string_view result)> postTracking;
};
InstallSources& installSources();

// Windows reached from below; the UI registers them at AppInit. `Update` and
// `MainWindows` run the event loop and return when it ends.
struct WindowHooks {
  std::function<void(const std::string& targetVersion)> TitleInit;
  std::function<void(JudgeUpdateMessage& message)> Update;
  std::function<void(JudgeUpdateMessage& message)> MainWindows;
};
WindowHooks& windowHooks();

// Process-wide values of the update decision.
struct InstallState {
  std::string lastVersion;    // LastFileCacheVersion of the last check (tracking "local_version_name")
  bool forceTarget = true;    // false once the A/B service gave no version: only older installs update
  bool isFirstInstall = true; // false once the update window opened
};
InstallState& installState();

// Back to the initial values and empty hooks (tests).
void resetInstallValues();

}  // namespace launcher
