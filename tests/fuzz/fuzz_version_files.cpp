// The small files that record an installation, read from real files as the install does:
// last.json (decoded), WindowsNoEditor/version.config (taken whole) and the install-folder
// cache file (taken whole, then joined with the edition key). The versions name folders of
// the install root, so they go through the install-root check too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "fuzz_support.h"
#include "install/check_editor.h"
#include "install/version_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& root = fuzz::scratchDir();
  const std::string rootText = root.string();

  fuzz::writeFile(root / "last.json", text);
  const std::string last = launcher::getLastVersion(rootText);
  (void)launcher::InsideInstallRoot(rootText, last);

  fuzz::writeFile(root / "WindowsNoEditor" / "version.config", text);
  const std::string active = launcher::getPtrCacheVersion(rootText);
  if (active != text) std::abort();  // taken whole, bytes as they are
  (void)launcher::InsideInstallRoot(rootText, active);
  (void)launcher::versionStampGreater(last, active);

  const auto cachePath = (root / "Editor_Win64.config").string();
  fuzz::writeFile(cachePath, text);
  auto cached = launcher::ReadInstallFolderCache(cachePath);
  if (!cached || cached.value() != text) std::abort();
  (void)launcher::FilePathAppend(paths::joinPath(cached.value(), "Editor_Win64"), "Editor_Win64");
  (void)launcher::trimSpace(cached.value());
  return 0;
}
