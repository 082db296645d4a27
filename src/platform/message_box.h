// Native message boxes, callable from any thread.
#pragma once

#include <string_view>

namespace platform {

enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

// Shows a box without owner window and waits for the answer. Text and caption
// are UTF-8. Without a display or a dialog tool the text goes to standard error
// and the answer is Ok for an OK box and Cancel for an OK/Cancel box.
BoxAnswer showMessageBox(std::string_view text, std::string_view caption, BoxButtons buttons);

}  // namespace platform
