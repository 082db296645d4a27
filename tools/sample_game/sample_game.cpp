// Stands in for the game in tests and in the demo: records how it was started, then
// holds the game's lock file under its install root for a while, as the game does.
//
// It lives at <install root>/WindowsNoEditor/<name>. Settings come from the
// environment, because the launcher decides the arguments:
//   SAMPLE_GAME_RECORD         file for the record (default <install root>/sample_game_record.json)
//   SAMPLE_GAME_LOCK_DELAY_MS  wait before taking the lock (default 0)
//   SAMPLE_GAME_HOLD_MS        how long the lock is held (default 10000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "common/json_record.h"
#include "common/paths.h"
#include "platform/lock_holder.h"
#include "platform/process.h"

namespace {

struct SampleGameRecord {
  std::vector<std::string> args;
  std::string cwd;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("args", &SampleGameRecord::args),
                           json::jsonField("cwd", &SampleGameRecord::cwd));
  }
};

long envMillis(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= 0 ? value : fallback;
}

// Written beside and renamed, so a reader never sees half a record.
bool writeRecord(const std::string& path, const std::string& text) {
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) return false;
  std::error_code ec;
  std::filesystem::rename(paths::fsPath(partial), paths::fsPath(path), ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  auto self = platform::executablePath();
  if (!self) {
    std::fprintf(stderr, "sample_game: %s\n", self.error().c_str());
    return 2;
  }
  const std::string root = paths::dirPath(paths::dirPath(self.value()));

  SampleGameRecord record;
  record.args = platform::processArguments(argc, argv);
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  const auto cwdText = cwd.u8string();
  record.cwd = std::string(cwdText.begin(), cwdText.end());

  const char* recordEnv = std::getenv("SAMPLE_GAME_RECORD");
  const std::string recordPath =
      recordEnv && *recordEnv ? std::string(recordEnv) : paths::joinPath(root, "sample_game_record.json");
  if (!writeRecord(recordPath, json::encode(record))) {
    std::fprintf(stderr, "sample_game: cannot write %s\n", recordPath.c_str());
    return 2;
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(envMillis("SAMPLE_GAME_LOCK_DELAY_MS", 0)));
  const std::string lockDir = paths::joinPath(root, "ZembrialSaved/Saved");
  std::filesystem::create_directories(paths::fsPath(lockDir), ec);
  auto lock = platform::holdLockFile(paths::joinPath(lockDir, "launcher.lock"));
  if (!lock) {
    std::fprintf(stderr, "sample_game: %s\n", lock.error().c_str());
    return 3;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(envMillis("SAMPLE_GAME_HOLD_MS", 10000)));
  platform::releaseLockFile(lock.value());
  return 0;
}
