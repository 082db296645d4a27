/*
 * Supplies the service addresses, app keys and package names, built from compile-time macros and,
 * in builds that allow it, changed by a file in the launcher's folder. serviceSettings() builds
 * one shared object on first use, and applyServiceOverride writes into that same object. The
 * override therefore has to be applied before an address is read, or the reader gets the built-in
 * one. Nothing here takes a lock, so changes belong before other threads start reading.
 */
#include "services/service_settings.h"

#include "common/json_record.h"
#include "common/paths.h"
#include "log/log.h"

namespace launcher {
namespace {

// Fields left empty keep the built-in value. App keys, package names and biz names have no field
// here, so the file cannot change them.
struct ServiceOverride {
  std::string base;
  std::map<std::string, std::string> domesticApiBase;
  std::map<std::string, std::string> overseasApiBase;
  std::string overseasDistributeBase;
  std::string abServiceBase;
  std::string domesticTrackingBase;
  std::string overseasTrackingBase;
  std::string startPageBase;
  std::string caFile;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("base", &ServiceOverride::base),
                           json::jsonField("domesticApiBase", &ServiceOverride::domesticApiBase),
                           json::jsonField("overseasApiBase", &ServiceOverride::overseasApiBase),
                           json::jsonField("overseasDistributeBase", &ServiceOverride::overseasDistributeBase),
                           json::jsonField("abServiceBase", &ServiceOverride::abServiceBase),
                           json::jsonField("domesticTrackingBase", &ServiceOverride::domesticTrackingBase),
                           json::jsonField("overseasTrackingBase", &ServiceOverride::overseasTrackingBase),
                           json::jsonField("startPageBase", &ServiceOverride::startPageBase),
                           json::jsonField("caFile", &ServiceOverride::caFile));
  }
};

// Empty counts as not given, so the file can replace one of these addresses but not blank it.
void setIfGiven(std::string& target, const std::string& value) {
  if (!value.empty()) target = value;
}

}  // namespace

// Leaves startPageBase and caFile as ServiceSettings initializes them; in this code only an
// override sets them.
ServiceSettings buildServiceSettings() {
  ServiceSettings s;
  s.domesticApiBase = {{"dev", LAUNCHER_DOMESTIC_API_DEV},
                       {"test", LAUNCHER_DOMESTIC_API_TEST},
                       {"meta", LAUNCHER_DOMESTIC_API_META},
                       {"online", LAUNCHER_DOMESTIC_API_ONLINE}};
  s.overseasApiBase = {{"dev", LAUNCHER_OVERSEAS_API_DEV},
                       {"test", LAUNCHER_OVERSEAS_API_TEST},
                       {"meta", LAUNCHER_OVERSEAS_API_META},
                       {"online", LAUNCHER_OVERSEAS_API_ONLINE}};
  s.overseasDistributeBase = LAUNCHER_OVERSEAS_DISTRIBUTE_BASE;
  s.abServiceBase = LAUNCHER_AB_SERVICE_BASE;
  s.domesticTrackingBase = LAUNCHER_DOMESTIC_TRACKING_BASE;
  s.overseasTrackingBase = LAUNCHER_OVERSEAS_TRACKING_BASE;
  s.domesticEditorAppKey = LAUNCHER_APPKEY_DOMESTIC_EDITOR;
  s.overseasEditorAppKey = LAUNCHER_APPKEY_OVERSEAS_EDITOR;
  s.playerAppKey = LAUNCHER_APPKEY_PLAYER;
  s.editorPackageName = LAUNCHER_PACKAGE_EDITOR;
  s.playerPackageName = LAUNCHER_PACKAGE_PLAYER;
  // Keyed by the same edition names that apiBaseByEdition accepts.
  s.launcherBizNames = {{"Editor_Win64", LAUNCHER_BIZNAME_EDITOR},
                        {"Overseas_Editor_Win64", LAUNCHER_BIZNAME_OVERSEAS_EDITOR},
                        {"Mobile_Win64", LAUNCHER_BIZNAME_PLAYER}};
  return s;
}

