// Starting the installed game, and the player edition's web start page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/json_record.h"

namespace launcher {

// parameter.json of the installed game package.
struct StartParameters {
  std::string StartPath;
  std::vector<std::string> StartArgs;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("START_PATH", &StartParameters::StartPath),
                           json::jsonField("START_ARGS", &StartParameters::StartArgs));
  }
};

// Starts the game of install root `root` and ends the process once it runs. `unfinished`: work of
// the install still going on (the archive's removal), which the start delay hides; it is waited
// for before the game starts.
[[noreturn]] void LaunchGameShell(std::string root, std::jthread unfinished = {});

// Opens the player edition's start page in the browser and ends the process with status 0.
[[noreturn]] void PopWebPage();

// What the game start reads from the environment choice, the resource service and the service
// settings; their owner registers these at start-up. Empty hooks give config.json's defaults
// ("online", no address override), "no resource list known" and the build's start pages.
struct GameStartSources {
  std::function<std::string()> configEnv;
  std::function<std::string()> configUri;
  std::function<std::optional<std::string>()> resourceListVersion;
  // A start page base that replaces the build's three (services.override.json); empty keeps them.
  std::function<std::string()> startPageBase;
};
GameStartSources& gameStartSources();

// The three start page base addresses (build configuration).
struct WebStartPageBases {
  std::string online;
  std::string pre;
  std::string test;
};
const WebStartPageBases& webStartPageBases();

// The program and its whole argument vector for the editor editions, from the game
// folder's parameter.json or the defaults.
struct GameCommand {
  std::string program;
  std::vector<std::string> commandLine;
};
GameCommand editorGameCommand(const std::string& gameFolder);

// The player edition's program and arguments for the raw (still escaped) link.
GameCommand playerGameCommand(const std::string& gameFolder, const std::string& rawLink);

// URL query-component decoding: "%XX" gives the byte, "+" a space; nullopt when malformed.
std::optional<std::string> queryUnescape(const std::string& text);

// The web start page address for config.json's `env` and `uri` and the game version.
std::string webStartPageAddress(const std::string& env, const std::string& uri, const std::string& version,
                                const WebStartPageBases& bases);

}  // namespace launcher
