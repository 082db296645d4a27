// The game's environment and version choice (config.json), held for every later reader.
#pragma once

#include <string>
#include <tuple>

#include "common/json_record.h"

namespace launcher {

// config.json beside the launcher.
struct config {
  std::string Env;
  std::string Version;
  std::string Uri;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("env", &config::Env), json::jsonField("version", &config::Version),
                           json::jsonField("uri", &config::Uri));
  }
};

// Written once by ChooseVersionProcess before any background task starts; read afterwards.
struct EnvValues {
  launcher::config config{"online", "", ""};
  bool configPresent = false;   // config.json exists: the unpack run keeps the old version's folder
  std::string fixedVersion;     // config.Version when not empty: no A/B choice
  std::string currentEnv = "online";
  bool envSubfolder = false;    // the install root gets the lower-cased environment appended
};

EnvValues& envValues();
void resetEnvValues();

}  // namespace launcher
