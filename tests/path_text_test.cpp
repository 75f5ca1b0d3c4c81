#include <gtest/gtest.h>

#include "engine/fs/PathText.h"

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

// A start cut to fit keeps every character whole: a cut that would fall
// inside one ("a" + it + "b", cut 1 + k units in) stops before it.
TEST(PathText, WholeCharsPrefixStopsBeforeACharacterItWouldSplit) {
  const Path a = pathtext::FromUtf8("a");
  for (const char* c : {"z", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {  // 1 to 4 UTF-8 bytes
    SCOPED_TRACE(c);
    const Path ch = pathtext::FromUtf8(c), s = a + ch + pathtext::FromUtf8("b");
    EXPECT_EQ(pathtext::WholeCharsPrefix(s, 1), a);
    for (std::size_t k = 1; k < ch.size(); ++k) EXPECT_EQ(pathtext::WholeCharsPrefix(s, 1 + k), a) << k;
    EXPECT_EQ(pathtext::WholeCharsPrefix(s, 1 + ch.size()), a + ch);
    EXPECT_EQ(pathtext::WholeCharsPrefix(s, s.size()), s);
    EXPECT_EQ(pathtext::WholeCharsPrefix(s, s.size() + 5), s);
    EXPECT_EQ(pathtext::WholeCharsPrefix(s, 0), Path());
  }
#ifndef _WIN32
  // Bytes that are not UTF-8 count alone: a stray continuation byte, a
  // sequence cut short or broken.
  const struct {
    const char* s;
    std::size_t most;
    const char* expected;
  } invalid[] = {
      {"a\x80\x80\x80" "b", 3, "a\x80\x80"},
      {"a\xE6\x97" "b", 2, "a\xE6"},
      {"a\xC3" "b", 2, "a\xC3"},
      {"\xFF\xF0\x9F\x98\x80", 3, "\xFF"},
  };
  for (const auto& c : invalid) EXPECT_EQ(pathtext::WholeCharsPrefix(c.s, c.most), c.expected) << c.s;
#endif
}


// What a journal's paths are checked by: absolute, and split where the
// platform separates.
TEST(PathText, AbsolutePathsAndSeparators) {
  const struct {
    const char* path;
    bool posix, windows;
  } cases[] = {
      {"/home/a/x.jpg", true, false},  // Windows: relative to the current drive
      {"//server/share", true, true},
      {"C:\\Photos", false, true},
      {"C:/Photos", false, true},
      {"C:Photos", false, false},
      {"\\\\server\\share", false, true},
      {"Photos/x.jpg", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    const bool want = c.windows;
#else
    const bool want = c.posix;
#endif
    EXPECT_EQ(pathtext::IsAbsolute(pathtext::FromUtf8(c.path)), want) << c.path;
  }
  EXPECT_TRUE(pathtext::IsSeparator(PathChar('/')));
#ifdef _WIN32
  EXPECT_TRUE(pathtext::IsSeparator(PathChar('\\')));
  EXPECT_FALSE(pathtext::NameMayHold('>'));
  EXPECT_FALSE(pathtext::NameMayHold('\\'));
#else
  EXPECT_FALSE(pathtext::IsSeparator(PathChar('\\')));
  EXPECT_TRUE(pathtext::NameMayHold('>'));
  EXPECT_TRUE(pathtext::NameMayHold('\\'));
#endif
  EXPECT_FALSE(pathtext::NameMayHold('/'));
}

}  // namespace
