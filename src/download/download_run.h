// The package download run: every needed archive of the target version downloaded
// into the install root and checked, with speed and progress for the download window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/multi_thread_file_downloader.h"
#include "install/check_editor.h"

namespace launcher {

struct DownloadSettings;

// Free space of one fixed drive, as the disk query lists it (`Name` such as "C:" or a mount point).
struct DriveFree {
  std::string Name;
  std::int64_t Free = 0;  // whole GiB
};

// What the run takes from the layers around it; each is registered by its owner at start-up.
struct DownloadRunHooks {
  std::function<void(std::int64_t zipFileSize)> startDownloadWindow;  // the download window (ui)
  std::function<std::string()> cdnUri;                               // the held resource list's CdnUri
  std::function<std::vector<DriveFree>()> storageList;               // empty until a disk query has run
  // Tracking: the install record when the files start, the download record at the end.
  std::function<void()> postInstallStart;
  std::function<void(bool succeeded)> postDownloadResult;
  // Free bytes on the disk of a folder, nullopt when unknown; unset: std::filesystem::space.
  std::function<std::optional<std::uint64_t>(const std::string& folder)> freeBytes;
};

DownloadRunHooks& downloadRunHooks();

// What every download run does first: its start time for tracking, and the speed cap of the
// launcher's configuration.
void beginDownloadRun();

// Downloads and checks every archive of `message.ResourceMap`; a failure ends the process.
void Download(const JudgeUpdateMessage& message);

// Downloads (when missing) and checks each file in list order; a write failure ends the process with 1.
void DownloadResources(std::vector<MultiThreadFileDownloader>& list);

// Starts the speed ticker of one run on its own task; it ends when `signals` closes.
void updateDownloadSpeed(std::shared_ptr<SignalQueue> signals, std::shared_ptr<const DownloadSettings> settings = nullptr);

// The ticker itself, on the calling thread (tests).
void runSpeedTicker(SignalQueue& signals, const DownloadSettings* settings = nullptr);

// The speed text for ten chunks received in `seconds`.
std::string speedText(double seconds);

// Whether a failed write came from a full disk: fewer free bytes than the file's `fileSize` less the
// `stored` bytes it already holds (unknown free space: no).
bool diskTooFullFor(std::optional<std::uint64_t> freeBytes, std::int64_t fileSize, std::int64_t stored);

// The disk check: the free GiB of the last drive whose name starts `destRootPath` (byte for byte;
// none: 0) must exceed the archive's whole GiB + 1 and be at least 9.
bool diskCheckPasses(const std::vector<DriveFree>& drives, const std::string& destRootPath, std::int64_t zipFileSize);

}  // namespace launcher
