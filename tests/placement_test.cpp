#include "engine/run/Placement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/rules/EarlierCopies.h"
#include "engine/rules/Names.h"
#include "support/TempTree.h"

#ifndef _WIN32
#include "base/Utf8.h"
#endif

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

  const Placement first = Place(run, files[0], 0, true, {}, {});
  EXPECT_EQ(first.ownFolder, Native("/out/05-03-2026/Images/others/"));
  EXPECT_EQ(first.folder, first.ownFolder);
  EXPECT_EQ(Candidate(first, 1), Native("/out/05-03-2026/Images/others/x.jpg"));
  EXPECT_EQ(Candidate(first, 2), Native("/out/05-03-2026/Images/others/x (2).jpg"));
  EXPECT_EQ(CopyTwin(run, first), Native("/out/05-03-2026/Copy/Images/others/"));

  const Placement repeat = Place(run, files[2], 2, false, {}, {});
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
      unsigned number = 0;
      ASSERT_TRUE(names::Unnumbered(names::Numbered(plain, n), back, &number));
      EXPECT_EQ(back, plain);
      EXPECT_EQ(number, n);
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

// ---------------------------------------------------------------------------
// Names past the file system's limit: cut to fit, and read back

// A name of `units` native units: "a"s, then `c` repeated up to `ext`, so
// that a cut near the end falls among the c's, at every offset within one
// as the rules add more or fewer units.
Path LongName(std::size_t units, const char* c, const char* ext = ".jpg") {
  const Path ch = Native(c), e = Native(ext);
  Path tail;
  while (tail.size() < 16) tail += ch;
  return Path(units - e.size() - tail.size(), PathChar('a')) + tail + e;
}

// Units of the character that starts at s[i].
std::size_t CharUnits(PathView s, std::size_t i) {
#ifdef _WIN32
  return s[i] >= 0xD800 && s[i] <= 0xDBFF ? 2 : 1;
#else
  return utf8::Decode(s, i).length;
#endif
}

// No character split: valid UTF-8, or no lone surrogate.
bool WholeChars(const Path& s) {
#ifdef _WIN32
  return pathtext::FromUtf8(pathtext::ToUtf8(s)) == s;
#else
  return utf8::Valid(s);
#endif
}

// Whether a re-run reads `entry` back as a name the rules give `name`: a
// plain name the inverses read from it is `name`, or `name` cut to the room
// the entry says that plain name had.
bool ReadsBack(PathView entry, PathView name, bool inCopyTree) {
  bool found = false;
  const auto check = [&](PathView plain) {
    const auto room = names::CutRoom(entry, plain);
    found = found || plain == name || (room && name.size() > *room && names::Fit(name, *room) == plain);
  };
  const auto withUnnumbered = [&](PathView n) {
    check(n);
    Path plain;
    if (names::Unnumbered(n, plain)) check(plain);
  };
  if (inCopyTree)
    names::CopyNameSources(entry, withUnnumbered);
  else
    withUnnumbered(entry);
  return found;
}

TEST(Names, FitCutsTheStemAndKeepsTheExtension) {
  const struct {
    const char* name;
    std::size_t room;
    const char* expected;
  } cases[] = {
      {"abcdef.jpg", 10, "abcdef.jpg"}, {"abcdef.jpg", 8, "abcd.jpg"},  {"abcdef", 4, "abcd"},
      {"x.tar.jpg", 7, "x.t.jpg"},      {"ab.jpg", 4, ".jpg"},
      {"a.longext", 5, "a.longext"},  // not even the extension fits: left whole
  };
  for (const auto& c : cases) EXPECT_EQ(names::Fit(Native(c.name), c.room), Native(c.expected)) << c.name;
  // A repeat of a 251-unit name, another file at a 255-unit one.
  const Path a246(246, PathChar('a'));
  EXPECT_EQ(names::CopyName(7, a246 + Native("a.jpg")), Native("Copy7") + a246 + Native(".jpg"));
  EXPECT_EQ(names::Numbered(a246 + Native("aaaaa.jpg"), 2), a246 + Native("a (2).jpg"));
}

