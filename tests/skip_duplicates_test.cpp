// --skip-duplicates: a file whose content stands anywhere below OUTPUT, or
// that the run placed already, is not placed again. A table of libraries
// and inputs, each run as a plan, a copy and a move, the plan against the
// runs; then the order of a move's compare and delete, and a library file
// swapped between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/FalseWarning.h"
#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

struct Told {
  fs::path source;
  FileOutcome::Action action;
  fs::path destination;
  bool elsewhere;
  bool placedByRun = false;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << t.source.filename().string() << ": " << kActionNames[static_cast<int>(t.action)] << " "
            << t.destination.string() << (t.elsewhere ? " (elsewhere)" : "")
            << (t.placedByRun ? " (placed by this run)" : "");
}

// What a plan (or, with `real`, a run) tells of each file, in list order.
std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, bool erase, bool skip = true,
                       std::string* error = nullptr) {
  FileHandler handler(in.native(), out.native());
  handler.SetLibraryOptions({skip, {}});
  std::vector<Told> told;
  handler.SetOutcomeHook(
      [&](const FileOutcome& o) {
        told.push_back(
            {fs::path(handler.Files()[o.index]), o.action, fs::path(o.destination), o.elsewhere, o.placedByRun});
      },
      false);
  if (real) {
    const auto r = support::Run(handler, erase);
    if (error)
      *error = support::What(r.error);
    else
      EXPECT_EQ(support::What(r.error), "");
  } else {
    handler.StartExplore();
    handler.PlanRun(erase, nullptr);
  }
  return told;
}

struct Case {
  const char* name;
  Tree library;  // below OUTPUT before the run; "@" stands for the run folder
  Tree input;    // one file a folder level, so that the list's order is fixed
  // For each file in list order: "placed", "dup:PATH" (found anywhere below
  // OUTPUT), "run:PATH" (found so, a file this run placed) or "there:PATH"
  // (under a name of its own), PATH below OUTPUT.
  std::vector<std::string> expected;
  bool inputInsideOutput = false;
};

std::string Today(std::string s) {
  if (const auto at = s.find('@'); at != std::string::npos) s.replace(at, 1, support::Today());
  return s;
}

const Case kCases[] = {
    {"ContentUnderAnotherNameElsewhere",
     {{"2019/05/holiday.jpg", "AAAA"}},
     {{"IMG_1.jpg", "AAAA"}},
     {"dup:2019/05/holiday.jpg"}},
    {"SameSizeOtherBytesIsNoDuplicate", {{"2019/05/x.jpg", "AAAA"}}, {{"IMG_1.jpg", "AAAB"}}, {"placed"}},
    {"AmongSeveralOfOneSizeTheOneWithTheContent",
     {{"a/1.jpg", "AAAA"}, {"b/2.jpg", "BBBB"}, {"c/3.jpg", "CCCC"}, {"d/4.jpg", "CCCD"}},
     {{"IMG_1.jpg", "CCCC"}, {"s/IMG_2.jpg", "DDDD"}},
     {"dup:c/3.jpg", "placed"}},
    {"ASecondCopyWithinTheRun",
     {},
     {{"a.jpg", "XY"}, {"s/b.jpg", "XY"}, {"s/t/c.jpg", "XZ"}},
     {"placed", "run:@/Images/others/a.jpg", "placed"}},
    {"TheEngineTemporaryFilesAreNoLibrary",
     {{"x/.brindlecot-123-4.tmp", "AAAA"}, {"x/.brindlecot-undo-0123456789abcdef.tmp", "AAAA"}},
     {{"a.jpg", "AAAA"}},
     {"placed"}},
    {"AnEarlierCopyUnderItsOwnNameStaysAlreadyThere",
     {{"@/Images/others/a.jpg", "AAAA"}, {"2019/z.jpg", "AAAA"}},
     {{"a.jpg", "AAAA"}},
     {"there:@/Images/others/a.jpg"}},
    {"TheInputInsideTheOutputIsNoLibrary",
     {{"lib/other.jpg", "BBBB"}},
     {{"a.jpg", "AAAA"}, {"s/b.jpg", "AAAA"}},
     {"placed", "run:@/Images/others/a.jpg"},
     true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SkipDuplicates : public ::testing::TestWithParam<Case> {};

TEST_P(SkipDuplicates, PlanCopyAndMoveAgree) {
  const Case& c = GetParam();
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir dir, outDir;
    const fs::path out = outDir.path() / "out";
    const fs::path in = c.inputInsideOutput ? out / "inbox" : dir.path() / "in";
    Tree library;
    for (const auto& [rel, content] : c.library) library[Today(rel)] = content;
    fs::create_directories(out);
    MakeTree(out, library);
    MakeTree(in, c.input);
    const Tree before = Snapshot(out);

    std::vector<Told> expected;
    std::vector<fs::path> sources;
    for (const auto& [rel, content] : c.input) sources.push_back(in / rel);
    std::sort(sources.begin(), sources.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) < std::distance(b.begin(), b.end());
    });
    ASSERT_EQ(sources.size(), c.expected.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string& e = c.expected[i];
      const fs::path placed = out / support::Today() / "Images/others" / sources[i].filename();
      if (e == "placed")
        expected.push_back(
            {sources[i], erase ? FileOutcome::Action::Moved : FileOutcome::Action::Copied, placed, false});
      else if (e.rfind("dup:", 0) == 0)
        expected.push_back({sources[i], FileOutcome::Action::Identical, out / Today(e.substr(4)), true});
      else if (e.rfind("run:", 0) == 0)
        expected.push_back({sources[i], FileOutcome::Action::Identical, out / Today(e.substr(4)), true, true});
      else
        expected.push_back({sources[i], FileOutcome::Action::Identical, out / Today(e.substr(6)), false});
    }

    EXPECT_EQ(Tell(in, out, false, erase), expected) << "plan";
    EXPECT_EQ(Snapshot(out), before) << "a plan writes nothing";
    EXPECT_EQ(Tell(in, out, true, erase), expected) << "run";

    // The library is left as it was; only what was placed was added, and a
    // move took every source it counted.
    Tree after = Snapshot(out);
    for (const auto& [rel, content] : before) {
      if (c.inputInsideOutput && rel.rfind("inbox/", 0) == 0) continue;
      EXPECT_EQ(after[rel], content) << rel;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(fs::exists(sources[i]), !erase) << sources[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipDuplicates, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Without the option a duplicate elsewhere is placed as always.
TEST(SkipDuplicatesOff, ADuplicateElsewhereIsPlaced) {
  TempDir in, out;
  MakeTree(out.path(), {{"2019/x.jpg", "AAAA"}});
  MakeTree(in.path(), {{"a.jpg", "AAAA"}});
  const auto told = Tell(in.path(), out.path(), true, false, false);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].action, FileOutcome::Action::Copied);
}

#ifndef _WIN32
// A link below OUTPUT to a file of the same content is not a library file:
// the walk follows no link, and the file behind it may go.
TEST(SkipDuplicatesLinks, ALinkIsNoLibraryFile) {
  TempDir in, out, elsewhere;
  MakeTree(elsewhere.path(), {{"target.jpg", "AAAA"}});
  MakeTree(out.path(), {{"lib/", ""}});
  fs::create_symlink(elsewhere.path() / "target.jpg", out.path() / "lib/link.jpg");
  fs::create_directory_symlink(elsewhere.path(), out.path() / "lib/folder-link");
  MakeTree(in.path(), {{"a.jpg", "AAAA"}});
  const auto told = Tell(in.path(), out.path(), true, true);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].action, FileOutcome::Action::Moved);
}
#endif

