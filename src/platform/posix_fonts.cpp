/*
 * Finds fonts in two independent ways. One walks the system font folders and the user's own; the
 * other asks fontconfig which installed fonts cover Simplified Chinese and picks a single file. An
 * empty string stands for no match or a fontconfig that would not start.
 */
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

#include "platform/font_walk.h"
#include "platform/fonts.h"

namespace platform {

std::vector<std::string> fontFolders() {
  std::vector<std::string> folders{"/usr/share/fonts", "/usr/local/share/fonts"};
  // With HOME unset or empty, only the two system folders are searched.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.local/share/fonts");
    folders.push_back(std::string(home) + "/.fonts");
  }
  return folders;
}

std::vector<std::string> listFontFiles() {
  std::vector<std::string> files;
  for (const auto& folder : fontFolders()) detail::appendFontFiles(folder, files);
  return files;
}

std::string findCjkFontFile() {
  // fontconfig is not thread-safe during initialisation.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (!FcInit()) return "";
  FcPattern* pattern = FcPatternCreate();
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddLangSet(pattern, FC_LANG, langs);
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, nullptr);
  // The null configuration means fontconfig's current one; each result carries only its file path.
  FcFontSet* found = FcFontList(nullptr, pattern, fields);
  std::string best;
  if (found != nullptr) {
    // The listing comes in no fixed order; the lexically first file keeps the choice stable.
    for (int i = 0; i < found->nfont; ++i) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        // The string belongs to the pattern, so it is copied before the font set is destroyed.
        std::string path(reinterpret_cast<const char*>(file));
        if (best.empty() || path < best) best = path;
      }
    }
    FcFontSetDestroy(found);
  }
  FcObjectSetDestroy(fields);
  FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  return best;
}

}  // namespace platform
