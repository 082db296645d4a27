/*
 * Keeps the process-wide values in a function-local static, built on first use, and derives
 * display and resource names from keys.
 */
#include "common/launcher_values.h"

namespace launcher {

LauncherValues& launcherValues() {
  static LauncherValues values;
  return values;
}

// Assigns in place, so references already taken from launcherValues() stay valid and see the
// defaults.
void resetLauncherValues() { launcherValues() = LauncherValues{}; }

const std::map<std::string, std::string>& editionDisplayNames() {
  static const std::map<std::string, std::string> names = {
      {"Editor_Win64", "Brellow编辑器"},
      {"Overseas_Editor_Win64", "Quelt studio"},
      {"Mobile_Win64", "Quelt Player"},
  };
  return names;
}

std::string editionDisplayName(const std::string& editionKey) {
  const auto& names = editionDisplayNames();
  auto it = names.find(editionKey);
  return it == names.end() ? std::string() : it->second;
}

std::string resourceNameOf(const std::string& res) {
  for (std::string_view prefix : {"Domestic_", "Overseas_"}) {
    // Returns at the first match: "Domestic_Overseas_X" gives "Overseas_X".
    if (res.starts_with(prefix)) return res.substr(prefix.size());
  }
  return res;
}

}  // namespace launcher