// Many files, pairs of one content far apart in the list, with the helpers
// working ahead: each content lands once, and the plan foresees the run;
// also where every digest is equal, so that only the byte comparison tells
// the files apart.
TEST(SkipDuplicatesMany, EachContentOnceAndThePlanForeseesTheRun) {
  for (int round = 0; round < 4; ++round) {
    const bool collide = round >= 2, erase = round % 2 == 1;
    SCOPED_TRACE(erase ? "move" : "copy");
    SCOPED_TRACE(collide ? "all digests equal" : "real digests");
    support::FaultyFileSystem faulty;
    faulty.SetConcurrent(true);
    if (collide) faulty.SetDigest(1);
    fsys::ScopedFileSystem scoped(faulty);
    TempDir in, out;
    Tree input, library;
    for (int i = 0; i < 120; ++i) {
      // Contents 0..59 twice each, 60..79 also in the library; one size for all.
      const int content = i % 80;
      char text[16];
      std::snprintf(text, sizeof text, "content %04d", content);
      BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
      input["f" + std::to_string(i % 7) + "/IMG_" + std::to_string(i) + ".jpg"] = text;
      BRINDLECOT_FALSE_WARNING_END
      if (content >= 60) library["2020/" + std::to_string(content) + ".jpg"] = text;
    }
    MakeTree(in.path(), input);
    MakeTree(out.path(), library);
    const auto plan = Tell(in.path(), out.path(), false, erase);
    const auto run = Tell(in.path(), out.path(), true, erase);
    EXPECT_EQ(plan, run);
    std::map<std::string, int> copies;
    for (const auto& [rel, content] : Snapshot(out.path()))
      if (rel.back() != '/') ++copies[content];
    EXPECT_EQ(copies.size(), 80u);
    for (const auto& [content, n] : copies) EXPECT_EQ(n, 1) << content;
    const auto dups = std::count_if(run.begin(), run.end(), [](const Told& t) { return t.elsewhere; });
    EXPECT_EQ(dups, 120 - 60);
    if (erase) {
      EXPECT_LE(Snapshot(in.path()).size(), 7u);  // the folders left, empty
    }
  }
}

