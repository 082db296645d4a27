/*
 * Fills the hook tables through which the install, game start, unpack and download code reach
 * services, tracking and windows without calling them directly. connectLayers only assigns
 * lambdas; control passes through them later, when a layer calls its hook. They capture nothing
 * and look up envValues(), heldReplies() and the other shared state at each call, so they can be
 * connected before config.json is read or a reply has arrived. Hooks that post or open windows
 * often copy the install state into the tracking values first.
 */
#include "startup/wiring.h"

#include <chrono>
#include <string>

#include "common/launcher_values.h"
#include "download/download_run.h"
#include "game/game_start.h"
#include "install/check_editor.h"
#include "install/disk_rules.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"
#include "services/qv_get_version.h"
#include "services/service_settings.h"
#include "tracking/event_tracking.h"
#include "ui/windows.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {

bool isEditorEdition() {
  const std::string& edition = launcherValues().editionKey;
  return edition == "Editor_Win64" || edition == "Overseas_Editor_Win64";
}

// The tracking bodies carry the update decision's values; they are copied over at the
// moments the decision changes them (after the check, before a window opens).
void syncTrackingWithInstallState() {
  // The copy goes one way and is a snapshot: a later change of installState() reaches the tracking
  // records only after another call.
  trackingValues().lastVersion = installState().lastVersion;
  trackingValues().isFirstInstall = installState().isFirstInstall;
}

// The unpack run measures with the wall clock, tracking with the steady clock.
Instant steadyInstantOf(std::chrono::system_clock::time_point at) {
  // The two clocks have unrelated starting points, so only the elapsed time can be carried over: a
  // start 5 seconds ago by the wall clock becomes the steady clock's now minus 5 seconds.
  const auto ago = std::chrono::system_clock::now() - at;
  return std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(ago);
}

void connectInstall() {
  InstallSources& sources = installSources();
  sources.currentEnv = [] { return envValues().currentEnv; };
  sources.fixedVersion = [] { return envValues().fixedVersion; };
  sources.envSubfolder = [] { return envValues().envSubfolder; };
  // Null means that no list is held. Otherwise the pointer leads into the held reply itself, not a
  // copy, so it must not be kept beyond a replacement of that reply.
  sources.resourceList = []() -> const ResourcesMessage* {
    const auto& held = heldReplies().resourcesMessageInstance;
    return held ? &*held : nullptr;
  };
  sources.setVersionRecordVersion = [](const std::string& version) {
    auto& held = heldReplies().versionMessageInstance;
    // Creates an empty reply when none is held; an existing one keeps its other fields and changes
    // only its version.
    if (!held) held.emplace();
    held->Version = version;
  };
  sources.handleSwitches = [] {
    // The A/B query names the installed version, which the check has just read.
    syncTrackingWithInstallState();
    return handleSwitches();
  };
  sources.postTracking = [](std::string_view kind, std::string_view result) {
    // Comes before the edition test, so the tracking values are brought up to date for the player
    // editions too, although nothing is posted for them.
    syncTrackingWithInstallState();
    // Only the editor editions report the update check.
    if (!isEditorEdition()) return;
    // The result arrives as text and only the exact word "true" counts as success;
    // StartInstalledOrEnd, for one, posts "zb_version_com" with "true".
    InitZBLauncherETBody(std::string(kind), "", result == "true", 0, 0, 0).ConstructETMessage().HttpPost();
  };

}

void connectGameStart() {
  GameStartSources& sources = gameStartSources();
  sources.configEnv = [] { return envValues().config.Env; };
  sources.configUri = [] { return envValues().config.Uri; };
  sources.startPageBase = [] { return serviceSettings().startPageBase; };
  sources.resourceListVersion = []() -> std::optional<std::string> {
    const auto& held = heldReplies().resourcesMessageInstance;
    // No value says that no list is held, which the caller can tell apart from a held list whose
    // version is empty.
    if (!held) return std::nullopt;
    return held->Version;
  };
}

void connectUnpack() {
  UnpackSteps& unpack = unpackSteps();
  unpack.configPresent = [] { return envValues().configPresent; };
  unpack.RenameFileDir = [](const std::string& source, const std::string& destination) {
    RenameFileDir(source, destination);
  };
  unpack.CheckCanUnzip = [](const std::string& archive) { return CheckCanUnzip(archive); };
  unpack.createVersionFlag = [](const std::string& root, const std::string& version) {
    return createVersionFlag(root, version);
  };
  unpack.PostDecompressMessage = [](std::chrono::system_clock::time_point start, bool succeeded) {
    // Converted at the moment of posting, so the time since `start` on the steady clock matches
    // what the wall clock shows now.
    PostDecompressMessage(steadyInstantOf(start), succeeded)->ConstructETMessage().HttpPost();
  };
  unpack.PostVerifyMessage = [](std::chrono::system_clock::time_point verifyStart, bool passed) {
    // PostVerifyMessage takes only the outcome, so the start time has to be stored in the shared
    // tracking values before the record is built.
    trackingValues().verifyStartTime = steadyInstantOf(verifyStart);
    PostVerifyMessage(passed)->ConstructETMessage().HttpPost();
  };
}

void connectDownload() {
  DownloadRunHooks& hooks = downloadRunHooks();
  hooks.cdnUri = [] {
    const auto& held = heldReplies().resourcesMessageInstance;
    // An empty address stands for "no list held"; the download run gets a copy of the text.
    return held ? held->CdnUri : std::string();
  };
  hooks.storageList = [] {
    std::vector<DriveFree> drives;
    // Built anew at each call, so the download run sees the drive list as diskState() has it then,
    // reduced to name and free space.
    for (const Storage& disk : diskState().storageList) {
      drives.push_back({disk.Name, static_cast<std::int64_t>(disk.Free)});
    }
    return drives;
  };
  hooks.postInstallStart = [] {
    // The durations of the later records run from here.
    trackingValues().downloadStartTime = std::chrono::steady_clock::now();
    // Must precede PostZBInstall, which is given no arguments, so that the tracking values already
    // hold the current last version and first-install flag.
    syncTrackingWithInstallState();
    PostZBInstall()->ConstructETMessage().HttpPost();
  };
  hooks.postDownloadResult = [](bool succeeded) {
    PostDownloadMessage(succeeded)->ConstructETMessage().HttpPost();
  };
}

// The windows that the layers below open: the update decision's title and windows, the
// download run's and the unpack run's contents.
void connectWindows() {
  WindowHooks& windows = windowHooks();
  windows.TitleInit = [](const std::string& version) { TitleInit(version); };
  windows.Update = [](JudgeUpdateMessage& message) {
    // The copy is made before the window opens, so that records posted while it is open carry the
    // decision's final values.
    syncTrackingWithInstallState();
    Update(message);
  };
  windows.MainWindows = [](JudgeUpdateMessage& message) {
    syncTrackingWithInstallState();
    MainWindows(message);
  };
  // This hook and StartVerifyWindow belong to tables that connectDownload and connectUnpack also
  // fill. Each function assigns its own fields and never replaces a whole table, so the order of
  // the connect calls does not matter.
  downloadRunHooks().startDownloadWindow = [](std::int64_t zipFileSize) {
    StartDownloadWindow(static_cast<double>(zipFileSize));
  };
  unpackSteps().StartVerifyWindow = [] { StartVerifyWindow(); };
}

}  // namespace

// Called by initProcess, ahead of every numbered step of the start-up, so that no layer runs with
// its hooks still empty.
void connectLayers() {
  connectInstall();
  connectGameStart();
  connectUnpack();
  connectDownload();
  connectWindows();
}

}  // namespace launcher
