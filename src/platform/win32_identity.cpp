/*
 * Reads two machine-wide registry strings, the machine GUID and the install language code, as
 * UTF-8. Both go through one reader that opens the key, copies the value into a fixed-size buffer
 * and cuts it at the first zero. A registry failure comes back as the system's message text.
 */
#include <windows.h>

#include <string>

#include "platform/identity.h"

namespace platform {
namespace {

std::string narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string errorText(LSTATUS code) {
  wchar_t* buffer = nullptr;
  // The system allocates the message buffer itself, hence the pointer passed in place of a buffer
  // and the LocalFree below.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  std::string text = (n > 0 && buffer) ? narrow(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // A code without a system message still gives a usable text, such as "error 2".
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Reads a string value of HKEY_LOCAL_MACHINE\<key> from the 64-bit view into `units` UTF-16
// units (terminating zero included); a longer value is an error.
Result<std::string> readString(const wchar_t* key, const wchar_t* name, DWORD units) {
  HKEY handle = nullptr;
  // Without KEY_WOW64_64KEY a 32-bit process could be redirected to its own view of the key and
  // miss the value.
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &handle);
  if (rc != ERROR_SUCCESS) return Error{errorText(rc)};
  std::wstring buffer(units, L'\0');
  DWORD type = 0;
  // The size is in bytes, both going in and coming back: 37 units are passed as 74.
  DWORD size = units * sizeof(wchar_t);
  rc = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return Error{errorText(rc)};
  size_t length = 0;
  // Registry strings may be stored without a terminating zero, so the scan also stops at the
  // number of units actually filled.
  const size_t filled = size / sizeof(wchar_t);
  while (length < filled && buffer[length] != L'\0') ++length;
  return narrow(buffer.data(), length);
}

}  // namespace

Result<std::string> readMachineGuid() {
  // 37 units hold the 36 characters of a GUID with its dashes, plus the terminating zero.
  return readString(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", 37);
}

Result<InstallLanguage> readInstallLanguage() {
  // Five units hold a four-digit code such as "0804" plus the terminating zero.
  auto code = readString(L"SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", L"InstallLanguage", 5);
  if (!code) return Error{code.error()};
  return InstallLanguage{code.value(), ""};
}

}  // namespace platform
