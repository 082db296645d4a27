#include <windows.h>

#include <string>

#include "platform/listing_text.h"

namespace platform {
namespace {
constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;  // a subset of GB18030; Wine 8 lacks 54936
}  // namespace

const char* sevenZipListingCharset() { return "GB18030"; }

std::string decodeGb18030(std::string_view bytes) {
  if (bytes.empty()) return {};
  const UINT codePage = IsValidCodePage(kGb18030) ? kGb18030 : kGbk;
  std::string out;
  // Pieces below the int limit of the conversion calls, cut after a line end so no
  // character is split.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.size();
    if (end - start > (1u << 30)) {
      end = bytes.rfind('\n', start + (1u << 30));
      end = end == std::string_view::npos || end < start ? start + (1u << 30) : end + 1;
    }
    const char* data = bytes.data() + start;
    const int size = static_cast<int>(end - start);
    const int wideSize = MultiByteToWideChar(codePage, 0, data, size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideSize), L'\0');
    MultiByteToWideChar(codePage, 0, data, size, wide.data(), wideSize);
    const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(utf8Size));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, out.data() + at, utf8Size, nullptr, nullptr);
    start = end;
  }
  return out;
}

}  // namespace platform
