// The MessageBoxW call behind showMessageBox, replaceable so that tests can see the
// UTF-16 texts and flags without a box on screen (Windows builds only).
#pragma once

#include <windows.h>

namespace platform::win32 {

using MessageBoxFunction = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);

// Defaults to ::MessageBoxW; returns the previous function.
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

}  // namespace platform::win32
