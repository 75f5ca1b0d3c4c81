// A library that records its runs (--history, part of --library): fed from
// two cards and the first again, listed, undone by its OUTPUT newest first,
// its hash lists checked by xxh128sum, and its own folder never taken for
// photos by a run whose INPUT is a library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fs/Hash128.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::TempDir;
using support::Tree;

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Files only: the folders a snapshot shows as "name/" left out.
Tree FilesOf(Tree t) {
  std::erase_if(t, [](const auto& e) { return e.first.back() == '/'; });
  return t;
}

std::string HashLine(const std::string& content, const std::string& rel) {
  return HexOf(HashOf(content.data(), content.size())) + "  " + rel + "\n";
}

TEST(History, ALibraryFedThreeTimesListsItsRunsAndUndoesThemNewestFirst) {
  setenv("TZ", "UTC", 1);  // the listing's local time is then the journal's own
  TempDir dir;
  const fs::path card1 = dir.path() / "card1", card2 = dir.path() / "card2", out = dir.path() / "Pictures";
  const Tree feed1 = {{"DCIM/IMG-20240101-WA0001.jpg", "one"}, {"DCIM/IMG-20240102-WA0002 b\\x.jpg", "backslash"}};
  const Tree feed2 = {{"DCIM/IMG-20230505-WA0001.jpg", "two"}};
  // The first card again, culled and filled anew: one photo the library holds already.
  const Tree feed3 = {{"DCIM/IMG-20240201-WA0003.jpg", "three"}, {"DCIM/IMG-20240301-WA0004.jpg", "one"}};
  const Tree sorted1 = {{"2024/01/IMG-20240101-WA0001.jpg", "one"}, {"2024/01/IMG-20240102-WA0002 b\\x.jpg", "backslash"}};
  Tree sorted2 = sorted1;
  sorted2["2023/05/IMG-20230505-WA0001.jpg"] = "two";
  Tree sorted3 = sorted2;
  sorted3["2024/02/IMG-20240201-WA0003.jpg"] = "three";

  MakeTree(card1, feed1);
  MakeTree(card2, feed2);
  ASSERT_EQ(RunSort({"--library", card1.string(), out.string()}).status, 0);
  ASSERT_EQ(RunSort({"--library", card2.string(), out.string()}).status, 0);
  // A dry run records nothing.
  MakeTree(card1, feed3);
  ASSERT_EQ(RunSort({"--library", "--dry-run", card1.string(), out.string()}).status, 0);
  Result r = RunSort({"--library", card1.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesOf(Photos(out)), sorted3);

  r = RunSort({"--history", "--json", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto runs = JsonLines(r.out);
  ASSERT_EQ(runs.size(), 3u) << r.out;
  const fs::path inputs[] = {card1, card2, card1};
  const int moved[] = {2, 1, 1}, identical[] = {0, 0, 1};
  std::string listing;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Name(runs[i], "input"), fs::canonical(inputs[i]).string());
    EXPECT_EQ(runs[i]["mode"], "move");
    EXPECT_EQ(runs[i]["moved"], moved[i]);
    EXPECT_EQ(runs[i]["identical"], identical[i]);
    EXPECT_EQ(runs[i]["undone"], false);
    EXPECT_TRUE(fs::exists(Name(runs[i], "journal")));
    std::string when = runs[i]["started"];
    when[10] = ' ';
    when.pop_back();
    listing += when + "  moved " + std::to_string(moved[i]) + (moved[i] == 1 ? " file" : " files") +
               (identical[i] ? ", 1 already there" : "") + " from " + fs::canonical(inputs[i]).string() + "  [" +
               runs[i]["stamp"].get<std::string>() + "]\n";
  }
  EXPECT_LT(runs[0]["stamp"].get<std::string>(), runs[1]["stamp"].get<std::string>());
  r = RunSort({"--history", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing);

  // Each hash list names the files its run placed, and xxh128sum agrees.
  EXPECT_EQ(Read(Name(runs[0], "hash_list")), HashLine("one", "2024/01/IMG-20240101-WA0001.jpg") +
                                                  HashLine("backslash", "2024/01/IMG-20240102-WA0002 b\\x.jpg"));
  EXPECT_EQ(Read(Name(runs[2], "hash_list")), HashLine("three", "2024/02/IMG-20240201-WA0003.jpg"));
  if (std::system("command -v xxh128sum >/dev/null 2>&1") == 0) {
    for (const auto& run : runs) {
      const std::string check = "cd '" + out.string() + "' && xxh128sum --strict -c '" + Name(run, "hash_list") +
                                "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
  }

  // Undone by OUTPUT alone, the newest first, each INPUT as it was.
  const struct {
    const fs::path& card;
    Tree cardHolds;
    Tree libraryHolds;
  } undos[] = {{card1, feed3, sorted2}, {card2, feed2, sorted1}, {card1, [&] {
                                                                    Tree both = feed1;
                                                                    both.insert(feed3.begin(), feed3.end());
                                                                    return both;
                                                                  }(),
                                                                  {}}};
  for (std::size_t i = 0; i < std::size(undos); ++i) {
    SCOPED_TRACE("undo " + std::to_string(i));
    r = RunSort({"--undo", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("undoing the run of "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(" + runs[2 - i]["stamp"].get<std::string>() + ")"), std::string::npos) << r.err;
    EXPECT_EQ(FilesOf(support::Snapshot(undos[i].card)), undos[i].cardHolds);
    EXPECT_EQ(FilesOf(Photos(out)), undos[i].libraryHolds);
  }
  r = RunSort({"--undo", out.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "brindlecot-sort: nothing to undo in " + out.string() + ": every run recorded there is undone\n");
  r = RunSort({"--history", "--json", out.string()});
  for (const auto& run : JsonLines(r.out)) EXPECT_EQ(run["undone"], true) << run;

  // An empty photo is no copy of the empty marks an undo leaves.
  MakeTree(dir.path() / "card3", {{"IMG-20240401-WA0009.jpg", ""}});
  r = RunSort({"--library", (dir.path() / "card3").string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesOf(Photos(out)), (Tree{{"2024/04/IMG-20240401-WA0009.jpg", ""}}));
}

// --journal FILE beside the history: both written alike, and the undo of
// FILE marks the recorded run undone too.
TEST(History, AJournalGivenBesideIsWrittenTooAndItsUndoMarksTheRun) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "run.jsonl";
  MakeTree(in, {{"IMG-20240101-WA0001.jpg", "one"}});
  ASSERT_EQ(RunSort({"--history", "--journal", journal.string(), in.string(), out.string()}).status, 0);
  Result r = RunSort({"--history", "--json", out.string()});
  const auto runs = JsonLines(r.out);
  ASSERT_EQ(runs.size(), 1u) << r.out;
  EXPECT_EQ(Read(Name(runs[0], "journal")), Read(journal));
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(support::Snapshot(in), (Tree{{"IMG-20240101-WA0001.jpg", "one"}}));
  r = RunSort({"--history", "--json", out.string()});
  EXPECT_EQ(JsonLines(r.out).at(0)["undone"], true) << r.out;
  // --no-history beside --library records nothing.
  const fs::path other = dir.path() / "other";
  ASSERT_EQ(RunSort({"--library", "--no-history", in.string(), other.string()}).status, 0);
  EXPECT_FALSE(fs::exists(other / ".brindlecot"));
}

// A library sorted into another one: its recorded runs are neither sorted,
// nor junk, nor left.
TEST(History, TheRunsOfALibraryInInputAreNotCollected) {
  TempDir dir;
  const fs::path card = dir.path() / "card", old = dir.path() / "old", out = dir.path() / "new";
  MakeTree(card, {{"IMG-20240101-WA0001.jpg", "one"}, {"notes.txt", "text"}});
  ASSERT_EQ(RunSort({"--library", card.string(), old.string()}).status, 0);
  ASSERT_TRUE(fs::exists(old / ".brindlecot/runs"));
  const Result r = RunSort({"--library", "--copy", "--json", old.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(LeftWhy(r.out, old), (std::map<std::string, std::string>{}));
  EXPECT_EQ(r.err.find(".jsonl"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("junk"), std::string::npos) << r.err;
  EXPECT_EQ(FilesOf(Photos(out)), (Tree{{"2024/01/IMG-20240101-WA0001.jpg", "one"}}));
  // Its own history alone: one run, one file placed.
  Tree runs = support::Snapshot(out / ".brindlecot/runs");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.rbegin()->second, HashLine("one", "2024/01/IMG-20240101-WA0001.jpg"));
}

}  // namespace

namespace {

// A card fed again whole, every photo already in the library: its run is
// recorded, with no hash list (xxh128sum -c refuses an empty one), and
// both the library's check and xxh128sum over every list pass.
TEST(History, ARunThatPlacedNothingKeepsNoHashListAndTheChecksPass) {
  TempDir dir;
  const fs::path card = dir.path() / "card", out = dir.path() / "Pictures";
  MakeTree(card, {{"DCIM/IMG-20240101-WA0001.jpg", "one"}});
  ASSERT_EQ(RunSort({"--library", "--copy", card.string(), out.string()}).status, 0);
  ASSERT_EQ(RunSort({"--library", "--copy", card.string(), out.string()}).status, 0);
  std::size_t journals = 0, lists = 0;
  for (const auto& e : fs::directory_iterator(out / ".brindlecot" / "runs")) {
    journals += e.path().extension() == ".jsonl";
    lists += e.path().extension() == ".xxh128";
  }
  EXPECT_EQ(journals, 2u);
  EXPECT_EQ(lists, 1u);
  const Result verify = RunSort({"--verify", out.string()});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_EQ(RunSort({"--skip-imported", "--copy", card.string(), out.string()}).status, 0);
  if (std::system("command -v xxh128sum >/dev/null 2>&1") == 0) {
    const std::string check =
        "cd '" + out.string() + "' && xxh128sum --strict -c .brindlecot/runs/*.xxh128 >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
  }
}

}  // namespace
