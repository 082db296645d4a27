/*
 * Turns what the platform reports into the device id, language tag and time zone text of the
 * tracking records. Each Get function takes a reading and passes it to a rule function that works
 * from its arguments alone. For the id and the language, a failure comes back as error text beside
 * a fallback value.
 */
#include "tracking/device_identity.h"

#include <fmt/format.h>

#include <cstdlib>

#include "log/log.h"
#include "platform/clock.h"

namespace launcher {
namespace {

constexpr const char* kUndefine = "undefine";

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls last: 1 March has doy 0 and 29 February
  // has 365. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, and the result is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

const std::map<std::string, std::string>& languageTags() {
  static const std::map<std::string, std::string> tags = {
      {"0409", "en-US"}, {"0004", "zh-Hans"}, {"0404", "zh-TW"},  {"0C04", "zh-HK"},  {"1004", "zh-SG"},
      {"1404", "zh-MO"}, {"7804", "zh"},      {"0804", "zh-CN"},  {"7C04", "zh-Hant"}, {"4809", "en-SG"},
      {"4409", "en-MY"}, {"4009", "en-IN"},   {"3409", "en-PH"},  {"3009", "en-ZW"},  {"2C09", "en-BZ"},
      {"2409", "en-029"}, {"2009", "en-JM"},  {"1C09", "en-ZA"},  {"1809", "en-IE"},  {"1409", "en-NZ"},
      {"1009", "en-CA"}, {"0C09", "en-AU"},   {"0809", "en-GB"},
  };
  return tags;
}

GuidResult machineGuidFrom(const platform::Result<std::string>& raw) {
  if (!raw) return {"", raw.error()};
  const std::string& text = raw.value();
  // Only the length is checked: 36 is 32 hex digits plus four hyphens.
  if (text.size() != 36) return {"", fmt::format("HostID incorrect: \"{}\"\n", text)};
  LOG_INFO("hostId: {}", text);
  return {text, ""};
}

LanguageResult languageFrom(const platform::Result<platform::InstallLanguage>& raw) {
  if (!raw) return {kUndefine, raw.error()};
  const platform::InstallLanguage& language = raw.value();
  // A tag wins over a code when both are given. An unknown tag, or neither value, yields
  // "undefine" without an error.
  if (!language.tag.empty() || language.code.empty()) {
    // The locale's tag counts only when the Windows table knows it too.
    for (const auto& [code, tag] : languageTags()) {
      if (tag == language.tag) return {tag, ""};
    }
    return {kUndefine, ""};
  }
  if (language.code.size() != 4) return {kUndefine, fmt::format("InstallLanguage incorrect: {}\n", language.code)};
  const auto it = languageTags().find(language.code);
  return {it == languageTags().end() ? kUndefine : it->second, ""};
}

long utcOffsetSeconds(std::time_t t) {
  const std::tm local = platform::localCalendarTime(t);
  // Reads the local clock as if it were UTC; the surplus over t is the offset. Local 08:00 at t =
  // 0 gives 28800.
  const long long asUtc = daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                        static_cast<unsigned>(local.tm_mday)) *
                              86400 +
                          local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return static_cast<long>(asUtc - static_cast<long long>(t));
}

std::string timeZoneText(long offsetSeconds) {
  // The sign is taken before dividing, since -1800 has zero whole hours: it must read GMT-00:30.
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const long magnitude = std::labs(offsetSeconds);
  return fmt::format("GMT{}{:02}:{:02}", sign, magnitude / 3600, magnitude % 3600 / 60);
}

GuidResult GetMachineGuid() { return machineGuidFrom(platform::readMachineGuid()); }

LanguageResult GetLocalLanguage() { return languageFrom(platform::readInstallLanguage()); }

std::string GetLocalTimeZone() { return timeZoneText(utcOffsetSeconds(std::time(nullptr))); }

}  // namespace launcher
