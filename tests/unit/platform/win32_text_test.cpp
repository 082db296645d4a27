/*
 * Checks the UTF-8 and UTF-16 conversions in both directions, their handling of odd input, and the
 * text made for a system error code.
 */
#include <gtest/gtest.h>

#include "platform/win32_text.h"

namespace {

using platform::win32::narrow;
using platform::win32::widen;

TEST(Win32Text, Utf8AndUtf16RoundTrip) {
  struct Case {
    const char* utf8;
    const wchar_t* utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"Launcher", L"Launcher"},
      {"\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4\xE4\xB8\x8D\xE8\xB6\xB3", L"\u78C1\u76D8\u7A7A\u95F4\u4E0D\u8DB3"},
      {"C:\\\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8\\a b", L"C:\\\u7F16\u8F91\u5668\\a b"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widen(c.utf8), std::wstring(c.utf16)) << c.utf8;
    EXPECT_EQ(narrow(c.utf16), std::string(c.utf8)) << c.utf8;
  }
}

TEST(Win32Text, EmbeddedNulIsKept) {
  // The explicit length 3 matters: built from the bare literal, the view would stop at the NUL.
  EXPECT_EQ(widen(std::string_view("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(Win32Text, InvalidUtf8BecomesReplacementCharacter) {
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(widen("a\xFF" "b"), L"a\uFFFD" L"b");
}

TEST(Win32Text, ErrorTextCarriesTheCode) {
  const std::string text = platform::win32::errorText(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.find("(2)"), std::string::npos) << text;
  // "(2)" alone is three characters, so this asks for some message besides the code.
  EXPECT_GT(text.size(), 4u) << text;
}

}  // namespace
