/*
 * Hashes a whole in-memory buffer with one libgcrypt call and returns the digest as hex text. Each
 * digest function runs the one-time library set-up first, then passes its fixed-size array through
 * toHex.
 */
#include "common/hash.h"

#include <gcrypt.h>

#include <mutex>

namespace hash {

void ensureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libgcrypt wants the version check before its other calls and INITIALIZATION_FINISHED last,
    // so keep this order.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

std::string toHex(const unsigned char* bytes, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first: byte 0x3a gives '3', then 'a'.
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

std::string md5Hex(std::string_view bytes) {
  ensureGcrypt();
  unsigned char digest[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, bytes.data(), bytes.size());
  return toHex(digest, sizeof digest);
}

std::string sha1Hex(std::string_view bytes) {
  ensureGcrypt();
  unsigned char digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  return toHex(digest, sizeof digest);
}

std::string sha256Hex(std::string_view bytes) {
  ensureGcrypt();
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
  return toHex(digest, sizeof digest);
}

}  // namespace hash
