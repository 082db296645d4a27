// The Windows code pages the 7-Zip listing decoder relies on, and the skip for the one Wine lacks.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/wine.h"

namespace {

std::wstring decode(UINT codePage, const std::string& bytes) {
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return L"<error " + std::to_wstring(GetLastError()) + L">";
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

// The fallback: two-byte GBK, which GB18030 contains unchanged ("中文.pak").
TEST(Win32CodePages, Gbk936DecodesTwoByteChinese) {
  ASSERT_FALSE(testing_support::missingCodePage(936).has_value());
  EXPECT_EQ(decode(936, "\xD6\xD0\xCE\xC4.pak"), L"\u4E2D\u6587.pak");
}

// Four-byte sequences exist only in GB18030; Wine 8 has no code page 54936, so this skips there.
TEST(Win32CodePages, Gb18030DecodesFourByteSequences) {
  if (auto why = testing_support::missingCodePage(54936)) GTEST_SKIP() << *why;
  EXPECT_EQ(decode(54936, "\x81\x30\x81\x30"), L"\u0080");
  EXPECT_EQ(decode(54936, "\x95\x32\x82\x36"), L"\xD840\xDC00");  // U+20000, outside the BMP
  EXPECT_EQ(decode(54936, "\xD6\xD0\xCE\xC4"), L"\u4E2D\u6587");
}

}  // namespace
