/*
 * Names the charset of 7-Zip listings and converts GB18030 bytes to UTF-8 with iconv, replacing
 * what cannot be decoded.
 */
#include <iconv.h>

#include <cerrno>

#include "platform/listing_text.h"

namespace platform {

const char* sevenZipListingCharset() { return "UTF-8"; }

std::string decodeGb18030(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  // Without a converter the bytes are returned unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char chunk[16384];
  while (inLeft > 0) {
    char* dst = chunk;
    size_t dstLeft = sizeof chunk;
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    out.append(chunk, sizeof chunk - dstLeft);
    if (rc != static_cast<size_t>(-1)) continue;
    // The chunk was full; its content is already in out and iconv has advanced in, so the next
    // round continues there.
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: mark it and go on after its first byte.
    out += kReplacement;
    ++in;
    --inLeft;
    // Puts the converter back into its initial state after the skipped byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace platform
