// Any bytes as resources/launcherConfig.json: decoding either succeeds or names a fault,
// and what decodes encodes and decodes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/json_record.h"
#include "common/launcher_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = json::decode<launcher::launcherConfig>(text);
  if (!decoded.ok()) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  const std::string encoded = json::encode(decoded.value());
  auto again = json::decode<launcher::launcherConfig>(encoded);
  if (!again.ok() || json::encode(again.value()) != encoded) std::abort();
  return 0;
}
