// Process-wide values of the start-up sequence and the launcher configuration,
// written once while the launcher starts and read afterwards without locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.h"

namespace launcher {

struct LauncherMessage {
  std::string Env;
  std::string Ver;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("launcher_env", &LauncherMessage::Env),
                           json::jsonField("launcher_version", &LauncherMessage::Ver));
  }
};

// A colour with straight alpha.
struct NRGBA {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("R", &NRGBA::R), json::jsonField("G", &NRGBA::G),
                           json::jsonField("B", &NRGBA::B), json::jsonField("A", &NRGBA::A));
  }
  bool operator==(const NRGBA&) const = default;
};

struct ImgPosition {
  float Left = 0, Top = 0, Width = 0, High = 0;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("left", &ImgPosition::Left), json::jsonField("top", &ImgPosition::Top),
                           json::jsonField("width", &ImgPosition::Width),
                           json::jsonField("high", &ImgPosition::High));
  }
  bool operator==(const ImgPosition&) const = default;
};

struct TextSet {
  float Left = 0, Top = 0, FontSize = 0;
  std::string Text;
  bool Bold = false;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("left", &TextSet::Left), json::jsonField("top", &TextSet::Top),
                           json::jsonField("fontSize", &TextSet::FontSize), json::jsonField("text", &TextSet::Text),
                           json::jsonField("bold", &TextSet::Bold));
  }
  bool operator==(const TextSet&) const = default;
};

struct launcherConfig {
  launcher::LauncherMessage LauncherMessage;
  std::string Res;
  std::string UI;
  std::map<std::string, NRGBA> Colors;
  std::map<std::string, ImgPosition> ImgsPosition;
  std::map<std::string, TextSet> TextsSet;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("launcher", &launcherConfig::LauncherMessage),
                           json::jsonField("res", &launcherConfig::Res), json::jsonField("UI", &launcherConfig::UI),
                           json::jsonField("colors", &launcherConfig::Colors),
                           json::jsonField("imgsPosition", &launcherConfig::ImgsPosition),
                           json::jsonField("textsSet", &launcherConfig::TextsSet));
  }
};

// The values of the start-up sequence and of the launcher configuration.
struct LauncherValues {
  std::vector<std::string> args;       // process arguments; [0] is the launcher's own path
  std::string launcherDir;             // directory part of args[0]
  std::string launcherParentDir;       // directory part of launcherDir
  std::string installFolderCachePath;  // launcherParentDir + "<edition key>.config"

  launcherConfig config;
  std::string editionKey;  // config.Res
  std::string resourceName;
  std::string launcherEnv;
  std::string launcherVersion;
  std::string uiStyle;
  // The optional key "offlineStart": when the services cannot be reached, offer to start the
  // installed game instead of ending behind the network notice. Only a JSON true turns it on.
  bool offlineStart = false;
  // The optional key "downloadSpeedLimit": the maker's cap on the download rate in bytes a second
  // (0: none).
  std::int64_t downloadSpeedLimit = 0;

  bool isR58() const { return uiStyle == "R58"; }
};

LauncherValues& launcherValues();
// Back to the state before start-up (tests).
void resetLauncherValues();

// Display name of each edition; empty for a key outside the table.
const std::map<std::string, std::string>& editionDisplayNames();
std::string editionDisplayName(const std::string& editionKey);

// `Res` without a leading "Domestic_" or "Overseas_" (at most one).
std::string resourceNameOf(const std::string& res);

}  // namespace launcher
