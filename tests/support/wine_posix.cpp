/*
 * Answers for platforms other than Windows: no Wine version, and every code page is missing.
 */
#include "support/wine.h"

namespace testing_support {

std::string wineVersion() { return {}; }

std::optional<std::string> missingCodePage(unsigned codePage) {
  return "Windows code page " + std::to_string(codePage) + " exists only on Windows";
}

}  // namespace testing_support
