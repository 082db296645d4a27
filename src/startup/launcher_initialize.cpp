#include "startup/launcher_initialize.h"

#include "common/notices.h"
#include "common/paths.h"
#include "log/log.h"

namespace launcher {

platform::Result<launcherConfig> decodeLauncherConfig(const std::string& bytes) {
  return json::decode<launcherConfig>(bytes);
}

void LauncherInitialize(const std::string& path) {
  // A file that can't be opened reads as empty and fails as such below.
  const std::string bytes = paths::readFile(path).value_or("");
  LOG_INFO("launcher config path {}", path);

  auto decoded = decodeLauncherConfig(bytes);
  if (!decoded) {
    LOG_ERROR("launcherConfig.json decode failed: {}", decoded.error());
    PopWinMessageBox(std::string(kLauncherConfigFormatError) + decoded.error(), std::string(kErrorCaption));
  }

  LauncherValues& values = launcherValues();
  values.config = std::move(decoded.value());
  values.editionKey = values.config.Res;
  values.resourceName = resourceNameOf(values.config.Res);
  values.launcherEnv = values.config.LauncherMessage.Env;
  values.launcherVersion = values.config.LauncherMessage.Ver;
  values.uiStyle = values.config.UI;
  LOG_INFO("LauncherInitialize Res: {}, env: {}, ver: {}", values.editionKey, values.launcherEnv,
           values.launcherVersion);
}

}  // namespace launcher
