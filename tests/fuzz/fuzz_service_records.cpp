// Every service reply and configuration record decoded from arbitrary bytes
// must either decode or fail with a text, and what decodes must encode again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_record.h"
#include "services/env_values.h"
#include "services/qv_get_version.h"
#include "services/resource_records.h"

namespace {

template <typename T>
void roundTrip(std::string_view text) {
  T value{};
  if (json::decodeInto(text, value)) (void)json::encode(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<launcher::VersionMessage>(text);
  roundTrip<launcher::ResourcesMessage>(text);
  roundTrip<launcher::QvResp>(text);
  roundTrip<launcher::config>(text);
  roundTrip<launcher::QVJoinGroupPostBody>(text);
  return 0;
}
