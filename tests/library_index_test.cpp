// The index of OUTPUT that --skip-duplicates looks in: many files of one
// size, each hashed at most once and each source found by its content;
// equal hashes that hide other bytes; a file the run placed of a size the
// library holds too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/FalseWarning.h"
#include "engine/rules/LibraryIndex.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::Call;
using support::MakeTree;
using support::TempDir;
using support::Tree;

// One size for all: "content NNNNN" (n below 100,000).
std::string Content(int n) {
  std::string digits = std::to_string(n);
  return std::string("content ").append(5 - std::min<std::size_t>(5, digits.size()), '0').append(digits);
}

struct Looked {
  std::optional<Path> found;
  std::size_t digests = 0, compares = 0;  // calls made by that look-up
};

// Looks `source` up as a run does at its turn, placed files included.
Looked Look(LibraryIndex& index, support::FaultyFileSystem& faulty, const Path& source, bool placedToo = true) {
  fsys::FileState st;
  EXPECT_FALSE(fsys::Native().Stat(source, st));
  const std::size_t before = faulty.Log().size();
  Looked l;
  if (const auto match = index.Find(source, st, placedToo)) l.found = match->path;
  const auto log = faulty.Log();
  for (std::size_t i = before; i < log.size(); ++i) {
    l.digests += log[i].call == Call::Digest;
    l.compares += log[i].call == Call::Compare;
  }
  return l;
}

// 200 library files and 300 sources, all of one size: every 4th source
// repeats a library file, every 10th past the first 100 an earlier source;
// each is found where its content stands, the others are not, and no file
// is hashed twice however many sources meet it.
// The paths are built by concatenation, where GCC 12 warns falsely of overlap.
BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
TEST(LibraryIndexOneSize, EachFileHashedOnceAndEachSourceFoundByItsContent) {
  TempDir in, out;
  Tree library, input;
  for (int i = 0; i < 200; ++i)
    library["lib/" + std::to_string(i % 9) + "/L" + std::to_string(i) + ".jpg"] = Content(i);
  std::vector<int> contents;
  for (int i = 0; i < 300; ++i) {
    const int content = i % 4 == 0                ? (i * 7) % 200
                        : i % 10 == 5 && i >= 100 ? contents[static_cast<std::size_t>(i - 100)]
                                                  : 1000 + i;
    contents.push_back(content);
    input["S" + std::to_string(i) + ".jpg"] = Content(content);
  }
  MakeTree(out.path(), library);
  MakeTree(in.path(), input);
  support::FaultyFileSystem faulty;
  LibraryIndex index(faulty);
  index.Walk(out.native(), {}, {});
  ASSERT_EQ(index.Files(), 200u);

  std::map<int, Path> placedAt;  // content -> the file the run placed with it
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const Path source = in.native("S" + std::to_string(i) + ".jpg");
    const int content = contents[static_cast<std::size_t>(i)];
    const Looked l = Look(index, faulty, source);
    if (content < 200) {
      ASSERT_TRUE(l.found);
      EXPECT_EQ(*l.found, out.native("lib/" + std::to_string(content % 9) + "/L" + std::to_string(content) + ".jpg"));
    } else if (const auto earlier = placedAt.find(content); earlier != placedAt.end()) {
      ASSERT_TRUE(l.found);
      EXPECT_EQ(*l.found, earlier->second);
    } else {
      EXPECT_FALSE(l.found);
      // Placed as the run does: a file of its own, joining the index.
      const Path placed = out.native("run/P" + std::to_string(i) + ".jpg");
      fs::create_directories(out.path() / "run");
      fs::copy_file(fs::path(source), fs::path(placed));
      index.AddPlaced(placed, placed, Content(content).size(), source);
      placedAt.emplace(content, placed);
    }
  }
  EXPECT_EQ(placedAt.size(), 300u - 75u - 20u);
  std::map<Path, int> hashed;
  for (const auto& c : faulty.Log())
    if (c.call == Call::Digest) ++hashed[c.path];
  for (const auto& [path, n] : hashed) EXPECT_EQ(n, 1) << pathtext::ToUtf8(path);
  // A placed file takes the digest its source had: none is read again.
  for (const auto& [content, placed] : placedAt) EXPECT_EQ(hashed.count(placed), 0u) << pathtext::ToUtf8(placed);
}
BRINDLECOT_FALSE_WARNING_END