// Lengths around the limit, each rule, characters of 1 to 4 UTF-8 bytes
// (1 or 2 UTF-16 units): the rule's own name where it fits; else what it
// adds and the extension kept, the stem cut to the longest start that fits
// and splits no character; read back either way, and a cut one character
// shorter is not the rule's.
TEST(Names, ALongNameIsCutToFitWhatTheRuleAdds) {
  struct Rule {
    const char* what;
    const char* before;  // ahead of the name
    const char* after;   // before its extension
    bool inCopyTree;
    std::function<Path(PathView)> make;
  };
  const Rule rules[] = {
      {"Copy7", "Copy7", "", true, [](PathView n) { return names::CopyName(7, n); }},
      {"Copy40000", "Copy40000", "", true, [](PathView n) { return names::CopyName(40000, n); }},
      {"(2)", "", " (2)", false, [](PathView n) { return names::Numbered(n, 2); }},
      {"(10)", "", " (10)", false, [](PathView n) { return names::Numbered(n, 10); }},
      {"Copy12 (3)", "Copy12", " (3)", true, [](PathView n) { return names::Numbered(names::CopyName(12, n), 3); }},
  };
  const Path ext = Native(".jpg");
  for (const char* c : {"x", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {
    for (std::size_t units = 240; units <= names::kNameMax; ++units) {
      const Path name = LongName(units, c);
      const PathView stem = PathView(name).substr(0, name.size() - ext.size());
      for (const Rule& r : rules) {
        SCOPED_TRACE(::testing::Message() << c << " " << units << " " << r.what);
        const Path before = Native(r.before), after = Native(r.after);
        const Path made = r.make(name);
        EXPECT_TRUE(ReadsBack(made, name, r.inCopyTree));
        if (before.size() + name.size() + after.size() <= names::kNameMax) {
          EXPECT_EQ(made, before + Path(stem) + after + ext);
          continue;
        }
        ASSERT_LE(made.size(), names::kNameMax);
        ASSERT_EQ(made.substr(0, before.size()), before);
        ASSERT_EQ(made.substr(made.size() - after.size() - ext.size()), after + ext);
        const Path kept = made.substr(before.size(), made.size() - before.size() - after.size() - ext.size());
        EXPECT_EQ(stem.substr(0, kept.size()), kept);
        EXPECT_GT(made.size() + CharUnits(stem, kept.size()), names::kNameMax) << "cut more than it needs";
        EXPECT_TRUE(WholeChars(made));
        const Path shorter = before + Path(pathtext::WholeCharsPrefix(kept, kept.size() - 1)) + after + ext;
        EXPECT_FALSE(ReadsBack(shorter, name, r.inCopyTree));
      }
    }
  }
}

// A re-run finds an earlier run's file under the cut name a rule gave it,
// whatever its index or number, and nowhere else.
TEST(EarlierCopies, FindAFileUnderTheCutNameARuleGave) {
  std::vector<const char*> chars = {"x"};
#ifndef _WIN32
  // Wine's host counts UTF-8 bytes, which a name of 251 UTF-16 units with
  // emoji passes: there, the cut between surrogates is shown by the names
  // alone.
  chars.push_back("\xF0\x9F\x98\x80");
#endif
  for (const char* c : chars) {
    const Path name = LongName(251, c);
    const Path copy3 = names::CopyName(3, name);  // "Copy3" + the stem cut + ".jpg"
    const Path kept = copy3.substr(5, copy3.size() - 9);
    const Path copy3Short = Native("Copy3") + Path(pathtext::WholeCharsPrefix(kept, kept.size() - 1)) + Native(".jpg");
    Path renamed = name;
    renamed[0] = PathChar('b');
    const struct {
      const char* what;
      bool inCopyTree;
      Path entry;
      bool sameContent;
      bool found;
    } cases[] = {
        {"numbered", false, names::Numbered(name, 2), true, true},
        {"numbered 10", false, names::Numbered(name, 10), true, true},
        {"Copy3", true, copy3, true, true},
        {"Copy40000", true, names::CopyName(40000, name), true, true},
        {"Copy12 numbered", true, names::Numbered(names::CopyName(12, name), 2), true, true},
        {"another content", true, copy3, false, false},
        {"a character shorter", true, copy3Short, true, false},
        {"another extension", true, names::CopyName(3, LongName(251, c, ".png")), true, false},
        {"another name", true, names::CopyName(3, renamed), true, false},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << c << " " << k.what);
      support::TempDir dir;
      const std::string folder = k.inCopyTree ? "copy/" : "own/";
      support::MakeTree(dir.path(), {{"own/", ""},
                                     {"copy/", ""},
                                     {"in/" + pathtext::ToUtf8(name), "photo"},
                                     {folder + pathtext::ToUtf8(k.entry), k.sameContent ? "photo" : "other"}});
      const Path sep(1, pathtext::kSep);
      const Path own = dir.native("own") + sep, copy = dir.native("copy") + sep;
      const Path source = dir.native("in") + sep + name;
      fsys::FileState state;
      ASSERT_FALSE(fsys::Native().Stat(source, state));
      EarlierCopies earlier(fsys::Native());
      const bool mayHold = earlier.MayHold(own, copy, name);
      const auto match = earlier.Find(own, copy, name, source, state);
      EXPECT_EQ(match.has_value(), k.found);
      if (match) {
        EXPECT_TRUE(mayHold);
        EXPECT_EQ(match->path, (k.inCopyTree ? copy : own) + k.entry);
      }
    }
  }
}

}  // namespace
