// brindlecot-sort feeding one library from two cards of one camera and two
// iPhones, each run journaled: every shot under one base name, numbered
// together; the dry run foreseeing each run; undone newest first, each
// INPUT back as it was. And --name as --json and the summary tell it, and
// undone to the files' own names.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;
using namespace cli_run;

// (source, destination) of every file line of --json's output.
std::set<std::pair<std::string, std::string>> Placed(const std::string& out) {
  std::set<std::pair<std::string, std::string>> placed;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["type"] == "file") placed.emplace(j["source"], j["destination"]);
  }
  return placed;
}

void Touch(const fs::path& root, const Tree& files, int month) {
  std::tm t{};
  t.tm_year = 124, t.tm_mon = month - 1, t.tm_mday = 16, t.tm_hour = 12, t.tm_isdst = -1;
  const auto when = fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
  for (const auto& [rel, content] : files) fs::last_write_time(root / rel, when);
}

TEST(ShotsCli, TwoCardsAndTwoPhonesIntoOneLibraryThenUndoneInTurn) {
  TempDir dir;
  const fs::path library = dir.path() / "library";
  const struct {
    const char* what;
    Tree card;
    int month;
    Tree placed;  // below the library
  } feeds[] = {
      {"the first card",
       {{"DCIM/100CANON/IMG_0001.CR2", "raw 1"}, {"DCIM/100CANON/IMG_0001.JPG", "jpeg 1"},
        {"DCIM/100CANON/IMG_0002.JPG", "jpeg 2"}},
       5,
       {{"2024/05/IMG_0001.CR2", "raw 1"}, {"2024/05/IMG_0001.JPG", "jpeg 1"}, {"2024/05/IMG_0002.JPG", "jpeg 2"}}},
      {"the second card, its counter started again",
       {{"DCIM/100CANON/IMG_0001.CR2", "raw 1b"}, {"DCIM/100CANON/IMG_0001.JPG", "jpeg 1b"},
        {"DCIM/100CANON/IMG_0001.xmp", "edit 1b"}, {"DCIM/100CANON/IMG_0002.CR2", "raw 2b"},
        {"DCIM/100CANON/IMG_0002.JPG", "jpeg 2b"}},
       5,
       {{"2024/05/IMG_0001 (2).CR2", "raw 1b"}, {"2024/05/IMG_0001 (2).JPG", "jpeg 1b"},
        {"2024/05/IMG_0001 (2).xmp", "edit 1b"}, {"2024/05/IMG_0002 (2).CR2", "raw 2b"},
        {"2024/05/IMG_0002 (2).JPG", "jpeg 2b"}}},
      {"an iPhone",
       {{"DCIM/100APPLE/IMG_1234.HEIC", "still a"}, {"DCIM/100APPLE/IMG_1234.MOV", "clip a"}},
       6,
       {{"2024/06/IMG_1234.HEIC", "still a"}, {"2024/06/IMG_1234.MOV", "clip a"}}},
      {"a second iPhone",
       {{"DCIM/100APPLE/IMG_1234.HEIC", "still b"}, {"DCIM/100APPLE/IMG_1234.MOV", "clip b"},
        {"DCIM/100APPLE/IMG_1234.AAE", "adjustments b"}},
       6,
       {{"2024/06/IMG_1234 (2).HEIC", "still b"}, {"2024/06/IMG_1234 (2).MOV", "clip b"},
        {"2024/06/IMG_1234 (2).AAE", "adjustments b"}}},
  };
  std::vector<Tree> libraries{{}};
  for (std::size_t k = 0; k < std::size(feeds); ++k) {
    SCOPED_TRACE(feeds[k].what);
    const fs::path in = dir.path() / ("card" + std::to_string(k));
    MakeTree(in, feeds[k].card);
    Touch(in, feeds[k].card, feeds[k].month);
    const std::vector<std::string> args = {"--library", "--json", in.string(), library.string()};
    std::vector<std::string> dry = args, run = args;
    dry.insert(dry.begin(), "--dry-run");
    run.insert(run.begin(), {"--journal", (dir.path() / ("run" + std::to_string(k) + ".jsonl")).string()});
    const Result plan = RunSort(dry);
    ASSERT_EQ(plan.status, 0) << plan.err;
    const Result r = RunSort(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Placed(plan.out), Placed(r.out));
    // Of each shot's two files, the one that went with the other names it.
    std::map<std::string, std::string> with;  // source name -> the leader's
    for (const auto& j : JsonLines(r.out))
      if (j["type"] == "file" && j.contains("with"))
        with[fs::path(Name(j, "source")).filename().string()] = fs::path(Name(j, "with")).filename().string();
    std::set<std::string> stems;
    for (const auto& [name, leader] : with) {
      EXPECT_EQ(fs::path(name).stem(), fs::path(leader).stem()) << name;
      EXPECT_EQ(with.count(leader), 0u) << leader;  // a leader goes with none
      stems.insert(fs::path(name).stem().string());
    }
    std::set<std::string> shots;  // the stems the card has two media of
    std::map<std::string, int> media;
    for (const auto& [rel, content] : feeds[k].card)
      if (fs::path(rel).extension() != ".xmp" && fs::path(rel).extension() != ".AAE" &&
          ++media[fs::path(rel).stem().string()] == 2)
        shots.insert(fs::path(rel).stem().string());
    EXPECT_EQ(stems, shots);
    EXPECT_EQ(with.size(), shots.size());
    Tree expected = libraries.back();
    for (const auto& [rel, content] : feeds[k].placed) expected[rel] = content;
    EXPECT_EQ(Photos(library), expected);
    libraries.push_back(expected);
  }
  for (std::size_t k = std::size(feeds); k-- > 0;) {
    SCOPED_TRACE(std::string("undoing ") + feeds[k].what);
    const Result undo = RunSort({"--undo", (dir.path() / ("run" + std::to_string(k) + ".jsonl")).string()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Snapshot(dir.path() / ("card" + std::to_string(k))), feeds[k].card);
    // The first run's undo takes the library folder it made too.
    Tree left = fs::exists(library) ? Photos(library) : Tree{};
    std::erase_if(left, [](const auto& e) { return e.first.back() == '/'; });  // folders made by earlier runs
    EXPECT_EQ(left, libraries[k]);
  }
}

// --name: each file named as --json tells, those its template had no value
// for counted in the summary by why; the undo gives every file its own
// name back where it was.
TEST(ShotsCli, NamedByTheTemplateToldAndUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "run.jsonl";
  const Tree card = {{"DCIM/IMG_20240517_101010.jpg", "timed"},
                     {"DCIM/IMG-20240517-WA0001.jpg", "no time"},
                     {"DCIM/IMG-20240517-WA0002.jpg", "no time either"},
                     {"DCIM/IMG_20240517_101010.xmp", "its edit"}};
  MakeTree(in, card);
  const Result r = RunSort({"--sidecars", "--date-from", "name-any", "--layout", "{year}/{month}", "--name",
                            "{year}{month}{day}_{hour}{minute}{second}", "--json", "--journal", journal.string(),
                            in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::pair<std::string, std::string>> told;  // source name -> name_from, why
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["type"] != "file") continue;
    told[fs::path(j["source"].get<std::string>()).filename().string()] = {
        j.value("name_from", "-"), j.value("name_kept_because", "-")};
  }
  EXPECT_EQ(told, (std::map<std::string, std::pair<std::string, std::string>>{
                      {"IMG_20240517_101010.jpg", {"template", "-"}},
                      {"IMG-20240517-WA0001.jpg", {"own", "no time of day known"}},
                      {"IMG-20240517-WA0002.jpg", {"own", "no time of day known"}},
                      {"IMG_20240517_101010.xmp", {"-", "-"}}}));
  EXPECT_NE(r.err.find("\nbrindlecot-sort: 2 kept their names: no time of day known\n"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(out), (Tree{{"2024/05/20240517_101010.jpg", "timed"},
                                 {"2024/05/20240517_101010.xmp", "its edit"},
                                 {"2024/05/IMG-20240517-WA0001.jpg", "no time"},
                                 {"2024/05/IMG-20240517-WA0002.jpg", "no time either"}}));
  const Result undo = RunSort({"--undo", journal.string()});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(in), card);
}

}  // namespace
