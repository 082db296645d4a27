// Shared pieces of the download tests: file contents, digests, quick retry pauses,
// and the notice presenter that prints instead of showing a box.
#pragma once

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/hash.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "download/download_values.h"

namespace testing_support {

inline std::string randomContent(std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = random();
    std::memcpy(&out[i], &v, 8);
  }
  for (std::size_t i = size - size % 8; i < size; ++i) out[i] = static_cast<char>(random());
  return out;
}

inline std::string sha1Hex(const std::string& bytes) {
  hash::ensureGcrypt();
  unsigned char digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  return hash::toHex(digest, sizeof digest);
}

// Retries after 10 ms instead of half a second, so fault tests stay quick.
inline void useQuickRetries() {
  launcher::downloadSettings().firstRetryPause = std::chrono::milliseconds(10);
  launcher::downloadSettings().longestRetryPause = std::chrono::milliseconds(40);
}

// Notices print "notice: <text>" on standard error and are dismissed at once (English texts).
inline void printNotices() {
  launcher::launcherValues().editionKey = "Overseas_Editor_Win64";
  launcher::noticeSettings().present = [](std::string_view text, std::string_view, platform::BoxButtons) {
    std::fprintf(stderr, "notice: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return platform::BoxAnswer::Ok;
  };
}

}  // namespace testing_support
