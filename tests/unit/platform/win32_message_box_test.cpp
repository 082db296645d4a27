/*
 * Checks what showMessageBox hands to the Win32 box function and how it maps the returned button
 * id, without opening a dialog. The fixture installs recordBox before each test and puts the
 * earlier function back afterwards. Recorded arguments collect in the shared vector calls, and
 * nextAnswer decides which id the code under test receives, so a test sets nextAnswer first, calls
 * showMessageBox, then reads calls.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/win32_message_box.h"

namespace {

struct BoxCall {
  std::wstring text;
  std::wstring caption;
  UINT flags;
};

std::vector<BoxCall> calls;
// SetUp clears calls but not this, so the value survives from test to test; set it before each
// showMessageBox call.
int nextAnswer = IDOK;

int recordBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  EXPECT_EQ(owner, nullptr);
  calls.push_back({text, caption, flags});
  return nextAnswer;
}

class Win32MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    previous_ = platform::win32::setMessageBoxFunction(&recordBox);
  }
  void TearDown() override { platform::win32::setMessageBoxFunction(previous_); }

 private:
  platform::win32::MessageBoxFunction previous_ = nullptr;
};

TEST_F(Win32MessageBox, PassesTextAndCaptionAsUtf16) {
  nextAnswer = IDOK;
  // "磁盘空间不足" / "提示", and a character outside the BMP.
  platform::showMessageBox("\xE7\xA3\x81\xE7\x9B\x98\xE7\xA9\xBA\xE9\x97\xB4\xE4\xB8\x8D\xE8\xB6\xB3 \xF0\x9F\x98\x80",
                           "\xE6\x8F\x90\xE7\xA4\xBA", platform::BoxButtons::Ok);
  ASSERT_EQ(calls.size(), 1u);
  // U+1F600 lies 0xF600 above 0x10000, which splits into the surrogates D83D and DE00.
  EXPECT_EQ(calls[0].text, L"\u78C1\u76D8\u7A7A\u95F4\u4E0D\u8DB3 \xD83D\xDE00");
  EXPECT_EQ(calls[0].caption, L"\u63D0\u793A");
}

TEST_F(Win32MessageBox, ButtonsAndAnswers) {
  struct Case {
    platform::BoxButtons buttons;
    int answer;  // what MessageBoxW returns; 0 when no box could be shown
    UINT buttonFlags;
    platform::BoxAnswer expected;
  };
  const Case cases[] = {
      {platform::BoxButtons::Ok, IDOK, MB_OK, platform::BoxAnswer::Ok},
      {platform::BoxButtons::OkCancel, IDOK, MB_OKCANCEL, platform::BoxAnswer::Ok},
      {platform::BoxButtons::OkCancel, IDCANCEL, MB_OKCANCEL, platform::BoxAnswer::Cancel},
      // No box: the default answer, so that a retry question cannot loop.
      {platform::BoxButtons::Ok, 0, MB_OK, platform::BoxAnswer::Ok},
      {platform::BoxButtons::OkCancel, 0, MB_OKCANCEL, platform::BoxAnswer::Cancel},
  };
  for (const auto& c : cases) {
    calls.clear();
    nextAnswer = c.answer;
    const auto answer = platform::showMessageBox("text", "caption", c.buttons);
    EXPECT_EQ(answer, c.expected) << "answer " << c.answer;
    ASSERT_EQ(calls.size(), 1u);
    // MB_TYPEMASK keeps only the button bits, so icon or modality flags do not affect this
    // comparison.
    EXPECT_EQ(calls[0].flags & MB_TYPEMASK, c.buttonFlags) << "answer " << c.answer;
    EXPECT_EQ(calls[0].text, L"text");
    EXPECT_EQ(calls[0].caption, L"caption");
  }
}

}  // namespace
