// Windows folder picker: the common item dialog in folder mode. Its remembered state
// is kept under a client GUID derived from the role text, so each role remembers its own.
#include <windows.h>
#include <shobjidl.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/folder_picker.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

using win32::narrow;
using win32::widen;

// A stable GUID from the role: the first 16 bytes of the role's FNV-style hash stretched
// over the four GUID fields, with the version nibble set so it reads as a name-based GUID.
GUID guidFromRole(const std::string& role) {
  unsigned char bytes[16] = {};
  unsigned long long h1 = 1469598103934665603ull, h2 = 1099511628211ull;
  for (unsigned char c : role) {
    h1 = (h1 ^ c) * 1099511628211ull;
    h2 = (h2 ^ c) * 1469598103934665603ull + 0x9e3779b97f4a7c15ull;
  }
  std::memcpy(bytes, &h1, 8);
  std::memcpy(bytes + 8, &h2, 8);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x50);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  GUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  return guid;
}

std::string hresultText(const char* what, HRESULT hr) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s failed (0x%08lx)", what, static_cast<unsigned long>(hr));
  return buffer;
}

}  // namespace

Result<std::optional<std::string>> pickFolder(const std::string& title, const std::string& role,
                                              const std::string& startFolder) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool uninit = SUCCEEDED(init);

  IFileOpenDialog* dialog = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) {
    if (uninit) CoUninitialize();
    return Error{hresultText("creating the folder dialog", hr)};
  }

  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  dialog->SetClientGuid(guidFromRole(role));
  dialog->SetTitle(widen(title).c_str());
  if (!startFolder.empty()) {
    IShellItem* folder = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(widen(startFolder).c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }

  Result<std::optional<std::string>> result = std::optional<std::string>();
  hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    result = std::optional<std::string>();
  } else if (FAILED(hr)) {
    result = Error{hresultText("showing the folder dialog", hr)};
  } else {
    IShellItem* item = nullptr;
    hr = dialog->GetResult(&item);
    PWSTR path = nullptr;
    if (SUCCEEDED(hr)) hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (SUCCEEDED(hr)) {
      result = std::optional<std::string>(narrow(path));
      CoTaskMemFree(path);
    } else {
      result = Error{hresultText("reading the picked folder", hr)};
    }
    if (item) item->Release();
  }
  dialog->Release();
  if (uninit) CoUninitialize();
  return result;
}

}  // namespace platform
