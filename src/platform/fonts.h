// Where the system keeps its font files, and a font that can draw Chinese text.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The folders holding installed fonts, in search order (system first, then the user's own).
std::vector<std::string> fontFolders();

// Every font file (".ttf", ".ttc", ".otf", any letter case) below the font folders, each folder walked
// recursively in lexical order.
std::vector<std::string> listFontFiles();

// A font file that has glyphs for Chinese text, or "" when the system has none.
std::string findCjkFontFile();

}  // namespace platform
