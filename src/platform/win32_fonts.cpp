/*
 * Lists the font files of the machine-wide and the per-user font folders and picks a Chinese font
 * from them. The folders are worked out first, each is then walked into one list, and the search
 * runs over that list. Nothing is cached, so each search walks the folders again.
 */
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "platform/font_walk.h"
#include "platform/fonts.h"

namespace platform {

namespace {

std::string toUtf8(const wchar_t* wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The length counts the terminating zero: 1 means empty text and 0 a failed conversion.
  if (length <= 1) return "";
  std::string out(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<std::string> fontFolders() {
  std::vector<std::string> folders;
  wchar_t windowsDir[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryW(windowsDir, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders.push_back(toUtf8(windowsDir) + "\\Fonts");
  PWSTR localAppData = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData))) {
    folders.push_back(toUtf8(localAppData) + "\\Microsoft\\Windows\\Fonts");
  }
  // Runs after a failure too; CoTaskMemFree accepts null.
  CoTaskMemFree(localAppData);
  return folders;
}

std::vector<std::string> listFontFiles() {
  std::vector<std::string> files;
  for (const auto& folder : fontFolders()) detail::appendFontFiles(folder, files);
  return files;
}

std::string findCjkFontFile() {
  // Fonts that every Chinese-capable Windows installation ships, best first.
  static const char* const kKnown[] = {"msyh.ttc", "simhei.ttf", "simsun.ttc", "msjh.ttc"};
  auto files = listFontFiles();
  // The names form the outer loop, so preference beats folder order: msyh.ttc in the last folder
  // wins over simsun.ttc in the first.
  for (const char* name : kKnown) {
    for (const auto& file : files) {
      auto slash = file.find_last_of("\\/");
      std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
      if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, base.c_str(), -1, name, -1) == CSTR_EQUAL) {
        return file;
      }
    }
  }
  return "";
}

}  // namespace platform
