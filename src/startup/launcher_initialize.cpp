/*
 * Decodes the launcher's configuration file and copies its fields into launcherValues(), which the
 * rest of the start-up reads. LauncherInitialize reads the file once and hands the same bytes to
 * three readers: the record decoder, whose failure ends the start, and the two optional-key
 * readers, which fall back to a default instead. It has to run before code that depends on the
 * edition key or on offlineStart.
 */
#include "startup/launcher_initialize.h"

#include "common/notices.h"
#include "common/paths.h"
#include "log/log.h"

namespace launcher {

platform::Result<launcherConfig> decodeLauncherConfig(const std::string& bytes) {
  return json::decode<launcherConfig>(bytes);
}

namespace {

// The value of an optional top-level key, matched as the record decoder matches keys: the exact
// spelling first, then any letter case. Null reads as absent.
const json::Json* optionalKey(const json::Json& j, const char* key) {
  // Text that failed to parse is not an object either, so it ends here as an absent key. The
  // returned pointer points into `j` and is good only as long as `j` lives.
  if (!j.is_object()) return nullptr;
  const json::Json* value = nullptr;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.key() == key) value = &it.value();
  }
  // Runs only when no exact spelling was found: with both "OfflineStart" and "offlineStart"
  // present, the second one decides.
  for (auto it = j.begin(); it != j.end() && !value; ++it) {
    if (json::detail::equalsIgnoringCase(it.key(), key)) value = &it.value();
  }
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace

bool offlineStartOf(const std::string& bytes) {
  // The last argument turns parse exceptions off; malformed text gives a discarded value, which
  // optionalKey treats as having no keys.
  const auto j = json::Json::parse(bytes, nullptr, false);
  const json::Json* value = optionalKey(j, "offlineStart");
  if (!value) return false;
  if (!value->is_boolean()) {
    LOG_ERROR("launcherConfig.json \"offlineStart\" ignored: expected true/false, got {}", value->dump());
    return false;
  }
  return value->get<bool>();
}

std::int64_t downloadSpeedLimitOf(const std::string& bytes) {
  const auto j = json::Json::parse(bytes, nullptr, false);
  const json::Json* value = optionalKey(j, "downloadSpeedLimit");
  if (!value) return 0;
  // The type test must come first, since get() throws on a string. 1048576 is returned as it is;
  // 1.5, "100" and -1 give 0. A number from 2^63 up to 2^64-1 turns negative in the conversion and
  // so gives 0 too.
  if (!value->is_number_integer() || value->get<std::int64_t>() < 0) {
    LOG_ERROR("launcherConfig.json \"downloadSpeedLimit\" ignored: expected bytes a second, got {}", value->dump());
    return 0;
  }
  return value->get<std::int64_t>();
}

void LauncherInitialize(const std::string& path) {
  // A file that can't be opened reads as empty and fails as such below.
  const std::string bytes = paths::readFile(path).value_or("");
  LOG_INFO("launcher config path {}", path);

  auto decoded = decodeLauncherConfig(bytes);
  if (!decoded) {
    LOG_ERROR("launcherConfig.json decode failed: {}", decoded.error());
    // The box ends the process, so decoded.value() below is reached only after a successful
    // decode.
    PopWinMessageBox(std::string(kLauncherConfigFormatError) + decoded.error(), std::string(kErrorCaption));
  }

  LauncherValues& values = launcherValues();
  values.config = std::move(decoded.value());
  values.editionKey = values.config.Res;
  values.resourceName = resourceNameOf(values.config.Res);
  values.launcherEnv = values.config.LauncherMessage.Env;
  values.launcherVersion = values.config.LauncherMessage.Ver;
  values.uiStyle = values.config.UI;
  // These two are read from the raw bytes, not from the decoded record, so a wrong type in them
  // cannot make the whole file fail.
  values.offlineStart = offlineStartOf(bytes);
  values.downloadSpeedLimit = downloadSpeedLimitOf(bytes);
  LOG_INFO("LauncherInitialize Res: {}, env: {}, ver: {}", values.editionKey, values.launcherEnv,
           values.launcherVersion);
  if (values.offlineStart) LOG_INFO("offlineStart: the installed game may start without the services");
}

}  // namespace launcher
