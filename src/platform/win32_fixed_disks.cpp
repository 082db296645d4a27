// Windows: WMI query of Win32_LogicalDisk with DriveType=3 through COM.
#define _WIN32_DCOM
#include <wbemidl.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/fixed_disks.h"
#include "platform/win32_wide_text.h"

namespace platform {
namespace {

using win32text::errorText;
using win32text::narrow;

// HRESULTs go through the same text lookup as Win32 codes, so the cast only changes the sign type,
// not the bits.
std::string hresultText(const char* what, HRESULT hr) { return std::string(what) + ": " + errorText(static_cast<DWORD>(hr)); }

// uint64 properties arrive as decimal text (CIM_UINT64 in a BSTR).
std::uint64_t variantToU64(const VARIANT& v) {
  // A negative signed value becomes 0: cast directly, -1 would turn into 18446744073709551615
  // bytes. A null or otherwise typed property also gives 0.
  switch (v.vt) {
    case VT_BSTR: return v.bstrVal ? _wcstoui64(v.bstrVal, nullptr, 10) : 0;
    case VT_I4: return static_cast<std::uint64_t>(v.lVal < 0 ? 0 : v.lVal);
    case VT_UI4: return v.ulVal;
    case VT_I8: return static_cast<std::uint64_t>(v.llVal < 0 ? 0 : v.llVal);
    case VT_UI8: return v.ullVal;
    default: return 0;
  }
}

// DriveType arrives as a number and Name as a string; both end up as text here, and a null
// property becomes empty text.
std::string variantToText(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: return narrow(v.bstrVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI4: return std::to_string(v.ulVal);
    default: return {};
  }
}

// With `number` set, the result goes to `*value`, which must then not be null, and the returned
// text is empty. Otherwise `value` is untouched and may be null. When Get fails, `*value` keeps
// what the caller had in it.
std::string property(IWbemClassObject* row, const wchar_t* name, bool number, std::uint64_t* value) {
  VARIANT v;
  VariantInit(&v);
  std::string text;
  if (SUCCEEDED(row->Get(name, 0, &v, nullptr, nullptr))) {
    if (number) {
      *value = variantToU64(v);
    } else {
      text = variantToText(v);
    }
  }
  // Frees the string that Get allocated; by now the text or number has been copied out.
  VariantClear(&v);
  return text;
}

}  // namespace

// Failures up to the WMI connection go to connectError, those of the query or of reading its rows
// to queryError. Disks read before a failing row stay in the result, so a caller can see both
// disks and an error.
FixedDiskQuery queryFixedDisks() {
  FixedDiskQuery result;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Another apartment model on this thread is fine: COM is usable, just not ours to end.
  const bool uninit = SUCCEEDED(init);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) {
    result.connectError = hresultText("CoInitializeEx", init);
    return result;
  }
  // RPC_E_TOO_LATE: security was set up already by someone else in the process.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, EOAC_NONE, nullptr);

  // All three start as null and are filled in order, so after a failure the later ones stay null;
  // the row loop and the releases at the end rely on that.
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* rows = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator));
  if (FAILED(hr)) {
    result.connectError = hresultText("CoCreateInstance(WbemLocator)", hr);
  } else {
    // The COM calls here take BSTRs, which carry a length in front of the text, so a plain wide
    // literal would not do.
    BSTR ns = SysAllocString(L"ROOT\\CIMV2");
    hr = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(ns);
    if (FAILED(hr)) {
      result.connectError = hresultText("ConnectServer", hr);
    } else {
      // Calls through this proxy carry the caller's identity at impersonation level, which WMI
      // needs to run the query on the caller's behalf.
      CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
      BSTR language = SysAllocString(L"WQL");
      BSTR query =
          SysAllocString(L"SELECT Name, Size, FreeSpace, DriveType FROM Win32_LogicalDisk WHERE DriveType=3");
      // With WBEM_FLAG_RETURN_IMMEDIATELY the call comes back before the rows are ready, so a
      // query error may first show up in Next, which is why the loop below sets queryError too.
      hr = services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                               &rows);
      SysFreeString(language);
      SysFreeString(query);
      if (FAILED(hr)) result.queryError = hresultText("ExecQuery", hr);
    }
  }

  while (rows) {
    IWbemClassObject* row = nullptr;
    ULONG got = 0;
    hr = rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, &row, &got);
    if (FAILED(hr)) {
      result.queryError = hresultText("IEnumWbemClassObject::Next", hr);
      break;
    }
    // The end of the rows is a success code with no row returned, so FAILED does not catch it; the
    // count does.
    if (got == 0) break;
    FixedDisk disk;
    disk.name = property(row, L"Name", false, nullptr);
    property(row, L"Size", true, &disk.size);
    property(row, L"FreeSpace", true, &disk.freeSpace);
    disk.driveType = property(row, L"DriveType", false, nullptr);
    row->Release();
    result.disks.push_back(std::move(disk));
  }

  // The interfaces must be released before CoUninitialize, which may unload the code behind them.
  if (rows) rows->Release();
  if (services) services->Release();
  if (locator) locator->Release();
  if (uninit) CoUninitialize();
  return result;
}

const char* systemDiskName() { return "C:"; }

}  // namespace platform
