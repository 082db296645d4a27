#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/temp_dir.h"
#include "unpack/rectify_files.h"

namespace launcher {
namespace {

// Bit by bit, IEEE polynomial: the reference the streamed digest must agree with.
std::uint32_t referenceCrc(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(GetCRC32Value, MatchesTheStandardCrcAcrossReadBlocks) {
  testing_support::TempDir dir;
  std::string large(3 * (1 << 20) + 12345, '\0');
  std::uint32_t seed = 7;
  for (auto& c : large) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  // Reads are sized from the file's length: whole blocks and one byte past a block end the
  // loop at other places than a short tail does.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"check", "123456789"},
               {"one", "a"},
               {"large", large},
               {"one block", large.substr(0, 1 << 20)},
               {"two blocks", large.substr(0, 2 << 20)},
               {"a block and a byte", large.substr(0, (1 << 20) + 1)},
               {"中文 name", "x y z"}};
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, c.content);
    EXPECT_EQ(getCRC32Value(reinterpret_cast<const char*>(path.u8string().c_str())), referenceCrc(c.content))
        << c.name;
  }
  EXPECT_EQ(referenceCrc("123456789"), 0xCBF43926u);
}

TEST(GetCRC32Value, UnreadableOrEmptyFileCountsAsEmpty) {
  testing_support::TempDir dir;
  EXPECT_EQ(getCRC32Value((dir.path() / "missing").string()), 0u);
  EXPECT_EQ(getCRC32Value(dir.write("empty", "").string()), 0u);
  EXPECT_EQ(getCRC32Value(dir.str()), 0u);  // a folder
}

}  // namespace
}  // namespace launcher
