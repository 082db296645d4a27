// window_texts TITLE: prints the text of every visible control of the visible top-level window titled TITLE,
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

struct Search {
  std::wstring title;
  HWND found;
};

// The first visible top-level window with that title; trailing blanks do not count (an installer's
// pages add a blank subcaption to it).
BOOL CALLBACK findTitled(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t buffer[1024] = {};
  std::wstring title(buffer, static_cast<size_t>(GetWindowTextW(window, buffer, 1024)));
  while (!title.empty() && title.back() == L' ') title.pop_back();
  if (title != search->title) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_texts <window title>\n");
    return 2;
  }
  Search search{wide(argv[1]), nullptr};
  EnumWindows(findTitled, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return 1;
  EnumChildWindows(search.found, printText, 0);
  return 0;
}
