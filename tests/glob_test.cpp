// --exclude's patterns: what they match, what they refuse, and that no
// pattern makes matching take more than its share of time.
#include "engine/rules/Glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

glob::Pattern Parsed(const std::string& text) {
  std::string why;
  auto p = glob::Pattern::Parse(text, why);
  if (!p) ADD_FAILURE() << text << ": " << why;
  return p ? *p : *glob::Pattern::Parse("x", why);
}

TEST(Glob, MatchesPathsBelowTheInput) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      // A bare name is looked for at any depth.
      {"*.tmp.jpg", "a.tmp.jpg", true},
      {"*.tmp.jpg", "DCIM/x/a.tmp.jpg", true},
      {"*.tmp.jpg", "a.tmp.jpg.bak", false},
      {"*.tmp.jpg", "x.tmp.jpg/a.jpg", false},  // a folder so named holds other names
      {"*.jpg", "a.JPG", false},                // letter case counts
      {"*", ".hidden.jpg", true},               // dots are characters like any other
      {"Thumbs.db", "a/b/Thumbs.db", true},
      // A "/" inside anchors the pattern at INPUT; "*" stays within a name.
      {"DCIM/*", "DCIM/a.jpg", true},
      {"DCIM/*", "DCIM/s/a.jpg", false},
      {"DCIM/*", "x/DCIM/a.jpg", false},
      {"*/*/*.jpg", "a/b/c.jpg", true},
      {"*/*/*.jpg", "a/c.jpg", false},
      {"/a.jpg", "a.jpg", true},
      {"/a.jpg", "s/a.jpg", false},
      // "**" for any number of folders, none included; at the end, at least one
      // name.
      {"**/Thumbs/**", "Thumbs/a.jpg", true},
      {"**/Thumbs/**", "x/y/Thumbs/a.jpg", true},
      {"**/Thumbs/**", "x/Thumbs/deep/a.jpg", true},
      {"**/Thumbs/**", "x/Thumbs", false},
      {"**/Thumbs/**", "x/MyThumbs/a.jpg", false},
      {"a/**/b.jpg", "a/b.jpg", true},
      {"a/**/b.jpg", "a/x/y/b.jpg", true},
      {"a/**/b.jpg", "a/x/y/c.jpg", false},
      {"a/**/b.jpg", "z/a/b.jpg", false},
      {"a/**/**/b.jpg", "a/b.jpg", true},
      {"**", "any/thing.jpg", true},
      {"**/*.jpg", "a.jpg", true},
      {"**/x/*/y/**", "x/1/z/x/2/y/f.jpg", true},  // the first "x" fails, a later one holds
      {"a**b.jpg", "axyb.jpg", true},              // "**" within a name is "*"
      {"a**b.jpg", "a/b.jpg", false},
      // A trailing "/" takes everything below such a folder, at any depth.
      {"Thumbs/", "Thumbs/a.jpg", true},
      {"Thumbs/", "x/Thumbs/y/a.jpg", true},
      {"Thumbs/", "Thumbs", false},
      {"/Thumbs/", "x/Thumbs/a.jpg", false},
      // "?" and sets take one character, however many bytes it takes.
      {"IMG_????.jpg", "IMG_0001.jpg", true},
      {"IMG_????.jpg", "IMG_001.jpg", false},
      {"?.jpg", "\xc3\xa9.jpg", true},
      {"??.jpg", "\xc3\xa9.jpg", false},
      {"[abc].jpg", "b.jpg", true},
      {"[!abc].jpg", "b.jpg", false},
      {"[a-c].jpg", "d.jpg", false},
      {"[^a-c].jpg", "d.jpg", true},
      {"[]].jpg", "].jpg", true},
      {"[a-].jpg", "-.jpg", true},
      {"[\xc3\xa0-\xc3\xbf].jpg", "\xc3\xa9.jpg", true},
      {"*[0-9].jpg", "IMG_7.jpg", true},
      {"*[0-9].jpg", "IMG_x.jpg", false},
      {"\\*.jpg", "*.jpg", true},
      {"\\*.jpg", "a.jpg", false},
      {"\\[1\\].jpg", "[1].jpg", true},
      // A byte that is not UTF-8 is one character, equal only to itself.
      {"*.jpg", "a\xff.jpg", true},
      {"?.jpg", "\xff.jpg", true},
      {"\xff.jpg", "\xff.jpg", true},
      {"\xfe.jpg", "\xff.jpg", false},
      {"[a-z].jpg", "\xff.jpg", false},
      {"*a*b", "aaab", true},
      {"*a*b", "aaba", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.pattern).Matches(c.path), c.matches) << c.pattern << " on " << c.path;
}

TEST(Glob, RefusesWhatCouldNeverMatchOrIsMistyped) {
  for (const char* text :
       {"", "/", "//", "a//b", "./a", "a/../b", "[abc", "a[/]b", "]", "[z-a].jpg", "DCIM\\Thumbs", "a\\"}) {
    std::string why;
    EXPECT_FALSE(glob::Pattern::Parse(text, why).has_value()) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

// Each "*" tries every place, but only the last one goes back, so the work
// is the path's length times the pattern's; a matcher that tried every
// split would not end on these.
TEST(Glob, PathologicalPatternsEndQuickly) {
  const std::string as(20000, 'a');
  EXPECT_FALSE(Parsed("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b").Matches(as));
  EXPECT_TRUE(Parsed("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a").Matches(as));
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "a/";
  EXPECT_FALSE(Parsed("**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b").Matches(deep + "a"));
  EXPECT_TRUE(Parsed("**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/a").Matches(deep + "a"));
  EXPECT_FALSE(Parsed("**/*a*a*a*a*a*/**/*a*a*a*a*b").Matches(deep + as));
}

}  // namespace
