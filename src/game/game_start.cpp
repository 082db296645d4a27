/*
 * Builds the command for the installed game and starts it, or opens the web start page instead.
 * LaunchGameShell waits for leftover install work, refuses a second game, picks the editor or
 * player command by edition, starts it detached and hands over to the lock wait. PopWebPage
 * combines the registered sources with the build's addresses into one link. Both end the process,
 * so nothing after a call to them runs.
 */
#include "game/game_start.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "game/game_lock.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/start_program.h"

namespace launcher {
namespace {

const std::vector<std::string> kDefaultStartArgs = {"-NoLoadingScreen", "-RunType=1", "-ansimalloc",
                                                    "-featureleveles31"};
constexpr const char* kDefaultStartPath = "WindowsNoEditor/ZB.exe";
constexpr int kLockChecks = 10;

bool isEditorEdition(const std::string& edition) {
  return edition == "Editor_Win64" || edition == "Overseas_Editor_Win64";
}

// "START_ARGS" was given as a list (an empty list counts; missing or null does not).
bool hasStartArgsList(const std::string& text) {
  try {
    const auto j = json::Json::parse(text);
    if (!j.is_object()) return false;
    bool list = false;
    for (auto it = j.begin(); it != j.end(); ++it) {
      // Key case is ignored, so several keys may match; the last one visited decides.
      if (json::detail::equalsIgnoringCase(it.key(), "START_ARGS")) list = it.value().is_array();
    }
    return list;
  } catch (const json::Json::exception&) {
    return false;
  }
}

// Gives parameters only when the file exists, decodes, names a program and holds an argument list.
// Anything less gives nullopt, and editorGameCommand then uses the defaults for both path and
// arguments, never a mix.
std::optional<StartParameters> readStartParameters(const std::string& gameFolder) {
  const std::string path = paths::joinPath(gameFolder, "ZB/Content/StartParameter/parameter.json");
  auto exists = paths::PathExists(path);
  if (!exists.ok() || !exists.value()) return std::nullopt;
  const auto read = paths::readFile(path);
  if (!read) {
    LOG_INFO("os.Open err: {}", "open " + path + ": " + std::error_code(errno, std::generic_category()).message());
    return std::nullopt;
  }
  const std::string& text = *read;
  auto decoded = json::decode<StartParameters>(text);
  if (!decoded || decoded.value().StartPath.empty() || !hasStartArgsList(text)) return std::nullopt;
  return decoded.value();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

GameStartSources& gameStartSources() {
  static GameStartSources sources;
  return sources;
}

const WebStartPageBases& webStartPageBases() {
  static const WebStartPageBases bases{LAUNCHER_START_PAGE_ONLINE, LAUNCHER_START_PAGE_PRE,
                                       LAUNCHER_START_PAGE_TEST};
  return bases;
}

std::optional<std::string> queryUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Two characters must follow the percent sign: "%41" passes with i + 2 = 2 and size 3, while
      // "%4" is refused with size 2.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, the byte for "/".
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

GameCommand editorGameCommand(const std::string& gameFolder) {
  auto parameters = readStartParameters(gameFolder);
  if (!parameters) {
    LOG_INFO("Editor get start parameter error!");
    parameters = StartParameters{kDefaultStartPath, kDefaultStartArgs};
  }
  // Only the file name counts; data paths may use either separator.
  std::string name = parameters->StartPath;
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  // The default "WindowsNoEditor/ZB.exe" becomes "ZB.exe", which is then joined to gameFolder, so
  // directories in the configured path have no effect. A name without a separator stays whole.
  if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
  GameCommand command;
  command.program = paths::joinPath(gameFolder, name);
  command.commandLine = parameters->StartArgs;
  // An empty list is valid and gets the program path as its single entry, so the vector is never
  // empty.
  if (command.commandLine.empty()) command.commandLine.push_back(command.program);
  return command;
}

GameCommand playerGameCommand(const std::string& gameFolder, const std::string& rawLink) {
  // A malformed link becomes an empty string, which still takes its place in the argument vector;
  // the game is started either way.
  const std::string link = queryUnescape(rawLink).value_or(std::string());
  LOG_INFO("start to launch game");
  GameCommand command;
  command.program = paths::joinPath(gameFolder, std::string("ZembrialMobile") + platform::executableSuffix());
  LOG_INFO("web to dravik player: {}", link);
  command.commandLine = {command.program, link, "-NoLoadingScreen", "-ansimalloc", "-featureleveles31"};
  return command;
}

void LaunchGameShell(std::string root, std::jthread unfinished) {
  const std::string gameFolder = paths::joinPath(root, "WindowsNoEditor");
  std::this_thread::sleep_for(gameWaitSettings().startDelay);
  // The start delay has usually covered this work already; the join makes sure it is over before
  // the game's folder is used. A default-constructed thread is not joinable and is skipped.
  if (unfinished.joinable()) unfinished.join();
  const LauncherValues& values = launcherValues();
  if (checkIsAlreadyAlive(gameFolder)) {
    LOG_INFO("{} already run!", values.editionKey);
    WindowsNotification(5);
    endProcess(1);
  }

  // The player edition gets the launcher's first argument as its link, or an empty one when it was
  // started without arguments.
  const GameCommand command =
      isEditorEdition(values.editionKey)
          ? editorGameCommand(gameFolder)
          : playerGameCommand(gameFolder, values.args.size() > 1 ? values.args[1] : std::string());

  // A game that ends before its lock is seen would otherwise leave no trace of why the launcher waited.
  const auto startedAt = std::chrono::steady_clock::now();
  // The start time is copied into the callback, so it does not depend on this function's frame.
  const auto ended = [startedAt](int status) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt).count();
    LOG_INFO("the game ended with status {} ({:#x}) after {} ms", status, static_cast<unsigned>(status), ms);
  };
  if (auto started = platform::startDetached(command.program, command.commandLine, ended); !started) {
    LOG_ERROR("{}", started.error());
    WindowsNotification(9, {command.program});
    endProcess(1);
  }
  // Reached only after a successful start; it does not return, and the process ends with status 1
  // even when the lock is seen.
  beforeLauncherClose(gameFolder, kLockChecks);
}

// A non-empty `uri` replaces the base for the three known environments; any other env falls
// through to the online base and ignores `uri`. With env "test", no `uri` and version "7", the
// result is bases.test followed by
// "?environment=quelt-test-oversea&source=1&metaverseEngineVersion=7".
std::string webStartPageAddress(const std::string& env, const std::string& uri, const std::string& version,
                                const WebStartPageBases& bases) {
  auto format = [&](const std::string& base, const char* environment) {
    return base + "?environment=" + environment + "&source=1&metaverseEngineVersion=" + version;
  };
  if (!uri.empty()) {
    if (env == "meta") return format(uri, "quelt-pre-oversea");
    if (env == "test") return format(uri, "quelt-test-oversea");
    if (env == "online") return format(uri, "quelt-online-oversea");
  } else {
    if (env == "meta") return format(bases.pre, "quelt-pre-oversea");
    if (env == "test") return format(bases.test, "quelt-test-oversea");
  }
  // Also the regular path for "online" without a `uri`, which has no branch of its own above.
  return format(bases.online, "quelt-online-oversea");
}

void PopWebPage() {
  const GameStartSources& sources = gameStartSources();
  std::optional<std::string> listVersion;
  if (sources.resourceListVersion) listVersion = sources.resourceListVersion();
  const std::string version = listVersion.value_or("undefined");
  LOG_INFO("Start popWebPage()");
  // The page opens only when args holds a single entry; otherwise the process ends here with
  // status 0.
  if (launcherValues().args.size() != 1) endProcess(0);

  const std::string env = sources.configEnv ? sources.configEnv() : std::string("online");
  const std::string uri = sources.configUri ? sources.configUri() : std::string();
  WebStartPageBases bases = webStartPageBases();
  if (const std::string base = sources.startPageBase ? sources.startPageBase() : std::string(); !base.empty()) {
    // One override stands in for all three bases, so the environment then shows only in the query.
    // A configured `uri` still comes before it.
    bases = {base, base, base};
  }
  const std::string address = webStartPageAddress(env, uri, version, bases);
  // A browser that fails to open is only logged; the exit status stays 0.
  if (auto opened = platform::openInBrowser(address); !opened) LOG_INFO("open web start page: {}", opened.error());
  endProcess(0);
}

}  // namespace launcher
