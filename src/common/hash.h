// Digests through libgcrypt, one API on every platform.
#pragma once

#include <string>
#include <string_view>

namespace hash {

// 32 lower-case hexadecimal digits of the MD5 digest of `bytes`.
std::string md5Hex(std::string_view bytes);

// 40 lower-case hexadecimal digits of the SHA-1 digest of `bytes`.
std::string sha1Hex(std::string_view bytes);

// 64 lower-case hexadecimal digits of the SHA-256 digest of `bytes`.
std::string sha256Hex(std::string_view bytes);

// Lower-case hexadecimal text of raw digest bytes.
std::string toHex(const unsigned char* bytes, size_t size);

// Initialises libgcrypt once; every digest helper calls it.
void ensureGcrypt();

}  // namespace hash
