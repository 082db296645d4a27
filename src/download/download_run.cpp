#include "download/download_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "download/download_values.h"
#include "install/check_editor.h"
#include "log/log.h"
#include "platform/detached_thread.h"

namespace launcher {

DownloadValues& downloadValues() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static DownloadValues& values = *new DownloadValues();
  return values;
}

void resetDownloadValues() {
  auto& values = downloadValues();
  values.downloadedTotal.store(0);
  values.bytesWritten.store(0);
  values.bytesAlreadyPresent.store(0);
  values.bytesReceived.store(0);
  values.paused.store(false);
  values.speedCap.set(0);
  values.downloadProgress->Set(0);
  values.downloadSpeedText->Set("");
  values.downloadStartTime = {};
}

void setDownloadPaused(bool paused) {
  auto& values = downloadValues();
  if (values.paused.exchange(paused) == paused) return;
  LOG_INFO("download {}", paused ? "paused" : "resumed");
  if (paused) values.downloadSpeedText->Set(speedText(std::numeric_limits<double>::infinity()));
}

DownloadSettings& downloadSettings() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static DownloadSettings& settings = *new DownloadSettings();
  return settings;
}

DownloadRunHooks& downloadRunHooks() {
  static DownloadRunHooks hooks;
  return hooks;
}

bool diskCheckPasses(const std::vector<DriveFree>& drives, const std::string& destRootPath, std::int64_t zipFileSize) {
  std::int64_t free = 0;
  for (const auto& drive : drives) {
    if (destRootPath.starts_with(drive.Name)) free = drive.Free;  // the last match wins
  }
  return free > zipFileSize / 1073741824 + 1 && free >= 9;
}

std::string speedText(double seconds) {
  const double speed = 10 / seconds;
  if (speed < 1) return fmt::format("{:.2f} KB/S", speed * 1024);
  return fmt::format("{:.2f} MB/S", speed);
}

void runSpeedTicker(SignalQueue& signals, const DownloadSettings* runSettings) {
  auto& values = downloadValues();
  const auto& settings = runSettings ? *runSettings : downloadSettings();
  for (;;) {
    const auto t0 = settings.now();
    for (int i = 0; i < 10; ++i) {
      if (!signals.receive()) {
        LOG_INFO("quit download tick!\n");
        return;
      }
    }
    const double seconds = std::chrono::duration<double>(settings.now() - t0).count();
    values.downloadSpeedText->Set(speedText(seconds));
    const double total = values.downloadedTotal.fetch_add(static_cast<double>(kPartSize)) + kPartSize;
    values.downloadProgress->Set(total);
  }
}

void updateDownloadSpeed(std::shared_ptr<SignalQueue> signals, std::shared_ptr<const DownloadSettings> settings) {
  platform::runDetached([signals, settings] { runSpeedTicker(*signals, settings.get()); });
}

void beginDownloadRun() {
  downloadValues().downloadStartTime = std::chrono::system_clock::now();
  if (const auto cap = launcherValues().downloadSpeedLimit; cap > 0) {
    downloadValues().speedCap.set(cap);
    LOG_INFO("download rate capped at {} bytes a second", downloadValues().speedCap.get());
  }
}

void Download(const JudgeUpdateMessage& message) {
  beginDownloadRun();
  const auto& hooks = downloadRunHooks();
  const std::string cdnUri = hooks.cdnUri ? hooks.cdnUri() : std::string();

  std::vector<MultiThreadFileDownloader> list;
  for (const auto& [key, res] : message.ResourceMap) {
    MultiThreadFileDownloader downloader;
    downloader.fileSize = res.FileSize;
    downloader.url = cdnUri + res.OssKey;
    // The archive is stored at the install root joined with its path; one that leaves the root
    // is refused here (logged with the root) and fails the run before anything is touched.
    auto inside = InsideInstallRoot(message.DestRootPath, res.Path);
    downloader.fullFilePath = inside ? inside.value() : paths::joinPath(message.DestRootPath, res.Path);
    downloader.Sha1 = res.Sha1;
    downloader.alignOffSet = alignOffSetFor(res.FileSize);
    if (!inside) downloader.pathRefusal = inside.error();
    list.push_back(std::move(downloader));
  }

  const std::vector<DriveFree> drives = hooks.storageList ? hooks.storageList() : std::vector<DriveFree>{};
  if (!drives.empty() && !diskCheckPasses(drives, message.DestRootPath, message.ZipFileRes.FileSize)) {
    WindowsNotification(0);
  }

  if (hooks.startDownloadWindow) hooks.startDownloadWindow(message.ZipFileRes.FileSize);
  DownloadResources(list);
  LOG_INFO("下载结束");
}

bool diskTooFullFor(std::optional<std::uint64_t> freeBytes, std::int64_t fileSize, std::int64_t stored) {
  const std::int64_t left = std::max<std::int64_t>(fileSize - stored, 0);
  return freeBytes && *freeBytes < static_cast<std::uint64_t>(left);
}

namespace {
// The free bytes on the disk of `downloader`'s file, when known.
std::optional<std::uint64_t> freeBytesFor(const MultiThreadFileDownloader& downloader) {
  const std::string folder = paths::dirPath(downloader.fullFilePath);
  if (const auto& hook = downloadRunHooks().freeBytes) return hook(folder);
  std::error_code ec;
  const auto space = std::filesystem::space(paths::fsPath(folder), ec);
  if (ec) return std::nullopt;
  return space.available;
}
}  // namespace

void DownloadResources(std::vector<MultiThreadFileDownloader>& list) {
  const auto& hooks = downloadRunHooks();
  if (hooks.postInstallStart) hooks.postInstallStart();
  for (auto& downloader : list) {
    // A refused path is never looked at on disk: a file outside the root must not be checked or deleted.
    const bool refused = !downloader.pathRefusal.empty();
    const auto exists = refused ? platform::Result<bool>(false) : paths::PathExists(downloader.fullFilePath);
    if (!refused && exists.ok() && exists.value()) downloadValues().bytesAlreadyPresent += downloader.fileSize;
    if (refused || !exists.ok() || !exists.value()) {
      if (!refused) LOG_INFO("start download {}, it size = {}", downloader.fullFilePath, downloader.fileSize);
      const auto& values = downloadValues();
      const std::int64_t storedBefore = values.bytesWritten + values.bytesAlreadyPresent;
      if (auto r = downloader.Run(); !r) {
        LOG_INFO("Download {} err: {}", downloader.fullFilePath, r.error());
        if (hooks.postDownloadResult) hooks.postDownloadResult(false);
        // What the server holds is not what the list names: the player is told as for a bad digest.
        if (downloader.servedOtherSize) WindowsNotification(2, {downloader.fullFilePath});
        // A full disk is told to the player as too little space; other failures end as before. What the
        // file holds already (its resume tags, the slices written) needs no more room.
        const std::int64_t stored = values.bytesWritten + values.bytesAlreadyPresent - storedBefore;
        if (!refused && diskTooFullFor(freeBytesFor(downloader), downloader.fileSize, stored)) {
          LOG_ERROR("the disk of {} is full: less room left than the {} bytes still to write", downloader.fullFilePath,
                    downloader.fileSize - stored);
          WindowsNotification(0);
        }
        endProcess(1);
      }
    }
    downloader.CheckSha1Valid();
  }
  if (hooks.postDownloadResult) hooks.postDownloadResult(true);
}

}  // namespace launcher
