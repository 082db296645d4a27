#include "startup/spine.h"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "game/game_start.h"
#include "install/check_editor.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "log/log.h"
#include "platform/detached_thread.h"
#include "platform/process.h"
#include "services/hotfix_launcher.h"
#include "services/service_settings.h"
#include "startup/choose_env_version.h"
#include "startup/launcher_initialize.h"
#include "startup/offline_start.h"
#include "startup/single_instance.h"
#include "startup/wiring.h"
#include "ui/windows.h"

namespace launcher {
namespace {

// Tests shorten the 30-second life of an ending box; nothing else reads this.
void applyTestSettings() {
  if (const char* ms = std::getenv("LAUNCHER_TEST_ENDING_BOX_MS")) {
    char* end = nullptr;
    const long value = std::strtol(ms, &end, 10);
    if (end != ms && *end == '\0' && value >= 0) noticeSettings().endingBoxTimeout = std::chrono::milliseconds(value);
  }
}

std::string readWholeFile(const std::string& path) { return paths::readFile(path).value_or(""); }

}  // namespace

void initProcess(const std::vector<std::string>& args) {
  logging::shared();
  LauncherValues& values = launcherValues();
  values.args = args;
  values.launcherDir = paths::absolutePath(paths::dirPath(args.empty() ? std::string() : args.front()));
  applyTestSettings();
  connectLayers();
}

std::string checkInstallFoldCacheValid() {
  const LauncherValues& values = launcherValues();
  auto cacheExists = paths::PathExists(values.installFolderCachePath);
  if (!cacheExists.ok() || !cacheExists.value()) {
    MainWindows(JudgeUpdateMessage{});
    endProcess(0);  // the main window was closed
  }
  // Used unchanged: the text was trimmed when it was written.
  const std::string folder = readWholeFile(values.installFolderCachePath);
  const std::string root = paths::joinPath(folder, values.editionKey);
  auto rootExists = paths::PathExists(root);
  if (rootExists.ok() && rootExists.value()) return root;

  std::error_code ignored;
  std::filesystem::remove(paths::fsPath(values.installFolderCachePath), ignored);
  MainWindows(JudgeUpdateMessage{});
  endProcess(0);
}

namespace {

// Before the installed version starts: what is missing (or, when the player asked for a repair, wrong)
// is fetched back by blocks; what no block can bring back sends the player to the update window, whose
// start downloads the whole package again.
void repairBeforeStart(JudgeUpdateMessage& message, InstallCheck how) {
  if (message.DestRootPath.empty() || RepairBeforeStart(message, how) != StartRepair::NeedsPackage) return;
  if (verifiedInstalledVersion(message.DestRootPath) != message.TargetVersion) return;  // logged; kept as it is
  LOG_ERROR("version {} lacks files only its whole package can bring back", message.TargetVersion);
  message.LastFileCacheVersion.clear();
  message.PtrCacheVersion.clear();
  installState().isFirstInstall = false;
  if (const auto& update = windowHooks().Update) update(message);
  endProcess(0);
}

}  // namespace

void updateLauncherOrGoOn() {
  const LauncherValues& values = launcherValues();
  // With offlineStart a check without a usable reply is left for another day: the version request (7)
  // decides whether the services can be reached.
  const ServiceFailure onFailure = values.offlineStart ? ServiceFailure::Report : ServiceFailure::EndWithNotice;
  const std::string hotfix = CheckNeedHotfix(onFailure);
  if (hotfix == "update") {
    // The installer downloads on a task of its own, which starts it and ends the process; the
    // player sees the check window say so meanwhile.
    const std::string parentDir = values.launcherParentDir;
    platform::runDetached([hotfix, parentDir] {
      ProcessAfterCheckHotfix(hotfix, parentDir);
      LOG_ERROR("the launcher's update ended without starting its installer");
      endProcess(1);
    });
    ShowSelfUpdateWindow(SelfUpdateSize());
    endProcess(0);  // the player closed the window: the next start updates
  }
  RemoveUsedLauncherSetups(values.launcherParentDir);
}

std::string chooseGameToStart(InstallCheck how) {
  LauncherValues& values = launcherValues();
  // 7. Environment, version and resource list. With offlineStart a version request without a usable
  // reply comes back here instead of ending behind notice 3.
  const ServiceFailure onFailure = values.offlineStart ? ServiceFailure::Report : ServiceFailure::EndWithNotice;
  const auto chosen = ChooseVersionProcess(paths::joinPath(values.launcherDir, "config.json"), onFailure);
  values.installFolderCachePath = paths::joinPath(values.launcherParentDir, values.editionKey + ".config");
  if (!chosen) return StartInstalledOrEnd(chosen.error());

  // 8, 9. Install folder recorded by an earlier run.
  const std::string root = checkInstallFoldCacheValid();

  // 10. Update decision: returns only when the installed game starts now.
  JudgeUpdateMessage message;
  CheckBeforeLauncherStart(root, message);
  ProcessCheckBeforeLauncherStart(message);
  repairBeforeStart(message, how);
  return message.DestRootPath;
}

int runLauncher(const std::vector<std::string>& given) {
  // "--repair" (the Start menu's repair shortcut) asks for every game file's content to be checked
  // before the start; it is not a link, so the rest reads the arguments without it.
  std::vector<std::string> args = given;
  const InstallCheck how = std::erase(args, std::string(kRepairSwitch)) > 0 ? InstallCheck::Content : InstallCheck::Presence;
  initProcess(args);

  // 1. Single instance: a second copy ends silently; the handle lives as long as the process.
  auto instance = checkSingleton();
  if (!instance) return 0;

  // 2. The launcher's folders.
  LauncherValues& values = launcherValues();
  // Absolute once, so that a launcher started as "./launcher" proposes and records a real folder.
  values.launcherDir = paths::absolutePath(paths::dirPath(args.empty() ? std::string() : args.front()));
  values.launcherParentDir = paths::dirPath(values.launcherDir);
  // A file beside the executable may point the launcher at other service hosts (tests, demo);
  // only the copy that passed the single-instance check reads it.
  if (auto applied = applyServiceOverride(values.launcherDir); !applied) {
    LOG_ERROR("{} ignored: {}", kServiceOverrideFile, applied.error());
  } else if (applied.value()) {
    LOG_INFO("service addresses from {}", kServiceOverrideFile);
  }

  // 3. Launcher configuration.
  LauncherInitialize(paths::joinPath(values.launcherDir, "resources/launcherConfig.json"));

  // 4. Toolkit application and theme.
  AppInit();

  // 5. Launcher self-update.
  updateLauncherOrGoOn();

  // 6. Version-choice program, only when no link was given.
  const std::string chooser =
      paths::joinPath(values.launcherDir, std::string("编辑器版本选择") + platform::executableSuffix());
  if (auto exists = paths::PathExists(chooser); exists.ok() && exists.value() && args.size() == 1) {
    StartCustomVersionUI(chooser);
  }

  // 7 to 10.
  const std::string gameRoot = chooseGameToStart(how);

  // 11. The player edition without a link opens its web start page.
  if (args.size() == 1 && values.editionKey == "Mobile_Win64") PopWebPage();

  // 12. Game start on its own task; it ends the process.
  platform::runDetached([gameRoot] { LaunchGameShell(gameRoot); });

  // 13. Check window and event loop; when the loop ends first, the launcher leaves with 0.
  ShowCheckWindow(true);
  endProcess(0);
}

}  // namespace launcher
