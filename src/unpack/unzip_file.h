// The unpack run: clear the old game folder, list the archive's CRCs, extract it
// with the archiver beside the launcher, verify, and mark the new version.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "install/check_editor.h"
#include "platform/result.h"

namespace launcher {

// The steps of other layers that the unpack run calls, connected where the launcher
// is put together. The first four must be connected; an unconnected window or
// tracking step is left out.
struct UnpackSteps {
  // The value that tells whether config.json was present at start-up.
  std::function<bool()> configPresent;
  // Moves a folder; returns when it moved, or ends the launcher.
  std::function<void(const std::string& source, const std::string& destination)> RenameFileDir;
  // Whether the archive's disk has room for its unpacked content.
  std::function<bool(const std::string& archive)> CheckCanUnzip;
  // Writes "last.json" in the install root and "version.config" in its game folder; true when both were.
  std::function<bool(const std::string& root, const std::string& version)> createVersionFlag;

  std::function<void()> StartVerifyWindow;
  std::function<void(std::chrono::system_clock::time_point start, bool succeeded)> PostDecompressMessage;
  std::function<void(std::chrono::system_clock::time_point verifyStartTime, bool passed)> PostVerifyMessage;
};

UnpackSteps& unpackSteps();
void resetUnpackSteps();

// Turns the downloaded package archive of `message` into the active game folder. Returns
// only when the folder is unpacked, checked and recorded; a failed extraction or check is
// logged and posted, and ends the process behind the unpack-failed box (archive kept). What it
// returns is the archive's removal, still going (nothing when the archive stays): joined before
// the process ends, or waited for when dropped.
std::jthread Decompress(const JudgeUpdateMessage& message);

// Extracts the whole archive into its own folder; the outcome goes to `result`. `onItem` (when given)
// hears each item the archiver begins, by its path relative to that folder.
void Unzip7zFile(const std::string& program, const std::string& archive, std::promise<platform::Result<void>>& result,
                 const std::function<void(std::string_view item)>& onItem = {});

// Extracts one entry (its path as the listing gives it) again over the file on disk.
platform::Result<void> UnzipSingleFile(const std::string& program, const std::string& archive,
                                       const std::string& entry);

// Extracts several entries again, in as few runs of the archiver as the command line allows: each
// run reads the archive's whole index (a quarter of a second at 100,000 entries).
platform::Result<void> UnzipFiles(const std::string& program, const std::string& archive,
                                  const std::vector<std::string>& entries);
// The same into `outputDir` instead of the archive's folder.
platform::Result<void> UnzipFilesInto(const std::string& program, const std::string& archive,
                                      const std::string& outputDir, const std::vector<std::string>& entries);

// Deletes a folder with everything in it, if it exists. A deletion that fails raises
// notice 6 naming the entry that resisted, which ends the launcher.
void DeleteDir(const std::string& path);

// Deletes `path` and everything below it without following links; on failure the
// error text is "remove <entry>: <reason>" and `failedEntry` names that entry.
platform::Result<void> removeTree(const std::string& path, std::string* failedEntry = nullptr);

}  // namespace launcher
