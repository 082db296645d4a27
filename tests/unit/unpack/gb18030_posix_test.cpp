// The full GB18030 decoder of the Linux build (the Windows one may fall back to
// code page 936, which lacks the four-byte forms).
#include <gtest/gtest.h>

#include "platform/listing_text.h"

namespace platform {
namespace {

TEST(DecodeGb18030, FourByteFormsAndBrokenBytes) {
  EXPECT_EQ(decodeGb18030("\x95\x32\x82\x36"), "\xF0\xA0\x80\x80");  // U+20000
  EXPECT_EQ(decodeGb18030("a\xD6"), "a\xEF\xBF\xBD");                 // cut off after a lead byte
  EXPECT_EQ(decodeGb18030("\xFF" "b"), "\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace platform
