// The two settings files a user or a test writes beside the launcher: config.json (decoded as
// initConfig does; its version names a folder of the install root) and services.override.json
// (read from a real file by applyServiceOverride). A file either applies or is refused with a
// text, and a refused override changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_record.h"
#include "fuzz_support.h"
#include "install/check_editor.h"
#include "services/env_values.h"
#include "services/service_settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  launcher::config config{};
  if (auto decoded = json::decodeInto(text, config); decoded) {
    (void)json::encode(config);
    (void)launcher::InsideInstallRoot("/srv/games/Editor_Win64", config.Version);
  } else if (decoded.error().empty()) {
    std::abort();
  }

  const auto& dir = fuzz::scratchDir();
  fuzz::writeFile(dir / launcher::kServiceOverrideFile, text);
  launcher::resetServiceSettings();
  const std::string before = launcher::serviceSettings().abServiceBase;
  auto applied = launcher::applyServiceOverride(dir.string());
  if (!applied) {
    if (applied.error().empty() || launcher::serviceSettings().abServiceBase != before) std::abort();
  } else if (!applied.value()) {
    std::abort();  // the file is there: it is applied or refused
  }
  return 0;
}
