#include <gtest/gtest.h>

#include "common/hash.h"

namespace {

TEST(Md5Hex, KnownDigests) {
  EXPECT_EQ(hash::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hash::md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  // UTF-8 bytes are hashed as they are.
  EXPECT_EQ(hash::md5Hex("编辑器"), hash::md5Hex(std::string("\xe7\xbc\x96\xe8\xbe\x91\xe5\x99\xa8")));
}

}  // namespace
