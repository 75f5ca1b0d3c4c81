// brindlecot-sort's INPUT and OUTPUT: an INPUT that is no folder, an OUTPUT
// inside INPUT or the same folder, and a library within its own input.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// A missing or wrong INPUT is a usage error; an OUTPUT inside INPUT is
// allowed, with a warning.
TEST(Cli, InputThatIsNoFolderIsAUsageError) {
  TempDir base;
  MakeTree(base.path(), {{"file.jpg", "x"}});
  for (const std::string& input : {(base.path() / "missing").string(), (base.path() / "file.jpg").string()}) {
    const Result r = RunSort({input, (base.path() / "out").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brindlecot-sort: input folder not found: " + input + "\n");
    EXPECT_FALSE(fs::exists(base.path() / "out"));
  }
}

TEST(Cli, OutputInsideOrSameAsInputIsWarnedOf) {
  TempDir base;
  const fs::path in = base.path() / "in";
  struct Case {
    std::string output, warning;
  };
  for (const Case& c : {Case{(in / "sorted").string(), "OUTPUT lies inside INPUT"},
                        Case{in.string() + "/", "INPUT and OUTPUT are the same folder"},
                        Case{(in / "x" / ".." / "y").string(), "OUTPUT lies inside INPUT"}}) {
    SCOPED_TRACE(c.output);
    fs::remove_all(in);
    MakeTree(in, {{"a.jpg", "a"}});
    const Result r = RunSort({"--copy", in.string(), c.output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("brindlecot-sort: warning: " + c.warning +
                              ": a later run will sort this run's output again\nbrindlecot-sort: 1 file copied, in ",
                          0),
              0u)
        << r.err;
  }
  const Result apart = RunSort({"--copy", in.string(), (base.path() / "in-other").string()});
  EXPECT_EQ(apart.err.find("warning"), std::string::npos) << apart.err;
}

// Tidying a folder in place: a file already where the run puts it is left
// alone, and the run's own undo puts back exactly what moved.
TEST(Cli, ARunIntoItsOwnInputLeavesWhatStandsInPlaceAndIsUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", journal = dir.path() / "run.jsonl";
  const std::string day = support::Today();
  const Tree before = {{"Phone/IMG-20240517-WA0001.jpg", "new"},
                       {"Phone/clip.mp4", "clip"},
                       {day + "/Images/2024/05/IMG-20240518-WA0002.jpg", "in place"},
                       {day + "/Video/others/old.mp4", "in place too"}};
  MakeTree(in, before);
  Result r = RunSort({"--journal", journal.string(), in.string(), in.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: INPUT and OUTPUT are the same folder"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 files moved, 2 already there (identical)"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), (Tree{{"Phone/", ""},
                                {day + "/Images/2024/05/IMG-20240517-WA0001.jpg", "new"},
                                {day + "/Video/others/clip.mp4", "clip"},
                                {day + "/Images/2024/05/IMG-20240518-WA0002.jpg", "in place"},
                                {day + "/Video/others/old.mp4", "in place too"}}));
  const Result plan = RunSort({"--undo", journal.string(), "--dry-run"});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.err.find("2 files to be put back, 2 with nothing to do"), std::string::npos) << plan.err;
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("undo: 2 files put back, 2 with nothing to do"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), before);
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), before);
}

