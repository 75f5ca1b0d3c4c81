// brindlecot-sort meeting its photos again: a second dump into one library,
// a second copy within one run, names at the file system's limit found
// again, and a library built from dumps a month apart.
#include <gtest/gtest.h>

#include <algorithm>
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

// The same phone dumped twice into one library with --skip-duplicates: the
// second dump's repeats (under other names, in other folders) are found in
// the library, the dry run foresees the run, every photo stands once, and
// the undo of the second run puts its input back whole.
TEST(Cli, SkipDuplicatesASecondDumpIntoOneLibrary) {
  TempDir first, second, dir, out;
  MakeTree(first.path(), {{"DCIM/IMG_1.jpg", "photo one"}, {"DCIM/IMG_2.jpg", "photo two"}, {"DCIM/IMG_3.jpg", "3"}});
  ASSERT_EQ(RunSort({"--skip-duplicates", first.path().string(), out.path().string()}).status, 0);
  const Tree input = {{"Camera/IMG_1.jpg", "photo one"},
                      {"Sent/IMG-20240517-WA0001.jpg", "photo two"},
                      {"Camera/IMG_4.jpg", "photo fou"},   // the size of photo one, other bytes
                      {"Camera/IMG_5.jpg", "photo fou"}};  // a second copy within the run
  MakeTree(second.path(), input);
  const std::vector<std::string> args = {"--skip-duplicates", second.path().string(), out.path().string()};
  const auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };
  const Tree before = Snapshot(out.path());
  const Result people = RunSort(with({"--dry-run"}));
  ASSERT_EQ(people.status, 0) << people.err;
  EXPECT_EQ(std::count(people.out.begin(), people.out.end(), '\n'), 4) << people.out;
  EXPECT_NE(people.out.find("Camera/IMG_1.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_1.jpg (already there)"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("/IMG-20240517-WA0001.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_2.jpg (already in OUTPUT)"),
            std::string::npos)
      << people.out;
  // The second copy within the run points at a file not there yet: said so.
  EXPECT_NE(people.out.find("Camera/IMG_5.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_4.jpg (same as the file this run places there)"),
            std::string::npos)
      << people.out;
  EXPECT_EQ(people.err,
            "brindlecot-sort: dry run, nothing written: 1 file to be moved, 2 already in OUTPUT (1 under its own name, "
            "1 elsewhere), 1 the same as a file to be placed by this run\n");
  const Result plan = RunSort(with({"--dry-run", "--json"}));
  EXPECT_EQ(Snapshot(out.path()), before);
  const fs::path journal = dir.path() / "second.jsonl";
  const Result real = RunSort(with({"--json", "--journal", journal.string()}));
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(real.out)));
  EXPECT_NE(real.out.find("\"identical\":3,\"renamed\":0,\"already_in_output\":2,\"output_folders_unlisted\":0,"
                          "\"output_left_out\":\"none\",\"placed_by_this_run\":1,"),
            std::string::npos)
      << real.out;
  EXPECT_NE(real.out.find("/Camera/IMG_5.jpg\",\"destination\":\"" + (out.path() / support::Today()).string() +
                          "/Images/others/IMG_4.jpg\",\"already_in_output\":true,\"placed_by_this_run\":true"),
            std::string::npos)
      << real.out;
  std::map<std::string, int> copies;
  for (const auto& [rel, content] : Snapshot(out.path()))
    if (rel.back() != '/') ++copies[content];
  EXPECT_EQ(copies, (std::map<std::string, int>{{"3", 1}, {"photo fou", 1}, {"photo one", 1}, {"photo two", 1}}));
  for (const auto& [rel, content] : Snapshot(second.path())) EXPECT_EQ(rel.back(), '/') << rel;  // every source gone
  const Result undo = RunSort({"--undo", journal.string()});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(second.path()), input);
  EXPECT_EQ(Snapshot(out.path()), before);
}