ServiceSettings& serviceSettings() {
  static ServiceSettings settings = buildServiceSettings();
  return settings;
}

// Assigns into the existing object, so references from serviceSettings() stay valid and see the
// new values. An override applied earlier is lost and has to be applied again.
void resetServiceSettings() { serviceSettings() = buildServiceSettings(); }

// Gives true when a file was applied, false when there is none, and an error when the file exists
// but cannot be read or decoded.
platform::Result<bool> applyServiceOverride([[maybe_unused]] const std::string& launcherDir) {
#ifndef LAUNCHER_SERVICE_OVERRIDE
  return false;  // compiled out: the build's addresses are final
#else
  const std::string path = paths::joinPath(launcherDir, kServiceOverrideFile);
  // Asked separately from reading, because a missing file is the normal case while an unreadable
  // one is an error.
  auto exists = paths::PathExists(path);
  if (!exists.ok()) return platform::Error{exists.error()};
  if (!exists.value()) return false;
  const auto read = paths::readFile(path);
  if (!read) return platform::Error{"cannot read " + path};
  const std::string& text = *read;
  // Decoded into a record of its own first, so a malformed file leaves the settings untouched
  // instead of half changed.
  auto decoded = json::decode<ServiceOverride>(text);
  if (!decoded) return platform::Error{path + ": " + decoded.error()};
  const ServiceOverride& o = decoded.value();

  ServiceSettings& s = serviceSettings();
  // The common base goes first so that the individual values below can win over it. With base B
  // and abServiceBase A, the dev API becomes B/dev and the start page B/start, but the A/B service
  // is A.
  if (!o.base.empty()) {
    for (auto* table : {&s.domesticApiBase, &s.overseasApiBase}) {
      // Rewrites only the environments already in the table. The slash is added here, so base
      // should not end with one: "B/" would give "B//dev".
      for (auto& [env, url] : *table) url = o.base + "/" + env;
    }
    s.overseasDistributeBase = s.abServiceBase = s.domesticTrackingBase = s.overseasTrackingBase = o.base;
    s.startPageBase = o.base + "/start";
  }
  // Merges by environment: names new to the table are added, and those the file leaves out keep
  // their address.
  for (const auto& [env, url] : o.domesticApiBase) s.domesticApiBase[env] = url;
  for (const auto& [env, url] : o.overseasApiBase) s.overseasApiBase[env] = url;
  setIfGiven(s.overseasDistributeBase, o.overseasDistributeBase);
  setIfGiven(s.abServiceBase, o.abServiceBase);
  setIfGiven(s.domesticTrackingBase, o.domesticTrackingBase);
  setIfGiven(s.overseasTrackingBase, o.overseasTrackingBase);
  setIfGiven(s.startPageBase, o.startPageBase);
  if (!o.caFile.empty()) {
    // A relative path is taken from the launcher's folder, not the working directory, which
    // depends on how the process was started: "ca.pem" becomes ca.pem inside launcherDir.
    s.caFile = paths::fsPath(o.caFile).is_absolute() ? o.caFile : paths::joinPath(launcherDir, o.caFile);
    LOG_INFO("HTTPS certificates are checked against {} only", s.caFile);
  }
  return true;
#endif
}

// Returns a pointer into the shared settings, not a copy: the caller must not free it, and later
// overrides show through it. The match is exact, and an unknown edition gives null, which callers
// have to check.
const std::map<std::string, std::string>* apiBaseByEdition(const std::string& editionKey) {
  ServiceSettings& s = serviceSettings();
  if (editionKey == "Editor_Win64") return &s.domesticApiBase;
  // Mobile_Win64 has no table of its own and shares the overseas one.
  if (editionKey == "Overseas_Editor_Win64" || editionKey == "Mobile_Win64") return &s.overseasApiBase;
  return nullptr;
}

}  // namespace launcher
