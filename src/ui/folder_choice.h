// The folder choice of the main window: the picker, the default folder name rule and
// the shortened display of a long path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace launcher {

// True for a character of the Han script as Unicode 13.0's script table lists it.
bool isHanScript(char32_t c);

// The display form of a path: unchanged up to 47 bytes; otherwise the longest beginning
// whose cost is at most 46 (a Han character costs 4, any other 1) followed by "...".
std::string interceptRealPath(std::string_view path);

// The folder with the default folder name joined on, unless it already contains that
// name anywhere (exact letter case).
std::string withDefaultFolderName(const std::string& folder, const std::string& defaultFolderName,
                                  platform::PathStyle style = platform::nativePathStyle());

// Opens the folder picker ("Pick Folder For Download", role "PickFolderExample") in the
// parent of `initialFolder`. Returns the picked folder, or `currentFolder` when the user
// cancels; any other failure goes to standard error and ends the process with status 1.
std::string ShowFileDialog(const std::string& initialFolder, const std::string& currentFolder);

}  // namespace launcher