// Under a layout two same-named copies of one photo meet in one folder: the
// second is the same as the file the first placed, in the plan as in the
// run, moved or copied, and not taken for a file OUTPUT held.
TEST(Cli, ASecondCopyUnderItsNameIsToldAsThisRunsOwn) {
  for (const bool copy : {false, true}) {
    TempDir in, out;
    MakeTree(in.path(), {{"a/IMG_1.jpg", "photo"}, {"b/IMG_1.jpg", "photo"}, {"c/IMG_1.jpg", "other"}});
    std::vector<std::string> args = {"--layout", "{year}", in.path().string(), out.path().string()};
    if (copy) args.insert(args.begin(), "--copy");
    const auto with = [&](std::vector<std::string> front) {
      front.insert(front.end(), args.begin(), args.end());
      return front;
    };
    const Result people = RunSort(with({"--dry-run"}));
    ASSERT_EQ(people.status, 0) << people.err;
    const std::string others = (out.path() / "others").string();
    EXPECT_NE(people.out.find("b/IMG_1.jpg -> " + others + "/IMG_1.jpg (same as the file this run places there)"),
              std::string::npos)
        << people.out;
    EXPECT_NE(people.err.find("1 the same as a file to be placed by this run\n"), std::string::npos) << people.err;
    const Result plan = RunSort(with({"--dry-run", "--json"}));
    const Result real = RunSort(with({"--json"}));
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(real.out)));
    for (const Result* r : {&plan, &real}) {
      const auto lines = JsonLines(r->out);
      for (const auto& j : lines) {
        if (j["type"] != "file") continue;
        const bool second = Name(j, "source") == (in.path() / "b/IMG_1.jpg").string();
        EXPECT_EQ(j.value("placed_by_this_run", false), second) << j.dump();
        EXPECT_FALSE(j.contains("already_in_output")) << j.dump();
      }
      EXPECT_EQ(lines.back()["identical"], 1);
      EXPECT_EQ(lines.back()["placed_by_this_run"], 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Names at the file system's limit of 255 bytes

// A family tree where a 251- and a 255-byte name repeat, and the 255-byte
// one meets another photo in the output: each takes its Copy or numbered
// name cut to 255 bytes, on a character, as the dry run forecast. A re-run
// finds every file there, also once the Copy indices have moved; the undo of
// a journaled move puts every file back.
TEST(Cli, LongNamesAreCutToFitFoundAgainAndUndone) {
  // Each stem ends in characters of 2 or 3 bytes, where a cut to the byte
  // would split one.
  const auto stem = [](const std::string& head, const std::string& ch, std::size_t bytes) {
    std::string tail;
    for (int i = 0; i < 4; ++i) tail += ch;
    return head + std::string(bytes - head.size() - tail.size(), '-') + tail;
  };
  const std::string stem251 = stem("Grandma's 90th birthday ", "\xC3\xA9", 247);
  const std::string stem255 = stem("Grandpa's garden party ", "\xE6\x97\xA5", 251);
  const std::string n251 = stem251 + ".jpg", n255 = stem255 + ".jpg";
  ASSERT_EQ(n251.size(), 251u);
  ASSERT_EQ(n255.size(), 255u);
  // One media file per folder level: the order, and so the indices, fixed.
  const std::string grandma = "Family/Grandma/", grandpa = grandma + "Grandpa/", party = grandpa + "Party/";
  const Tree input = {{"early.mp4", "early"},
                      {"Family/" + n255, "family"},
                      {grandma + n251, "grandma"},
                      {grandpa + n251, "grandpa"},
                      {party + n255, "party"}};
  const Tree already = Dated({{"Images/others/" + n255, "another photo"}});
  const Tree sorted = Dated({{"Video/others/early.mp4", "early"},
                             {"Images/others/" + n255, "another photo"},
                             {"Images/others/" + stem255.substr(0, 245) + " (2).jpg", "family"},
                             {"Images/others/" + n251, "grandma"},
                             {"Copy/Images/others/Copy3" + stem251.substr(0, 245) + ".jpg", "grandpa"},
                             {"Copy/Images/others/Copy4" + stem255.substr(0, 245) + ".jpg", "party"}});
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, input);
  MakeTree(out, already);
  const auto actions = [](const Planned& files) {
    std::map<std::string, int> n;
    for (const auto& [action, source, destination] : files) ++n[action];
    return n;
  };
  // A dry run, then the copy it forecast.
  const auto copyRun = [&] {
    const Result plan = RunSort({"--copy", "--dry-run", "--json", in.string(), out.string()});
    EXPECT_EQ(plan.status, 0) << plan.err;
    const Result real = RunSort({"--copy", "--json", in.string(), out.string()});
    EXPECT_EQ(real.status, 0) << real.err;
    const Planned done = Files(JsonLines(real.out));
    EXPECT_EQ(Files(JsonLines(plan.out)), done);
    return done;
  };

  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"copied", 4}, {"renamed", 1}}));
  EXPECT_EQ(Snapshot(out), sorted);
  // Again: all there, nothing stored twice.
  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"identical", 5}}));
  // Without the first file, the repeats' indices are 2 and 3: their files
  // under Copy3 and Copy4 are still theirs.
  fs::remove(in / "early.mp4");
  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"identical", 4}}));
  EXPECT_EQ(Snapshot(out), sorted);

  // A journaled move of the whole tree again, and its undo.
  MakeTree(in, input);
  const fs::path moved = dir.path() / "moved", journal = dir.path() / "run.jsonl";
  MakeTree(moved, already);
  Result r = RunSort({"--journal", journal.string(), in.string(), moved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(moved), sorted);
  EXPECT_EQ(Snapshot(in), (Tree{{party, ""}}));
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);
  EXPECT_EQ(Snapshot(moved), already);
}

