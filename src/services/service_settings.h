// Addresses and keys of the maker's services: build settings, optionally redirected at run
// time by a file beside the executable (tests and the demo point the launcher at the devserver).
#pragma once

#include <map>
#include <string>

#include "platform/result.h"

namespace launcher {

struct ServiceSettings {
  std::map<std::string, std::string> domesticApiBase;  // environment key -> base URL
  std::map<std::string, std::string> overseasApiBase;
  std::string overseasDistributeBase;
  std::string abServiceBase;
  std::string domesticTrackingBase;
  std::string overseasTrackingBase;
  std::string domesticEditorAppKey;  // also the key of every A/B request
  std::string overseasEditorAppKey;
  std::string playerAppKey;
  std::string editorPackageName;
  std::string playerPackageName;
  std::map<std::string, std::string> launcherBizNames;  // edition key -> business name
  // Set by the override file only; it then replaces the player's three start page bases, which
  // are build settings of src/game.
  std::string startPageBase;
  // Set by the override file only (tests): the CA certificates (PEM) that every HTTPS request trusts
  // instead of the system's store. Empty: the system's store, as shipped.
  std::string caFile;
};

// The values in force; tests may change them.
ServiceSettings& serviceSettings();
// Back to the build's values.
void resetServiceSettings();
// The build's values, untouched by any override.
ServiceSettings buildServiceSettings();

inline constexpr const char* kServiceOverrideFile = "services.override.json";

// Applies `<launcherDir>/services.override.json` when the build allows it and the file exists.
// Keys (all optional): "base" (every base at once: API bases become "<base>/<env>", the others
// "<base>"), "domesticApiBase" and "overseasApiBase" (environment -> URL), "overseasDistributeBase",
// "abServiceBase", "domesticTrackingBase", "overseasTrackingBase", "startPageBase", and "caFile" (the
// CA certificates to trust, relative to `launcherDir` unless absolute).
// Returns true when a file was applied; an unreadable or undecodable file is an error and changes nothing.
platform::Result<bool> applyServiceOverride(const std::string& launcherDir);

// The API base table of an edition (apiBaseByEdition); null for an edition outside it.
const std::map<std::string, std::string>* apiBaseByEdition(const std::string& editionKey);

}  // namespace launcher
