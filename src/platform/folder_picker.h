// The system's folder-picker dialog.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

// Opens a folder picker without owner window, titled `title`, starting in `startFolder`.
// `role` names the dialog's remembered state (last folder and the like) where the system keeps one.
// Returns the picked folder, nullopt when the user cancelled, or an error when the dialog failed.
Result<std::optional<std::string>> pickFolder(const std::string& title, const std::string& role,
                                              const std::string& startFolder);

}  // namespace platform
