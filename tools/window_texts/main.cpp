// window_texts TITLE: prints the text of every visible control of the top-level window titled TITLE,
// one a line, in UTF-8; status 1 when there is no such window. The flows under Wine read an installer
// page's words with it, which a screenshot cannot show them.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

BOOL CALLBACK printText(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  // WM_GETTEXT, not GetWindowText: the control belongs to another process, whose own text it is.
  wchar_t buffer[4096] = {};
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                          &length) &&
      length > 0) {
    std::printf("%s\n", utf8(std::wstring(buffer, length)).c_str());
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_texts <window title>\n");
    return 2;
  }
  HWND window = FindWindowW(nullptr, wide(argv[1]).c_str());
  if (window == nullptr) return 1;
  EnumChildWindows(window, printText, 0);
  return 0;
}
