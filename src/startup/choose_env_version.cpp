/*
 * Waits for an external program through its lock file, and turns config.json into the environment,
 * version and file list that later steps use. StartCustomVersionUI blocks until the program has
 * let its lock go; in the start-up sequence this comes before ChooseVersionProcess, which reads
 * config.json through initConfig. Results are shared through envValues() and heldReplies() rather
 * than returned; the return value only tells whether a version was obtained.
 */
#include "startup/choose_env_version.h"

#include <thread>

#include "common/json_record.h"
#include "common/notices.h"
#include "common/paths.h"
#include "log/log.h"
#include "platform/file_lock.h"
#include "platform/start_program.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"

namespace launcher {

std::chrono::milliseconds& versionChoicePollInterval() {
  static std::chrono::milliseconds interval{1000};
  return interval;
}

void StartCustomVersionUI(const std::string& path) {
  if (auto started = platform::startDetached(path, {path}); !started) {
    LOG_ERROR("{}", started.error());
    WindowsNotification(9, {path});
  }
  // The lock file is looked for in the program's own folder: for "D:/app/chooser.exe" it is
  // "D:/app/versionSelect.lock".
  BeforeLauncherContinue(paths::joinPath(paths::dirPath(path), "versionSelect.lock"));
}

void BeforeLauncherContinue(const std::string& lockPath) {
  // No limit on either wait: the program decides how long the user may take.
  for (;;) {
    std::this_thread::sleep_for(versionChoicePollInterval());
    auto exists = paths::PathExists(lockPath);
    // Only a definite "not there" keeps this loop going; a failed look also moves on to the second
    // wait.
    if (!exists.ok() || exists.value()) break;
  }
  // The pause comes before the first check because the check deletes a lock file nobody holds; a
  // file that has just appeared gets one interval to be locked.
  do {
    std::this_thread::sleep_for(versionChoicePollInterval());
  } while (checkUIAlive(lockPath));
}

bool checkUIAlive(const std::string& lockPath) {
  return platform::deleteLockFileUnlessHeld(lockPath) == platform::LockFileState::Held;
}

void initConfig(const std::string& path) {
  auto exists = paths::PathExists(path);
  // Without a config.json, configPresent and config stay as they were, and the caller goes on with
  // those values.
  if (!exists.ok() || !exists.value()) return;
  EnvValues& values = envValues();
  values.configPresent = true;

  const std::string text = paths::readFile(path).value_or("");
  config decoded{};
  if (!json::decodeInto(text, decoded)) {
    PopWinMessageBox(std::string(kConfigJsonFormatError), std::string(kErrorCaption));
  }
  values.config = decoded;
}

void ChooseVersionProcess(const std::string& path) {
  (void)ChooseVersionProcess(path, ServiceFailure::EndWithNotice);
}

platform::Result<void> ChooseVersionProcess(const std::string& path, ServiceFailure onVersionFailure) {
  initConfig(path);
  EnvValues& values = envValues();
  const config cfg = values.config;
  LOG_INFO("解析config.json env:{} version:{}", cfg.Env, cfg.Version);

  platform::Result<void> chosen;
  // A version named in config.json skips the version request; it is stored as the held reply
  // instead, so that code reading the held version finds it as if the service had answered.
  if (!cfg.Version.empty()) {
    values.fixedVersion = cfg.Version;
    CustomResourcesMessageInstance(cfg.Env, cfg.Version);
    VersionMessage fixed;
    fixed.Version = cfg.Version;
    HeldReplies& held = heldReplies();
    std::lock_guard lock(held.instanceLock);
    held.versionMessageInstance = fixed;
  } else if (auto current = GetVersionMessageInstance(cfg.Env, onVersionFailure)) {
    CustomResourcesMessageInstance(cfg.Env, current.value().Version);
  } else {
    chosen = platform::Error{current.error()};
  }

  // The install root follows the environment whether or not the service answered.
  if (cfg.Env == "online") return chosen;
  // Reached for every Env other than "online", an empty one included, and also when the version
  // request failed, so recordedInstall can still form the right root.
  values.currentEnv = cfg.Env;
  values.envSubfolder = true;
  return chosen;
}

}  // namespace launcher
