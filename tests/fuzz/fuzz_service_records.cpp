// Every service reply decoded from arbitrary bytes: the version reply, the resource list, the
// A/B reply and the launcher distribution reply (plus the A/B request body we send). Decoding
// either succeeds or fails with a text; what decodes encodes again, and its names that become
// paths (file paths, versions, A/B versions) go through the install-root check as the install
// and the self-update do: a name the check accepts must land strictly inside the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json_record.h"
#include "common/launcher_values.h"
#include "fuzz_support.h"
#include "install/check_editor.h"
#include "services/env_values.h"
#include "services/hotfix_launcher.h"
#include "services/qv_get_version.h"
#include "services/resource_records.h"

namespace {

const std::string kRoot = "/srv/games/Editor_Win64";

template <typename T>
bool roundTrip(std::string_view text, T& value) {
  auto decoded = json::decodeInto(text, value);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return false;
  }
  (void)json::encode(value);
  return true;
}

void checkInsideRoot(const std::string& root, const std::string& name) {
  auto inside = launcher::InsideInstallRoot(root, name);
  if (inside.ok() && (inside.value().size() <= root.size() + 1 || !inside.value().starts_with(root + "/"))) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  launcher::launcherValues().launcherParentDir = kRoot;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (launcher::VersionMessage version; roundTrip(text, version)) checkInsideRoot(kRoot, version.Version);

  if (launcher::ResourcesMessage list; roundTrip(text, list)) {
    checkInsideRoot(kRoot, list.Version);
    const auto table = launcher::FilterSamePathResources(list.Resources, [](const launcher::resource&) { return false; });
    for (const auto& [path, res] : table) {
      if (path != res.Path) std::abort();
      checkInsideRoot(kRoot, path);
    }
  }

  if (launcher::QvResp ab; roundTrip(text, ab)) {
    for (const auto& [table, groups] : ab.Data) {
      for (const auto& [key, group] : groups) checkInsideRoot(kRoot, group.Val);
    }
  }

  if (launcher::LauncherVersionDistributeMessage distribution; roundTrip(text, distribution)) {
    // Only installer paths inside the launcher's folder survive the filter.
    for (const auto& [path, res] : launcher::launcherSetupFiles(distribution.Data.ResourceList)) {
      if (!path.ends_with(".exe") || !launcher::InsideInstallRoot(kRoot, path).ok()) std::abort();
    }
  }

  launcher::QVJoinGroupPostBody body;
  roundTrip(text, body);
  return 0;
}
