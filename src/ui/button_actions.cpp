// The three button actions: folder choice, start (install flow) and cancel.
#include <fstream>
#include <iterator>
#include <thread>

#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "download/download_run.h"
#include "game/game_start.h"
#include "install/disk_rules.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "log/log.h"
#include "platform/detached_thread.h"
#include "tracking/event_tracking.h"
#include "ui/folder_choice.h"
#include "ui/windows.h"
#include "update/block_update.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {

bool isPlayerEdition() { return launcherValues().editionKey == "Mobile_Win64"; }

void postChoosePlayer(bool result) {
  InitOverseasMobileETBody("zb_choose_player", result, 0, 0).ConstructETMessage().HttpPost();
}

// Returns only when the chosen folder is refused; every other way ends the process.
void installFlow(JudgeUpdateMessage& message) {
  std::jthread archiveRemoval;
  const LauncherValues& values = launcherValues();
  std::string candidate;
  if (installState().isFirstInstall) {
    const std::string folder = trimSpace(uiState().chosenInstallFolder.get());
    std::string installFolder;
    auto cached = ReadInstallFolderCache(values.installFolderCachePath);
    if (cached.ok()) {
      installFolder = paths::joinPath(cached.value(), values.editionKey);
    } else if (!isOnFixedDisk(folder)) {
      LOG_ERROR("install folder \"{}\" refused: it is not on a local fixed disk", folder);
      if (isPlayerEdition()) postChoosePlayer(false);
      WindowsNotification(1);
      return;
    } else if (const std::string why = folderWriteProblem(folder); !why.empty()) {
      // A folder the player may not write to (on Windows, one under Program Files) would otherwise
      // fail at the download's first write, the window simply gone: refused like a foreign disk.
      LOG_ERROR("install folder \"{}\" refused: {}", folder, why);
      if (isPlayerEdition()) postChoosePlayer(false);
      WindowsNotification(1);
      return;
    } else {
      WriteInstallFolderCache(values.installFolderCachePath, folder);
      if (isPlayerEdition()) platform::runDetached([] { postChoosePlayer(true); });
      installFolder = folder;
    }
    candidate = FilePathAppend(installFolder, values.editionKey);
  }
  if (message.DestRootPath.empty()) {
    JudgeUpdateMessage fresh;
    CheckBeforeLauncherStart(candidate, fresh);
    message = fresh;
  }
  if (message.RemoteVersionDirExist) {
    SwitchWindowsNoEditor(message);
  } else if (!(message.LastFileCacheVersion == message.PtrCacheVersion &&
               message.PtrCacheVersion == message.TargetVersion)) {
    // Only the changed blocks when the maker publishes a block map and the installed version can be
    // vouched for; else (or when anything on that way fails) the whole package.
    if (!UpdateByBlocks(message, archiveRemoval)) {
      dropBlockUpdate(message.DestRootPath);
      Download(message);
      archiveRemoval = Decompress(message);
      keepBlockMap(message);
    }
  }
  if (isPlayerEdition()) {
    if (archiveRemoval.joinable()) archiveRemoval.join();  // the start page ends the process
    PopWebPage();
  }
  ShowCheckWindow(false);
  LaunchGameShell(message.DestRootPath, std::move(archiveRemoval));
}

}  // namespace

std::string getDefaultDownloadPath() { return defaultInstallFolder(); }

std::function<void()> startDownloadBtnFunc(std::shared_ptr<JudgeUpdateMessage> message) {
  return [message] {
    // Two flows at once would download and unpack into the same folders: a tap while one
    // runs is ignored (the flow ends the process, or frees the flag when the folder is refused).
    bool idle = false;
    if (!uiState().flowRunning.compare_exchange_strong(idle, true)) {
      LOG_INFO("an install flow is already running; tap ignored");
      return;
    }
    platform::runDetached([message] {
      installFlow(*message);
      uiState().flowRunning = false;
    });
  };
}

std::function<void()> cancelUpdateFunc(std::shared_ptr<JudgeUpdateMessage> message) {
  return [message] {
    // Cancelling while the update's flow runs would start the old version beside it.
    bool idle = false;
    if (!uiState().flowRunning.compare_exchange_strong(idle, true)) {
      LOG_INFO("an install flow is already running; cancel ignored");
      return;
    }
    if (launcherValues().args.size() == 1 && isPlayerEdition()) PopWebPage();
    ShowCheckWindow(false);
    LaunchGameShell(message->DestRootPath);
  };
}

std::function<void()> selectFoldBtnFunc(const std::string& initialFolder, std::shared_ptr<toolkit::Text> pathText) {
  return [initialFolder, pathText] {
    bool closed = false;
    if (!uiState().dialogOpen.compare_exchange_strong(closed, true)) return;
    platform::runDetached([initialFolder, pathText] {
      UiState& ui = uiState();
      std::string folder = ShowFileDialog(initialFolder, ui.chosenInstallFolder.get());
      folder = withDefaultFolderName(folder, diskState().defaultFolderName);
      ui.chosenInstallFolder.set(folder);
      pathText->SetText(interceptRealPath(folder));
      pathText->Resize(pathText->MinSize());
      pathText->Refresh();
      ui.dialogOpen = false;
    });
  };
}

}  // namespace launcher