// A move deletes a duplicate's source only after comparing it byte for
// byte with the file that stays, and only while that file is still the one
// compared.
TEST(SkipDuplicatesSafety, TheSourceGoesOnlyAfterTheByteComparison) {
  TempDir in, out;
  MakeTree(out.path(), {{"2019/keep.jpg", "AAAA"}, {"2019/other.jpg", "AAAB"}});
  MakeTree(in.path(), {{"a.jpg", "AAAA"}});
  support::FaultyFileSystem faulty;
  {
    fsys::ScopedFileSystem scoped(faulty);
    const auto told = Tell(in.path(), out.path(), true, true);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].elsewhere);
  }
  const Path source = (in.path() / "a.jpg").native(), kept = (out.path() / "2019" / "keep.jpg").native();
  const auto log = faulty.Log();
  std::ptrdiff_t compared = -1, removed = -1;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto& c = log[i];
    if (c.call == support::Call::Compare && !c.result && c.path == kept && c.path2 == source && compared < 0)
      compared = static_cast<std::ptrdiff_t>(i);
    if (c.call == support::Call::Remove && c.path == source) removed = static_cast<std::ptrdiff_t>(i);
    // The other file of that size is never taken: it differs.
    EXPECT_FALSE(c.call == support::Call::Remove && c.path != source) << pathtext::ToUtf8(c.path);
  }
  ASSERT_GE(compared, 0);
  EXPECT_GT(removed, compared);
  EXPECT_FALSE(fs::exists(in.path() / "a.jpg"));
  EXPECT_EQ(Snapshot(out.path()), (Tree{{"2019/keep.jpg", "AAAA"}, {"2019/other.jpg", "AAAB"}}));
}

TEST(SkipDuplicatesSafety, ALibraryFileSwappedAfterTheComparisonKeepsTheSource) {
  TempDir in, out;
  MakeTree(out.path(), {{"2019/keep.jpg", "AAAA"}});
  MakeTree(in.path(), {{"a.jpg", "AAAA"}});
  support::FaultyFileSystem faulty;
  // Between the comparison and the delete, another file of the same size takes its name.
  support::Fault swap;
  swap.call = support::Call::Flush;
  swap.before = [&](const Path&) {
    MakeTree(out.path(), {{"2019/new.jpg", "ZZZZ"}});
    fs::rename(out.path() / "2019/new.jpg", out.path() / "2019/keep.jpg");
  };
  faulty.Add(swap);
  std::string error;
  {
    fsys::ScopedFileSystem scoped(faulty);
    Tell(in.path(), out.path(), true, true, true, &error);
  }
  EXPECT_NE(error, "");
  EXPECT_EQ(Snapshot(in.path()), (Tree{{"a.jpg", "AAAA"}}));
}

// A folder below OUTPUT that cannot be listed is left out of the library,
// and told: the file in it that repeats the input is placed again, never
// lost, and the run says which folder it could not look in.
TEST(SkipDuplicatesSafety, AFolderOfTheLibraryNotListedIsTold) {
  TempDir in, out;
  MakeTree(out.path(), {{"2019/locked/x.jpg", "AAAA"}, {"2020/y.jpg", "BBBB"}});
  MakeTree(in.path(), {{"a.jpg", "AAAA"}, {"s/b.jpg", "BBBB"}});
  support::FaultyFileSystem faulty;
  support::Fault unlisted;
  unlisted.call = support::Call::List;
  unlisted.pathContains = support::Native("locked");
  unlisted.error = std::make_error_code(std::errc::permission_denied);
  faulty.Add(unlisted);
  fsys::ScopedFileSystem scoped(faulty);
  FileHandler handler(in.path().native(), out.path().native());
  handler.SetLibraryOptions({true, {}});
  EXPECT_EQ(support::What(support::Run(handler, false).error), "");
  EXPECT_EQ(handler.LibraryUnlisted().folders, 1u);
  ASSERT_EQ(handler.LibraryUnlisted().first.size(), 1u);
  EXPECT_EQ(fs::path(handler.LibraryUnlisted().first[0]), out.path() / "2019" / "locked" / "");
  const Tree placed = Snapshot(out.path());
  EXPECT_EQ(placed.size(), 3u);  // b.jpg found in 2020/, a.jpg placed again
  EXPECT_EQ(placed.at("2019/locked/x.jpg"), "AAAA");
}

// A root that cannot be listed fails the run before anything is placed.
TEST(SkipDuplicatesSafety, AnOutputThatCannotBeListedFailsTheRun) {
  TempDir in, out;
  MakeTree(out.path(), {{"2019/x.jpg", "AAAA"}});
  MakeTree(in.path(), {{"a.jpg", "AAAA"}});
  support::FaultyFileSystem faulty;
  support::Fault unlisted;
  unlisted.call = support::Call::List;
  unlisted.pathContains = out.path().native();
  unlisted.error = std::make_error_code(std::errc::io_error);
  faulty.Add(unlisted);
  std::string error;
  {
    fsys::ScopedFileSystem scoped(faulty);
    EXPECT_TRUE(Tell(in.path(), out.path(), true, true, true, &error).empty());
  }
  EXPECT_NE(error.find("list"), std::string::npos) << error;
  EXPECT_EQ(Snapshot(in.path()), (Tree{{"a.jpg", "AAAA"}}));
  EXPECT_EQ(Snapshot(out.path()), (Tree{{"2019/x.jpg", "AAAA"}}));
}

}  // namespace
