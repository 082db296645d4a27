// The launcher's two looks: the R58 theme (domestic editor) and the Quelt theme (every
// other look), built once into one slot that the first getter fills.
#pragma once

#include <memory>
#include <string>

#include "toolkit/theme/theme.h"

namespace launcher {

// The launcher's theme: three tables, fixed once built.
class configurableTheme : public toolkit::TableTheme {};

std::shared_ptr<const configurableTheme> R58ThemeGetter();
std::shared_ptr<const configurableTheme> QueltThemeGetter();

// The first installed font file whose path contains "simhei.ttf" (exact letter case), or "".
std::string FindChineseTTF();

// Empties the theme slot (tests).
void resetThemeSlot();

}  // namespace launcher
