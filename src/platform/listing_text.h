// The charset of the archiver's listings on this platform, and the GB18030 decoder.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "GB18030" on Windows (the archiver writes the system's Chinese code page into a
// pipe); "UTF-8" elsewhere, where it writes UTF-8 whatever the locale.
const char* sevenZipListingCharset();

// GB18030 bytes as UTF-8; bytes that do not decode become U+FFFD.
std::string decodeGb18030(std::string_view bytes);

}  // namespace platform
