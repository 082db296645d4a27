/*
 * Builds font files into the program and hands them out as byte ranges. Each macro use emits a
 * file between a start and an end symbol, and embeddedFontBytes pairs those symbols into a span.
 * Nothing is copied or freed: the bytes are static data, so a span stays valid for the whole run.
 */
#include "toolkit/fonts/embedded_fonts.h"

#include "embedded_fonts_config.h"

// The files are assembled in byte for byte; TOOLKIT_FONT_DIR and TOOLKIT_RODATA_SECTION come from the build.
// PE assemblers have no .pushsection, so each block switches back to .text, where the compiler expects to be.
#define TOOLKIT_INCBIN(sym, file)                                                       \
  __asm__(".section " TOOLKIT_RODATA_SECTION "\n"                                   \
          ".global " #sym "_start\n"                                                    \
          ".balign 16\n" #sym "_start:\n"                                               \
          ".incbin \"" TOOLKIT_FONT_DIR "/" file "\"\n"                                 \
          ".global " #sym "_end\n" #sym "_end:\n"                                       \
          ".byte 0\n"                                                                   \
          ".text\n");                                                             \
  extern "C" const uint8_t sym##_start[];                                               \
  extern "C" const uint8_t sym##_end[];

// The first argument becomes a global symbol prefix, so it must be unique across the program; the
// second must be a string literal, as it is joined into the assembler text. The end label sits
// before the extra zero byte, which therefore stays out of the span.
TOOLKIT_INCBIN(toolkit_font_noto_regular, "NotoSans-Regular.ttf")
TOOLKIT_INCBIN(toolkit_font_noto_bold_italic, "NotoSans-BoldItalic.ttf")
TOOLKIT_INCBIN(toolkit_font_dejavu_mono, "DejaVuSansMono.ttf")
TOOLKIT_INCBIN(toolkit_font_poppins_light, "Poppins_300Light.ttf")
TOOLKIT_INCBIN(toolkit_font_poppins_medium, "Poppins_500Medium.ttf")

namespace toolkit {

// A new font needs an enumerator, a macro line and a case here.
std::span<const uint8_t> embeddedFontBytes(EmbeddedFont font) {
  switch (font) {
    case EmbeddedFont::NotoSansRegular:
      return {toolkit_font_noto_regular_start, toolkit_font_noto_regular_end};
    case EmbeddedFont::NotoSansBoldItalic:
      return {toolkit_font_noto_bold_italic_start, toolkit_font_noto_bold_italic_end};
    case EmbeddedFont::DejaVuSansMono:
      return {toolkit_font_dejavu_mono_start, toolkit_font_dejavu_mono_end};
    case EmbeddedFont::PoppinsLight:
      return {toolkit_font_poppins_light_start, toolkit_font_poppins_light_end};
    case EmbeddedFont::PoppinsMedium:
      return {toolkit_font_poppins_medium_start, toolkit_font_poppins_medium_end};
  }
  // Reached only by a value outside the enumerators; the caller gets an empty span.
  return {};
}

}  // namespace toolkit
