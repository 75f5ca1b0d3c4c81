#include <gtest/gtest.h>

#include "engine/PathText.h"

namespace {

TEST(PathText, Utf8RoundTrip) {
  for (const char* s : {"", "plain", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80 smile", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
    EXPECT_EQ(pathtext::ToUtf8(pathtext::FromUtf8(s)), s);
  }
}

TEST(PathText, Utf16LengthAndSlices) {
  const Path s = pathtext::FromUtf8("a\xC3\xA9\xF0\x9F\x98\x80z");  // a, é, one emoji (2 units), z
  EXPECT_EQ(pathtext::Utf16Length(s), 5u);
  Path out;
  ASSERT_TRUE(pathtext::Utf16Slice(s, 1, 1, out));
  EXPECT_EQ(pathtext::ToUtf8(out), "\xC3\xA9");
  ASSERT_TRUE(pathtext::Utf16Slice(s, 2, 2, out));
  EXPECT_EQ(pathtext::ToUtf8(out), "\xF0\x9F\x98\x80");
  EXPECT_FALSE(pathtext::Utf16Slice(s, 2, 1, out));  // would end inside the pair
  EXPECT_FALSE(pathtext::Utf16Slice(s, 3, 2, out));  // would start inside it
  EXPECT_FALSE(pathtext::Utf16Slice(s, 4, 2, out));  // past the end
}

}  // namespace