// Under a library's options OUTPUT inside INPUT is the library: the walk
// leaves it out, found by what it is whatever its spelling, so that none of
// its files is sorted again or removed as a duplicate of another.
TEST(Cli, ALibraryInsideItsInputIsLeftOutOfTheWalk) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", lib = in / "Library", link = dir.path() / "lib-link";
  const Tree library = {{"2019/05/IMG_20190501_101010.jpg", "beach"},
                        {"old/beach copy.jpg", "beach"},
                        {"unsorted/IMG_20200101_000000.jpg", "not where the layout puts it"}};
  const Tree news = {{"Phone/IMG_20240517_101010.jpg", "new"}, {"Phone/IMG_20190501_101010.jpg", "beach"}};
  Tree all = news;
  for (const auto& [rel, content] : library) all["Library/" + rel] = content;
  fs::create_directory_symlink(lib, link);
  const std::string leftOut = "OUTPUT lies inside INPUT: its files were left out, not sorted into it again: ";
  for (const std::string& output : {lib.string(), (in / "Phone" / ".." / "Library").string(), link.string()}) {
    SCOPED_TRACE(output);
    fs::remove_all(in);
    MakeTree(in, all);
    const Result plan = RunSort({"--library", "--dry-run", in.string(), output});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, (in / "Phone/IMG_20240517_101010.jpg").string() + " -> " + output +
                            "/2024/05/IMG_20240517_101010.jpg\n" + (in / "Phone/IMG_20190501_101010.jpg").string() +
                            " -> " + output + "/2019/05/IMG_20190501_101010.jpg (already there)\n");
    EXPECT_NE(plan.err.find(leftOut + lib.string() + "\n"), std::string::npos) << plan.err;
    const Result r = RunSort({"--library", "--json", in.string(), output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 file moved, 1 already there (identical), in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(leftOut + lib.string() + "\n"), std::string::npos) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["output_left_out"], "inside");
    EXPECT_EQ(lines.back()["total"], 2);
    Tree grown = library;
    grown["2024/05/IMG_20240517_101010.jpg"] = "new";
    EXPECT_EQ(Photos(lib), grown);
    EXPECT_EQ(Snapshot(in / "Phone"), Tree{});
  }

  // Journaled, and undone: the library as it stood, the phone's files back.
  fs::remove_all(in);
  MakeTree(in, all);
  const fs::path journal = dir.path() / "run.jsonl";
  Result r = RunSort({"--library", "--journal", journal.string(), in.string(), lib.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Photos(in), all);

  // Met twice, at its place and through a bind mount of it: left out both times.
  fs::create_directory(in / "Mirror");
  if (::mount(lib.c_str(), (in / "Mirror").c_str(), nullptr, MS_BIND, nullptr) == 0) {
    struct Unmount {
      fs::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{in / "Mirror"};
    const Result plan = RunSort({"--library", "--dry-run", in.string(), lib.string()});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out.find("Mirror"), std::string::npos) << plan.out;
    EXPECT_NE(plan.err.find(leftOut), std::string::npos) << plan.err;
    EXPECT_NE(plan.err.find((in / "Mirror").string()), std::string::npos) << plan.err;
    EXPECT_NE(plan.err.find(lib.string()), std::string::npos) << plan.err;
  } else {
    std::cout << "skipped the bind mount: " << std::strerror(errno) << "\n";
  }
  fs::remove(in / "Mirror");

  // Without a library's options the run sorts what lies below OUTPUT too, as
  // the window does, and warns of it.
  r = RunSort({"--copy", "--json", in.string(), lib.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: OUTPUT lies inside INPUT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(leftOut), std::string::npos) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["total"], 5);
  EXPECT_FALSE(lines.back().contains("output_left_out"));
}

// OUTPUT that is INPUT under a library's options: its files are the library
// already, and nothing is collected.
TEST(Cli, ALibrarySortedIntoItselfCollectsNothingAndSaysSo) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", journal = dir.path() / "run.jsonl";
  const Tree library = {{"2019/05/IMG_20190501_101010.jpg", "beach"},
                        {"old/beach copy.jpg", "beach"},
                        {"Phone/IMG-20240517-WA0001.jpg", "not where any layout puts it"}};
  MakeTree(in, library);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--layout", "{year}/{month}"}, {"--skip-duplicates"}, {"--library"}}) {
    SCOPED_TRACE(options.front());
    const auto args = [&](std::vector<std::string> front) {
      front.insert(front.end(), options.begin(), options.end());
      front.insert(front.end(), {in.string(), in.string() + "/"});
      return front;
    };
    const Result plan = RunSort(args({"--dry-run"}));
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, "");
    EXPECT_EQ(plan.err, "brindlecot-sort: dry run, nothing written: 0 files to be moved\n"
                        "brindlecot-sort: OUTPUT is INPUT: its files are the library already; nothing was collected\n");
    fs::remove(journal);
    Result r = RunSort(args({"--json", "--journal", journal.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("OUTPUT is INPUT: its files are the library already; nothing was collected\n"),
              std::string::npos)
        << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["output_left_out"], "input");
    EXPECT_EQ(lines[0]["total"], 0);
    EXPECT_EQ(Photos(in), library);
    r = RunSort({"--undo", journal.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Photos(in), library);
  }
}

}  // namespace
