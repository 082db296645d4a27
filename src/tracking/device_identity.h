// The device's identity and locale as the tracking records and the A/B requests carry them.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "platform/identity.h"
#include "platform/result.h"

namespace launcher {

// Install-language code (four upper-case hex digits) -> language tag.
const std::map<std::string, std::string>& languageTags();

struct GuidResult {
  std::string guid;   // empty on error
  std::string error;  // empty on success
};
struct LanguageResult {
  std::string tag;  // "undefine" when no tag can be given
  std::string error;
};

GuidResult GetMachineGuid();
LanguageResult GetLocalLanguage();
// "GMT+08:00" for the offset in force now.
std::string GetLocalTimeZone();

// The rules above applied to what the platform read (tests feed these directly).
GuidResult machineGuidFrom(const platform::Result<std::string>& raw);
LanguageResult languageFrom(const platform::Result<platform::InstallLanguage>& raw);
std::string timeZoneText(long offsetSeconds);
// Offset of local time from UTC at `t`, daylight saving included.
long utcOffsetSeconds(std::time_t t);

}  // namespace launcher
