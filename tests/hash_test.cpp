// The content hash must be the one xxh128sum prints, whatever pieces the
// bytes come in: a library's hash lists are checked by that tool too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/fs/Hash128.h"

namespace {

struct Known {
  std::string bytes;
  const char* hex;  // from xxh128sum
};

TEST(Hash128, MatchesXxh128sumInAnyPieces) {
  const Known known[] = {
      {"", "99aa06d3014798d86001c324468d497f"},
      {"abc", "06b05ab6733a618578af5f94892f3950"},
      {std::string(1000, '\0'), "3fb94aea6d09b97224c1ea6074dd588c"},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.hex);
    EXPECT_EQ(HexOf(HashOf(k.bytes.data(), k.bytes.size())), k.hex);
    ContentHasher hasher;
    for (std::size_t at = 0; at < k.bytes.size(); at += 7)
      hasher.Add(k.bytes.data() + at, std::min<std::size_t>(7, k.bytes.size() - at));
    EXPECT_EQ(HexOf(hasher.Value()), k.hex);
    hasher.Reset();
    hasher.Add(k.bytes.data(), k.bytes.size());
    EXPECT_EQ(HexOf(hasher.Value()), k.hex);
    Hash128 parsed;
    ASSERT_TRUE(ParseHash(k.hex, parsed));
    EXPECT_EQ(parsed, HashOf(k.bytes.data(), k.bytes.size()));
  }
}

TEST(Hash128, ParseRefusesAnythingButThirtyTwoHexDigits) {
  Hash128 h;
  for (const char* bad : {"", "99aa06d3014798d86001c324468d497", "99aa06d3014798d86001c324468d497f0",
                          "99aa06d3014798d86001c324468d497g", " 99aa06d3014798d86001c324468d497"})
    EXPECT_FALSE(ParseHash(bad, h)) << bad;
  ASSERT_TRUE(ParseHash("99AA06D3014798D86001C324468D497F", h));
  EXPECT_EQ(HexOf(h), "99aa06d3014798d86001c324468d497f");
}

}  // namespace
