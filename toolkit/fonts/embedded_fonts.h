// Font files compiled into the toolkit (copied from their packages and checked at build time).
#pragma once

#include <cstdint>
#include <span>

namespace toolkit {

enum class EmbeddedFont { NotoSansRegular, NotoSansBoldItalic, DejaVuSansMono, PoppinsLight, PoppinsMedium };

std::span<const uint8_t> embeddedFontBytes(EmbeddedFont font);

}  // namespace toolkit
