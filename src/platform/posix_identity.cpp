/*
 * Reads the machine id from a system file and the language from the locale variables.
 */
#include <cstdlib>
#include <fstream>

#include "platform/identity.h"

namespace platform {

Result<std::string> readMachineGuid() {
  std::ifstream file("/etc/machine-id");
  std::string id;
  if (!file || !std::getline(file, id)) return Error{"cannot read /etc/machine-id"};
  if (id.size() != 32) return id;  // the caller rejects a value of the wrong length
  // Groups the 32 characters as 8-4-4-4-12, the usual GUID form.
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
         id.substr(20);
}

Result<InstallLanguage> readInstallLanguage() {
  std::string locale;
  // The first non-empty variable wins, in the precedence POSIX gives them for messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty()) return Error{"no locale variable is set"};
  // "zh_CN.UTF-8" is cut to "zh_CN" here and becomes "zh-CN" below.
  locale = locale.substr(0, locale.find_first_of(".@"));
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return InstallLanguage{"", locale};
}

}  // namespace platform
