#include "platform/win32_message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "platform/win32_text.h"

namespace platform {
namespace win32 {
namespace {
std::atomic<MessageBoxFunction> messageBoxFunction{&::MessageBoxW};
}  // namespace

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function) {
  return messageBoxFunction.exchange(function ? function : &::MessageBoxW);
}
}  // namespace win32

BoxAnswer showMessageBox(std::string_view text, std::string_view caption, BoxButtons buttons) {
  const bool okCancel = buttons == BoxButtons::OkCancel;
  // No owner window: the box is task-modal so it blocks nothing else and stays in front.
  const UINT flags = (okCancel ? MB_OKCANCEL : MB_OK) | MB_TASKMODAL | MB_SETFOREGROUND;
  const int answer = win32::messageBoxFunction.load()(nullptr, win32::widen(text).c_str(),
                                                      win32::widen(caption).c_str(), flags);
  if (answer == 0) {
    // No box could be shown (no desktop): same fallback as without a display on Linux.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return okCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
  }
  if (!okCancel) return BoxAnswer::Ok;
  return answer == IDOK ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

}  // namespace platform
