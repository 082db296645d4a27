/*
 * Recognises Wine at run time by an export that Windows lacks, and uses that to say in the skip
 * reason why a code page is missing.
 */
#include <windows.h>

#include "support/wine.h"

namespace testing_support {

std::string wineVersion() {
  // Only Wine's ntdll exports this.
  using WineGetVersion = const char* (*)();
  const auto get = reinterpret_cast<WineGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  // On Windows itself the lookup gives null, so the version is empty.
  return get ? get() : "";
}

std::optional<std::string> missingCodePage(unsigned codePage) {
  if (IsValidCodePage(codePage)) return std::nullopt;
  std::string why = "code page " + std::to_string(codePage) + " is not installed";
  if (const std::string wine = wineVersion(); !wine.empty()) {
    why += " (Wine " + wine + " lacks it; Windows has it)";
  }
  return why;
}

}  // namespace testing_support
