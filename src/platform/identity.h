// The device's identity and install language as the system records them.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// The machine GUID: Windows' cryptography MachineGuid (64-bit registry view, at most 36
// characters); Linux: /etc/machine-id (32 hex digits) written as 8-4-4-4-12.
Result<std::string> readMachineGuid();

// Windows gives the four-digit install-language code; Linux gives a language tag from the
// locale variables (LC_ALL, LC_MESSAGES, LANG: "zh_CN.UTF-8" -> "zh-CN").
struct InstallLanguage {
  std::string code;  // Windows
  std::string tag;   // Linux
};
Result<InstallLanguage> readInstallLanguage();

}  // namespace platform
