#include "unpack/unzip_file.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "common/notices.h"
#include "common/paths.h"
#include "install/check_editor.h"
#include "log/log.h"
#include "unpack/rectify_files.h"
#include "unpack/seven_zip.h"
#include "unpack/unpack_progress.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Children first; stops at the first entry that cannot be removed.
bool removeBelow(const fs::path& path, fs::path& failed, std::error_code& ec) {
  const auto type = fs::symlink_status(path, ec).type();
  if (ec) {
    failed = path;
    return false;
  }
  if (type == fs::file_type::directory) {
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (!removeBelow(it->path(), failed, ec)) return false;
    }
    if (ec) {
      failed = path;
      return false;
    }
  }
  if (!fs::remove(path, ec) && ec) {
    failed = path;
    return false;
  }
  return true;
}

std::string missingSteps() {
  const auto& steps = unpackSteps();
  std::string missing;
  auto check = [&](bool connected, const char* name) {
    if (!connected) missing += missing.empty() ? name : std::string(", ") + name;
  };
  check(static_cast<bool>(steps.configPresent), "configPresent");
  check(static_cast<bool>(steps.RenameFileDir), "RenameFileDir");
  check(static_cast<bool>(steps.CheckCanUnzip), "CheckCanUnzip");
  check(static_cast<bool>(steps.createVersionFlag), "createVersionFlag");
  return missing;
}

}  // namespace

UnpackSteps& unpackSteps() {
  static UnpackSteps steps;
  return steps;
}

void resetUnpackSteps() { unpackSteps() = UnpackSteps{}; }

platform::Result<void> removeTree(const std::string& path, std::string* failedEntry) {
  fs::path failed;
  std::error_code ec;
  if (removeBelow(paths::fsPath(path), failed, ec)) return {};
  if (failedEntry) *failedEntry = utf8(failed);
  return platform::Error{"remove " + utf8(failed) + ": " + ec.message()};
}

void DeleteDir(const std::string& path) {
  const auto exists = paths::PathExists(path);
  if (!exists.ok() || !exists.value()) return;
  std::string failed;
  const auto removed = removeTree(path, &failed);
  if (!removed) {
    LOG_ERROR("remove file, err: {}", removed.error());
    WindowsNotification(6, {failed});
    return;
  }
  LOG_INFO("Remove Dir {}！", path);
}

void Unzip7zFile(const std::string& program, const std::string& archive,
                 std::promise<platform::Result<void>>& result, const std::function<void(std::string_view item)>& onItem) {
  auto run = runSevenZip(program, extractAllArguments(paths::dirPath(archive), archive),
                         [](int percent) { unpackProgress().extracted(percent); }, onItem);
  result.set_value(run ? platform::Result<void>{} : platform::Result<void>{platform::Error{run.error()}});
}

platform::Result<void> UnzipSingleFile(const std::string& program, const std::string& archive,
                                       const std::string& entry) {
  LOG_INFO("needReUnzipPath: {}", entry);
  auto run = runSevenZip(program, extractOneArguments(paths::dirPath(archive), archive, entry));
  if (!run) return platform::Error{run.error()};
  return {};
}

platform::Result<void> UnzipFiles(const std::string& program, const std::string& archive,
                                  const std::vector<std::string>& entries) {
  return UnzipFilesInto(program, archive, paths::dirPath(archive), entries);
}

platform::Result<void> UnzipFilesInto(const std::string& program, const std::string& archive,
                                      const std::string& outputDir, const std::vector<std::string>& entries) {
  // Windows takes a command line of up to 32,767 characters.
  constexpr std::size_t kCommandLineBudget = 24000;
  platform::Result<void> outcome;
  std::vector<std::string> batch;
  std::size_t length = 0;
  const auto run = [&] {
    if (batch.empty()) return;
    LOG_INFO("{} files extracted again in one run of the archiver", batch.size());
    auto ran = runSevenZip(program, extractSomeArguments(outputDir, archive, batch));
    if (!ran) outcome = platform::Error{ran.error()};
    batch.clear();
    length = 0;
  };
  for (const auto& entry : entries) {
    LOG_INFO("needReUnzipPath: {}", entry);
    if (length + entry.size() + 3 > kCommandLineBudget) run();
    batch.push_back(entry);
    length += entry.size() + 3;
  }
  run();
  return outcome;
}

