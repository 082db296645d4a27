// UTF-8 <-> UTF-16 and system error texts for the win32_*.cpp files.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32text {

// Measures first, then converts into a string of that exact size; empty text returns early because
// the API rejects a zero length.
inline std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// A negative length means that the text is null-terminated and gets measured here. With a given
// length exactly that many units are read, which is how errorText passes the system's buffer. A
// null pointer gives an empty string.
inline std::string narrow(const wchar_t* wide, int length = -1) {
  if (!wide) return {};
  if (length < 0) length = static_cast<int>(wcslen(wide));
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for an error code (GetLastError or HRESULT), without the line end.
inline std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? narrow(buffer, static_cast<int>(n)) : std::string();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Eight padded digits after "0x" make ten characters, which fit with the terminator.
  char hex[16];
  wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(code));
  // Code 5 gives "Access is denied. (0x00000005)" on an English system; a code without a text
  // gives "error " and the hex number.
  return text.empty() ? std::string("error ") + hex : text + " (" + hex + ")";
}

}  // namespace platform::win32text
