#include "engine/Placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Names.h"
#include "support/TempTree.h"

namespace {

using support::Native;

TEST(Placement, NumberedNamesGoBeforeTheLastExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* expected;
  };
  const Case cases[] = {
      {"x.jpg", 2, "x (2).jpg"}, {"x.tar.jpg", 3, "x.tar (3).jpg"},     {"noext", 2, "noext (2)"},
      {".jpg", 2, " (2).jpg"},   {"Copy7x.jpg", 12, "Copy7x (12).jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(names::Numbered(Native(c.name), c.n), Native(c.expected)) << c.name;
}

TEST(Placement, RepeatsOfANameGoToTheCopyTreeUnderTheirIndex) {
  const Path run = Native("/out/05-03-2026/");
  const std::vector<Path> files = {Native("/in/a/x.jpg"), Native("/in/b/X.jpg"), Native("/in/WhatsApp/x.jpg"),
                                   Native("/in/c/y.mp4")};
  EXPECT_EQ(FirstOfName(files), (std::vector<bool>{true, true, false, true}));

  const Placement first = Place(run, files[0], 0, true, {});
  EXPECT_EQ(first.ownFolder, Native("/out/05-03-2026/Images/others/"));
  EXPECT_EQ(first.folder, first.ownFolder);
  EXPECT_EQ(Candidate(first, 1), Native("/out/05-03-2026/Images/others/x.jpg"));
  EXPECT_EQ(Candidate(first, 2), Native("/out/05-03-2026/Images/others/x (2).jpg"));
  EXPECT_EQ(CopyTwin(run, first), Native("/out/05-03-2026/Copy/Images/others/"));

  const Placement repeat = Place(run, files[2], 2, false, {});
  EXPECT_EQ(repeat.ownFolder, Native("/out/05-03-2026/Images/WhatsApp/others/"));
  EXPECT_EQ(repeat.folder, CopyTwin(run, repeat));
  EXPECT_EQ(Candidate(repeat, 1), Native("/out/05-03-2026/Copy/Images/WhatsApp/others/Copy2x.jpg"));
  EXPECT_EQ(Candidate(repeat, 3), Native("/out/05-03-2026/Copy/Images/WhatsApp/others/Copy2x (3).jpg"));
}

// What a run names, a re-run reads back: each name rule and its inverse.
TEST(Names, EachNameReadsBackToTheOneItWasMadeFrom) {
  for (const char* name : {"x.jpg", "IMG-20240517-WA0003.jpg", "noext", "a.b.c.mp4", "2x.jpg", "x (2).jpg", " (3)"}) {
    SCOPED_TRACE(name);
    const Path plain = Native(name);
    for (unsigned n : {2u, 3u, 10u, 123u}) {
      Path back;
      ASSERT_TRUE(names::Unnumbered(names::Numbered(plain, n), back));
      EXPECT_EQ(back, plain);
    }
    for (std::size_t index : {std::size_t{0}, std::size_t{7}, std::size_t{12}, std::size_t{40000}}) {
      bool found = false;
      names::CopyNameSources(names::CopyName(index, plain), [&](PathView from) { found = found || from == plain; });
      EXPECT_TRUE(found) << index;
    }
  }
  // Names no rule makes read back to nothing.
  for (const char* entry : {"x.jpg", "x (a).jpg", "x ().jpg", "x(2).jpg", "x (2)b.jpg"}) {
    Path back;
    EXPECT_FALSE(names::Unnumbered(Native(entry), back)) << entry;
  }
  bool any = false;
  names::CopyNameSources(Native("Copyx.jpg"), [&](PathView) { any = true; });
  names::CopyNameSources(Native("copy1x.jpg"), [&](PathView) { any = true; });
  EXPECT_FALSE(any);
}

}  // namespace