std::jthread Decompress(const JudgeUpdateMessage& message) {
  const UnpackSteps& steps = unpackSteps();
  if (const std::string missing = missingSteps(); !missing.empty()) {
    // Wiring fault of the build: touch nothing rather than unpack half-way.
    LOG_ERROR("unpack steps not connected: {}", missing);
    if (steps.PostDecompressMessage) steps.PostDecompressMessage(std::chrono::system_clock::now(), false);
    return {};
  }
  unpackProgress().begin();
  if (steps.StartVerifyWindow) steps.StartVerifyWindow();

  const std::string gameDir = paths::joinPath(message.DestRootPath, "WindowsNoEditor");
  const std::string program = sevenZipProgramPath();
  const std::string archive = paths::joinPath(message.DestRootPath, message.ZipFileRes.Path);
  const std::string& version = message.TargetVersion;

  // A version.config naming a place outside the root is not followed (the refusal is logged): the
  // old folder then goes as when no version is parked.
  const auto parked = message.PtrCacheVersion.empty() || !steps.configPresent()
                          ? platform::Result<std::string>(platform::Error{"nothing to park"})
                          : InsideInstallRoot(message.DestRootPath, message.PtrCacheVersion);
  if (parked) {
    steps.RenameFileDir(gameDir, parked.value());
  } else {
    DeleteDir(gameDir);
  }

  // Kept for the reads during the extraction and the check after it, which then need not decode the list.
  CrcTable listed;
  if (auto listing = Use7zipCalculateHashValues(program, archive, version, &listed); !listing) {
    LOG_INFO("7z calculate CRC error: {}", listing.error());
  }
  LOG_INFO("unZip file:{}", archive);
  const auto start = std::chrono::system_clock::now();

  if (!steps.CheckCanUnzip(archive)) {
    // Notice 0 ends the launcher, and its box goes with the process (unseen on an unattended machine):
    // without this line the log would stop at the one above with no word of why.
    LOG_ERROR("no room to unpack {}: notice 0 ends the launcher", archive);
    WindowsNotification(0);
  }

  std::promise<platform::Result<void>> outcome;
  auto arrived = outcome.get_future();
  CheckWhileExtracting early(paths::dirPath(archive), listed);
  std::jthread extraction(
      [&] { Unzip7zFile(program, archive, outcome, [&](std::string_view item) { early.begun(item); }); });
  const platform::Result<void> extracted = arrived.get();
  // A failure box ends the process: no thread of the run may be left running (or unjoined) then.
  extraction.join();
  // Read or not, every file is checked: after a failure nothing more is read.
  EarlyContents readEarly = extracted ? early.finish() : early.stop();

  // A game folder that failed to unpack or to check is neither recorded nor started: the player is
  // told what went wrong, the archive stays, and the next start unpacks it again without downloading it.
  if (!extracted) {
    if (steps.PostDecompressMessage) steps.PostDecompressMessage(start, false);
    LOG_ERROR("unzip zip failed, error: {}", extracted.error());
    const SevenZipFailure failure = describeFailure(extracted.error());
    if (failure.diskFull) WindowsNotification(0);
    ShowUnpackFailedNotice(archive, failure.file, failure.reason);
  }
  if (steps.PostDecompressMessage) steps.PostDecompressMessage(start, true);
  LOG_INFO("Unzip file successfully, start to create last version message!");
  unpackProgress().startChecking();
  LOG_INFO("{} unpacked files were read while the rest was unpacked", readEarly.size());
  std::vector<WrongFile> wrong;
  if (auto checked = verifyUnzippedFiles(program, archive, version, steps.PostVerifyMessage, &wrong, &readEarly);
      !checked) {
    LOG_ERROR("unpacked files failed their check: {}; version {} not recorded, the archive kept", checked.error(),
              version);
    if (wrong.empty()) ShowUnpackFailedNotice(archive, "", checked.error());
    std::vector<std::string> named;
    for (const auto& file : wrong) named.push_back(paths::joinPath(paths::dirPath(archive), file.Path));
    ShowWrongFilesNotice(named);
  }
  // The archive goes only once the version is recorded: without the record the next start unpacks
  // it again, and then it need not be downloaded again. It goes on a thread of its own: the removal
  // of a large archive just written waits for its pages still being written out (over a second for
  // 4 GiB on Linux), and the game's start delay can hide that.
  std::jthread removal;
  if (steps.createVersionFlag(message.DestRootPath, version)) {
    removal = std::jthread([path = paths::fsPath(archive)] {
      std::error_code ec;
      fs::remove(path, ec);
    });
  } else {
    LOG_ERROR("version {} could not be recorded; the archive {} is kept for the next start", version, archive);
  }
  LOG_INFO("Decompress finished！");
  return removal;
}

}  // namespace launcher
