// The content hash must be the one xxh128sum prints, whatever pieces the
// bytes come in: a library's hash lists are checked by that tool too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"
#include "support/TempTree.h"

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

// A copy asked for its hash gives that of the bytes it read, which are the
// bytes it wrote, by either road a platform copies: a named new file or one
// that gets its name later. A file with holes is hashed with the zeros a
// read of them gives, and a file larger than one buffer hashes whole.
TEST(Hash128, ACopyHashesTheBytesItCopied) {
  namespace fs = std::filesystem;
  support::TempDir dir;
  std::string large(3 << 20, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i / 4093);
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t holeBefore = 0;  // written this far into the file, a hole before them
  };
  const Case cases[] = {{"empty", ""}, {"small", "a photo"}, {"large", large}, {"holes", "data", 5 << 20}};
  fsys::FileSystem& native = fsys::Native();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = dir.path() / (std::string(c.name) + ".jpg");
    {
      std::ofstream out(from, std::ios::binary);
      out.seekp(static_cast<std::streamoff>(c.holeBefore));
      out << c.bytes;
      if (c.holeBefore > 0) {
        out.seekp(static_cast<std::streamoff>(2 * c.holeBefore));  // and a hole after them to the end
        out << '\0';
      }
    }
    std::string content;
    ASSERT_FALSE(native.ReadAll(from.native(), content));
    const Hash128 expected = HashOf(content.data(), content.size());

    Hash128 named;
    std::uint64_t size = 0;
    const fs::path to = dir.path() / (std::string(c.name) + "-copy.jpg");
    ASSERT_FALSE(native.CopyNew(from.native(), to.native(), size, {&named}));
    EXPECT_EQ(HexOf(named), HexOf(expected));
    std::string copied;
    ASSERT_FALSE(native.ReadAll(to.native(), copied));
    EXPECT_EQ(copied, content);

    Hash128 unnamed;
    std::unique_ptr<fsys::UnnamedCopy> copy;
    fsys::FileState source;
    ASSERT_FALSE(native.CopyUnnamed(from.native(), dir.native(), copy, source, {&unnamed}));
    EXPECT_EQ(HexOf(unnamed), HexOf(expected));

    // The same bytes, read once, into further folders: each copy whole, with
    // the source's time; a folder that is not there fails its copy alone.
    const fs::path usb = dir.path() / "usb", nas = dir.path() / "nas";
    fs::create_directories(usb);
    fs::create_directories(nas);
    std::vector<fsys::ExtraCopy> also(3);
    also[0].folder = usb.native();
    also[1].folder = (dir.path() / "unplugged").native();
    also[2].folder = nas.native();
    Hash128 fanned;
    std::unique_ptr<fsys::UnnamedCopy> first;
    ASSERT_FALSE(native.CopyUnnamed(from.native(), dir.native(), first, source, {&fanned, also}));
    EXPECT_EQ(HexOf(fanned), HexOf(expected));
    EXPECT_TRUE(also[1].error);
    EXPECT_FALSE(also[1].copy);
    const auto published = [&](std::unique_ptr<fsys::UnnamedCopy>& made, const fs::path& at) {
      bool linked = false;
      ASSERT_TRUE(made);
      ASSERT_FALSE(made->Publish(at.native(), linked));
      std::string bytes;
      ASSERT_FALSE(native.ReadAll(at.native(), bytes));
      EXPECT_EQ(bytes, content) << at;
      EXPECT_EQ(fs::last_write_time(at), fs::last_write_time(from)) << at;
    };
    published(first, dir.path() / (std::string(c.name) + "-fanned.jpg"));
    for (const std::size_t i : {0u, 2u}) {
      EXPECT_FALSE(also[i].error) << also[i].error.message();
      published(also[i].copy, fs::path(also[i].folder) / (std::string(c.name) + ".jpg"));
    }

    Hash128 digest;
    ASSERT_FALSE(native.Digest(from.native(), digest));
    EXPECT_EQ(HexOf(digest), HexOf(expected));
  }
}

}  // namespace