// One library from two dumps of a phone a month apart, under --layout: the
// dry run shows what the run then does, every photo stands once in OUTPUT,
// the repeats count as identical, --json tells the whole date, and the undo
// of the second dump restores its input whole.
TEST(Cli, LayoutBuildsOneLibraryFromDumpsAMonthApart) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  const Tree first = {{"DCIM/IMG_20240517_101010.jpg", "a"},
                      {"DCIM/IMG_20240518_090000.jpg", "b"},
                      {"WhatsApp/Media/IMG-20240520-WA0001.jpg", "w"},
                      {"DCIM/DSC_0001.jpg", "undated"}};
  const std::vector<std::string> options = {"--date-from", "name-any,name", "--layout", "{year}/{month}/{whatsapp}"};
  const auto args = [&](std::vector<std::string> front) {
    front.insert(front.end(), options.begin(), options.end());
    front.insert(front.end(), {in.string(), out.string()});
    return front;
  };
  MakeTree(in, first);
  Result r = RunSort(args({"--journal", (dir.path() / "first.jsonl").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree library = {{"2024/05/IMG_20240517_101010.jpg", "a"},
                        {"2024/05/IMG_20240518_090000.jpg", "b"},
                        {"2024/05/WhatsApp/IMG-20240520-WA0001.jpg", "w"},
                        {"others/DSC_0001.jpg", "undated"}};
  EXPECT_EQ(Snapshot(out), library);

  // A month later: the same photos, a new one, and an edit under an old name.
  Tree second = first;
  second["DCIM/IMG_20240612_080000.jpg"] = "c";
  second["Edits/IMG_20240517_101010.jpg"] = "a, edited";
  MakeTree(in, second);
  const Result plan = RunSort(args({"--dry-run", "--json"}));
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), library);
  const fs::path journal = dir.path() / "second.jsonl";
  r = RunSort(args({"--json", "--journal", journal.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(lines));
  std::map<std::string, int> actions;
  for (const auto& [action, source, destination] : Files(lines)) ++actions[action];
  EXPECT_EQ(actions, (std::map<std::string, int>{{"identical", 4}, {"moved", 1}, {"renamed", 1}}));
  std::map<std::string, std::string> dates;
  for (const auto& j : lines)
    if (j["type"] == "file")
      dates[fs::path(Name(j, "source")).filename().string()] = j["date"].is_null() ? "" : j["date"];
  EXPECT_EQ(dates, (std::map<std::string, std::string>{{"IMG_20240517_101010.jpg", "2024-05-17"},
                                                       {"IMG_20240518_090000.jpg", "2024-05-18"},
                                                       {"IMG-20240520-WA0001.jpg", "2024-05-20"},
                                                       {"DSC_0001.jpg", ""},
                                                       {"IMG_20240612_080000.jpg", "2024-06-12"}}));
  EXPECT_NE(r.err.find("2 files moved (1 under a numbered name), 4 already there (identical)"), std::string::npos)
      << r.err;
  Tree grown = library;
  grown["2024/06/IMG_20240612_080000.jpg"] = "c";
  grown["2024/05/IMG_20240517_101010 (2).jpg"] = "a, edited";
  EXPECT_EQ(Snapshot(out), grown);
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/", ""}, {"Edits/", ""}, {"WhatsApp/Media/", ""}}));

  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), second);
  EXPECT_EQ(Snapshot(out), library);
}

}  // namespace
