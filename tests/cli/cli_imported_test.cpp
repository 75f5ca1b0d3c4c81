// What a library remembers having imported (--skip-imported, part of
// --library): a card fed again after the user culled the library leaves
// exactly the culled photos in the input, with a copy and with a move, as
// its dry run forecasts and --json tells; an undone run, and a file of the
// same size with other bytes, do not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// Files only: the folders a snapshot shows as "name/" left out.
Tree FilesOf(Tree t) {
  std::erase_if(t, [](const auto& e) { return e.first.back() == '/'; });
  return t;
}

// Each file line's action, by its source's path below `in`.
std::map<std::string, std::string> Actions(const std::string& out, const fs::path& in) {
  std::map<std::string, std::string> actions;
  for (const auto& j : JsonLines(out))
    if (j["type"] == "file" && j["action"] != "skipped")
      actions[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] = j["action"];
  return actions;
}

const Tree kCard = {{"DCIM/IMG-20240101-WA0001.jpg", "one"},
                    {"DCIM/IMG-20240102-WA0002.jpg", "two"},
                    {"DCIM/IMG-20240103-WA0003.jpg", "three"},
                    {"DCIM/IMG-20240104-WA0004.jpg", "four"}};
// What the user deleted from the library after the first import.
const std::vector<std::string> kCulled = {"2024/01/IMG-20240101-WA0001.jpg", "2024/01/IMG-20240103-WA0003.jpg"};
const Tree kKept = {{"2024/01/IMG-20240102-WA0002.jpg", "two"}, {"2024/01/IMG-20240104-WA0004.jpg", "four"}};

TEST(SkipImported, ACardFedAgainLeavesExactlyWhatTheUserCulled) {
  struct Case {
    const char* name;
    std::vector<std::string> mode;  // of both runs
    Tree cardAfter;                 // the card once the second run is done
  };
  const Case cases[] = {
      {"copy", {"--copy"}, kCard},
      // A move takes the card's files; fed again, it holds them anew. Those
      // still in the library go, the culled stay.
      {"move", {}, {{"DCIM/IMG-20240101-WA0001.jpg", "one"}, {"DCIM/IMG-20240103-WA0003.jpg", "three"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path card = dir.path() / "card", out = dir.path() / "Pictures";
    const auto run = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = {"--library"};
      args.insert(args.end(), c.mode.begin(), c.mode.end());
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(card.string());
      args.push_back(out.string());
      return RunSort(args);
    };
    MakeTree(card, kCard);
    ASSERT_EQ(run({}).status, 0);
    for (const std::string& culled : kCulled) ASSERT_TRUE(fs::remove(out / culled));
    MakeTree(card, kCard);

    const std::map<std::string, std::string> expected = {{"DCIM/IMG-20240101-WA0001.jpg", "imported_before"},
                                                         {"DCIM/IMG-20240102-WA0002.jpg", "identical"},
                                                         {"DCIM/IMG-20240103-WA0003.jpg", "imported_before"},
                                                         {"DCIM/IMG-20240104-WA0004.jpg", "identical"}};
    Result r = run({"--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("2 imported before (deleted from the library since), to be left in the input"),
              std::string::npos)
        << r.err;
    r = run({"--dry-run", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Actions(r.out, card), expected);
    EXPECT_EQ(JsonLines(r.out).back()["imported_before"], 2);

    r = run({"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Actions(r.out, card), expected);
    for (const auto& j : JsonLines(r.out))
      if (j["type"] == "file" && j["action"] == "imported_before") {
        EXPECT_FALSE(j.contains("destination")) << j;
      }
    EXPECT_EQ(FilesOf(Photos(out)), kKept);
    EXPECT_EQ(FilesOf(Snapshot(card)), c.cardAfter);
  }
}

TEST(SkipImported, TheSummarySaysHowManyWereLeftAndWhy) {
  TempDir dir;
  const fs::path card = dir.path() / "card", out = dir.path() / "Pictures";
  MakeTree(card, kCard);
  ASSERT_EQ(RunSort({"--library", "--copy", card.string(), out.string()}).status, 0);
  for (const std::string& culled : kCulled) ASSERT_TRUE(fs::remove(out / culled));
  const Result r = RunSort({"--library", "--copy", card.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 files copied, 2 already there (identical), 2 imported before (deleted from the library "
                       "since), left in the input"),
            std::string::npos)
      << r.err;
  // What dated the files leaves out those left, which went to no folder.
  EXPECT_NE(r.err.find("dates: 2 name"), std::string::npos) << r.err;
}

TEST(SkipImported, AnUndoneRunAndOtherBytesOfTheSameSizeDoNotCount) {
  TempDir dir;
  const fs::path card = dir.path() / "card", out = dir.path() / "Pictures";
  // The first run is undone: its photos are not imported before.
  MakeTree(card, {{"DCIM/IMG-20240101-WA0001.jpg", "one"}});
  ASSERT_EQ(RunSort({"--library", "--copy", card.string(), out.string()}).status, 0);
  Result r = RunSort({"--undo", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(FilesOf(Photos(out)), Tree{});
  // The second, from another card, imports a photo, culled after; the first
  // card now holds another photo of its size under its name.
  const fs::path card2 = dir.path() / "card2";
  MakeTree(card2, {{"DCIM/IMG-20240102-WA0002.jpg", "two"}});
  ASSERT_EQ(RunSort({"--library", "--copy", card2.string(), out.string()}).status, 0);
  ASSERT_TRUE(fs::remove(out / "2024/01/IMG-20240102-WA0002.jpg"));
  MakeTree(card, {{"DCIM/IMG-20240102-WA0002.jpg", "owt"}});

  r = RunSort({"--library", "--copy", "--json", card.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Actions(r.out, card), (std::map<std::string, std::string>{{"DCIM/IMG-20240101-WA0001.jpg", "copied"},
                                                                       {"DCIM/IMG-20240102-WA0002.jpg", "copied"}}));
  EXPECT_EQ(FilesOf(Photos(out)), (Tree{{"2024/01/IMG-20240101-WA0001.jpg", "one"},
                                        {"2024/01/IMG-20240102-WA0002.jpg", "owt"}}));
}

}  // namespace
