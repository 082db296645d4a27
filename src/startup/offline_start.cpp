#include "startup/offline_start.h"

#include <mutex>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "install/check_editor.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "log/log.h"
#include "services/get_resources_uri.h"

namespace launcher {

std::optional<InstalledGame> recordedInstall() {
  const LauncherValues& values = launcherValues();
  auto folder = ReadInstallFolderCache(values.installFolderCachePath);
  if (!folder) return std::nullopt;
  // Used unchanged, as the update decision uses it: the text was trimmed when it was written.
  const std::string root = getDestRootPath(paths::joinPath(folder.value(), values.editionKey));
  const std::string version = verifiedInstalledVersion(root);
  if (version.empty()) return std::nullopt;
  return InstalledGame{root, version};
}

std::string StartInstalledOrEnd(const std::string& why) {
  const LauncherValues& values = launcherValues();
  // The player without a link opens its start page, which needs the services as much.
  const bool gameWouldStart = values.editionKey != "Mobile_Win64" || values.args.size() != 1;
  const auto installed = gameWouldStart ? recordedInstall() : std::nullopt;
  if (!installed) {
    LOG_INFO("no verified install to start without the services ({})", why);
    WindowsNotification(3);
    endProcess(1);  // not reached: notice 3 ends the process
  }
  LOG_INFO("services unreachable ({}); installed version {} in {}", why, installed->version, installed->root);
  if (!AskOfflineStart(installed->version)) {
    LOG_INFO("offline start declined");
    endProcess(1);
  }
  LOG_INFO("offline start of version {}", installed->version);

  // The version that runs is the one the tracking records and the title name, as when it is current;
  // holding it also keeps tracking from asking the version service again.
  {
    HeldReplies& held = heldReplies();
    std::lock_guard lock(held.instanceLock);
    VersionMessage running;
    running.Version = installed->version;
    held.versionMessageInstance = running;
  }
  installState().lastVersion = installed->version;
  if (const auto& title = windowHooks().TitleInit) title(installed->version);
  // Editor editions post the up-to-date check; a post that cannot be sent is dropped.
  if (const auto& post = installSources().postTracking) post("zb_version_com", "true");
  return installed->root;
}

}  // namespace launcher