// A source alone of its size is compared at once, nothing hashed; among
// several, equal digests are still compared byte for byte, and a digest
// shared by other bytes is no duplicate; a source hashed ahead is not read
// again for its look-up. The seam makes every digest equal.
TEST(LibraryIndexCollisions, EqualDigestsAreComparedAndOtherBytesAreNoDuplicate) {
  TempDir in, out;
  MakeTree(out.path(), {{"a/1.jpg", "AAAA"}, {"b/2.jpg", "BBBB"}, {"c/3.jpg", "CCCC"}, {"d/alone.jpg", "ALONE!"}});
  MakeTree(in.path(),
           {{"c.jpg", "CCCC"}, {"a.jpg", "AAAA"}, {"x.jpg", "XXXX"}, {"alone.jpg", "ALONE!"}, {"other.jpg", "OTHER!"}});
  support::FaultyFileSystem faulty;
  faulty.SetDigest(42);
  LibraryIndex index(faulty);
  index.Walk(out.native(), {}, {});

  struct Case {
    const char* source;
    const char* found;  // below OUTPUT, or "" for none
    std::size_t digests;
    int compares;  // -1: as many as the walk's order puts before the one found
    bool ahead = false;  // the source hashed ahead of its look-up, as a helper does
  };
  const Case cases[] = {
      // The source and the three of its size, all alike by digest, other
      // bytes all: compared with each, none taken.
      {"x.jpg", "", 1 + 3, 3},
      // All hashed before: only the source now, or nothing when it was
      // hashed ahead; compared all the same.
      {"c.jpg", "c/3.jpg", 0, -1, true},
      {"a.jpg", "a/1.jpg", 1, -1},
      // Alone of its size: compared at once, nothing hashed.
      {"alone.jpg", "d/alone.jpg", 0, 1},
      {"other.jpg", "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (c.ahead) index.HashAhead(in.native(c.source));
    const Looked l = Look(index, faulty, in.native(c.source));
    EXPECT_EQ(l.found, *c.found ? std::optional<Path>(out.native(c.found)) : std::nullopt);
    EXPECT_EQ(l.digests, c.digests);
    if (c.compares >= 0)
      EXPECT_EQ(l.compares, static_cast<std::size_t>(c.compares));
    else
      EXPECT_GE(l.compares, 1u);
  }
}

// A file the run placed earlier joins the files of its size: found when the
// look-up takes placed files, passed over when it does not; alone of its
// size it is compared at once.
TEST(LibraryIndexPlaced, AFilePlacedEarlierOfTheSameSizeIsFound) {
  for (const bool collide : {false, true}) {
    SCOPED_TRACE(collide ? "all digests equal" : "real digests");
    TempDir in, out;
    MakeTree(out.path(), {{"2019/old.jpg", "OLD1"}});
    MakeTree(in.path(), {{"again.jpg", "NEW1"}, {"solo.jpg", "SOLO!"}});
    support::FaultyFileSystem faulty;
    if (collide) faulty.SetDigest(7);
    LibraryIndex index(faulty);
    index.Walk(out.native(), {}, {});
    // Placed by the run after the walk.
    MakeTree(out.path(), {{"run/placed.jpg", "NEW1"}, {"run/solo.jpg", "SOLO!"}});
    index.AddPlaced(out.native("run/placed.jpg"), out.native("run/placed.jpg"), 4, in.native("new.jpg"));
    index.AddPlaced(out.native("run/solo.jpg"), out.native("run/solo.jpg"), 5, in.native("solo2.jpg"));

    EXPECT_FALSE(Look(index, faulty, in.native("again.jpg"), false).found);
    const Looked l = Look(index, faulty, in.native("again.jpg"));
    EXPECT_EQ(l.found, std::optional<Path>(out.native("run/placed.jpg")));
    EXPECT_EQ(l.compares, collide ? 2u : 1u);
    const Looked alone = Look(index, faulty, in.native("solo.jpg"));
    EXPECT_EQ(alone.found, std::optional<Path>(out.native("run/solo.jpg")));
    EXPECT_EQ(alone.digests, 0u);
  }
}

}  // namespace
