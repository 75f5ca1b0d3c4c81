// brindlecot-sort's sidecars: moved beside their media and undone, and
// dating their media with or without --sidecars.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempTree.h"
#include "CliRun.h"
#include "DeviceTrees.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// A move with its sidecars, journaled, into a folder where one sidecar's
// name is taken by another photo's edits while its raw's is free: the raw
// takes the next name its sidecar can follow too, so that those edits never
// stand beside it under its name; nothing is lost, and the undo puts every
// file back as it was.
TEST(Cli, SidecarsMoveBesideTheirMediaAndAreUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "Pictures", journal = dir.path() / "j.jsonl";
  Tree card = CanonCard();
  card["DCIM/100CANON/IMG_1240.CR3"] = "raw 1240";
  card["DCIM/100CANON/IMG_1240.xmp"] = Xmp() + "1240";
  MakeTree(in, card);
  for (const auto& [rel, content] : card) fs::last_write_time(in / rel, Noon({2023, 5, 6}));
  const Tree library = {{"2023/05/IMG_1240.xmp", Xmp() + "another photo's edits"}};
  MakeTree(out, library);

  const std::vector<std::string> args = {"--sidecars", "--ignore-case", "--ext", "cr3", "--date-from", "taken,modified",
                                         "--layout", "{year}/{month}", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  std::vector<std::string> moving = args;
  moving.insert(moving.begin(), {"--journal", journal.string()});
  const Result r = RunSort(moving);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));

  std::map<std::string, std::string> lines;  // source below INPUT -> its line
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file") lines[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] = j.dump();
  const auto line = [&](const std::string& rel) { return nlohmann::json::parse(lines.at(rel)); };
  EXPECT_EQ(Name(line("DCIM/100CANON/IMG_1240.CR3"), "destination"), (out / "2023/05/IMG_1240 (2).CR3").string());
  EXPECT_EQ(line("DCIM/100CANON/IMG_1240.CR3")["action"], "renamed");
  const nlohmann::json numbered = line("DCIM/100CANON/IMG_1240.xmp");
  EXPECT_EQ(numbered["action"], "sidecar");
  EXPECT_EQ(numbered["placed_as"], "moved");
  EXPECT_EQ(Name(numbered, "of"), (in / "DCIM/100CANON/IMG_1240.CR3").string());
  EXPECT_EQ(Name(numbered, "destination"), (out / "2023/05/IMG_1240 (2).xmp").string());

  // The sidecar a raw and its JPEG share keeps its name whichever took it.
  Tree moved = library;
  for (const char* name : {"IMG_1234.CR3", "IMG_1234.JPG", "IMG_1234.xmp", "IMG_1235.CR3", "IMG_1235.CR3.xmp"})
    moved[std::string("2023/05/") + name] = card.at(std::string("DCIM/100CANON/") + name);
  moved["2023/05/IMG_1240 (2).CR3"] = card.at("DCIM/100CANON/IMG_1240.CR3");
  moved["2023/05/IMG_1240 (2).xmp"] = card.at("DCIM/100CANON/IMG_1240.xmp");
  moved["2021/07/MVI_1236.MP4"] = card.at("DCIM/100CANON/MVI_1236.MP4");
  moved["2021/07/MVI_1236.THM"] = kExifJpeg;
  moved["2022/03/IMG_1237.CR3"] = card.at("DCIM/100CANON/IMG_1237.CR3");
  moved["2022/03/IMG_1237.xmp"] = card.at("DCIM/100CANON/IMG_1237.xmp");
  EXPECT_EQ(Snapshot(out), moved);
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/100CANON/", ""},
                                {"DCIM/CANONMSC/M0100.CTG", card.at("DCIM/CANONMSC/M0100.CTG")},
                                {"MISC/AUTPRINT.MRK", card.at("MISC/AUTPRINT.MRK")}}));
  EXPECT_EQ(r.err.rfind("brindlecot-sort: 6 files moved (1 under a numbered name), 1 with another file of its shot, 5 sidecars with their photos, in ", 0), 0u) << r.err;

  const Result undo = RunSort({"--undo", journal.string()});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(in), card);
  EXPECT_EQ(Snapshot(out), library);
}

// A photo or video with no date of its own is dated by its sidecar under
// `taken`, with --sidecars or without: without it the sidecar only dates,
// and stays in INPUT counted among the files left. A run dating by other
// sources reads no sidecar. The dry run dates as the run.
TEST(Cli, SidecarsDateTheirMediaWithOrWithoutTheSwitch) {
  const std::string canon = "DCIM/100CANON/", takeout = "Takeout/Google Photos/Photos from 1987/";
  const Tree media = {{canon + "IMG_1300.CR3", "raw 1300, no date in it"},
                      {canon + "MVI_1301.MP4", "movie, no date in it"},
                      {takeout + "scan.jpg", kJpeg + "a scanned print"}};
  const Tree sidecars = {{canon + "IMG_1300.xmp", Xmp("2019-03-04T05:06:07")},
                         {canon + "MVI_1301.THM", kExifJpeg},  // 2021-07-08
                         {takeout + "scan.jpg.json", TakeoutJson("scan.jpg", "566568000")}};  // 1987-12-15 12:00 UTC
  // Where each lands, by its name, under `taken`: the sidecars beside their media.
  const std::map<std::string, std::string> dated = {{"IMG_1300.CR3", "2019/03/"}, {"IMG_1300.xmp", "2019/03/"},
                                                    {"MVI_1301.MP4", "2021/07/"}, {"MVI_1301.THM", "2021/07/"},
                                                    {"scan.jpg", "1987/12/"},     {"scan.jpg.json", "1987/12/"}};
  const struct {
    const char* dateFrom;
    bool sidecars;
  } cases[] = {{"taken", false}, {"taken", true}, {"name-any,taken", false}, {"name-any", false}, {"name-any", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dateFrom) + (c.sidecars ? " --sidecars" : ""));
    const bool taken = std::string_view(c.dateFrom).find("taken") != std::string_view::npos;
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    Tree input = media;
    input.insert(sidecars.begin(), sidecars.end());
    MakeTree(in, input);
    std::vector<std::string> args = {"--ignore-case", "--ext",  "cr3",       "--date-from", c.dateFrom, "--layout",
                                     "{year}/{month}", "--json", in.string(), out.string()};
    if (c.sidecars) args.insert(args.begin(), "--sidecars");
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    const Result plan = RunSort(dry);
    ASSERT_EQ(plan.status, 0) << plan.err;
    const Result r = RunSort(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));

    Tree placed, left;
    for (const Tree* t : {&media, &sidecars}) {
      for (const auto& [rel, content] : *t) {
        const bool isSidecar = t == &sidecars;
        if (isSidecar && !c.sidecars) {
          left[rel] = content;
          continue;
        }
        const std::string name = fs::path(rel).filename().string();
        placed[(taken ? dated.at(name) : "others/") + name] = content;
      }
    }
    EXPECT_EQ(Snapshot(out), placed);
    // Moved: INPUT keeps only the sidecars left, or its emptied folders.
    EXPECT_EQ(Snapshot(in), (left.empty() ? Tree{{canon, ""}, {takeout, ""}} : left));
    const std::string dates = taken ? "dates: 3 taken, 0 in others/" : "dates: 3 in others/";
    EXPECT_NE(r.err.find(dates), std::string::npos) << r.err;
    EXPECT_NE(plan.err.find(dates), std::string::npos) << plan.err;
    const std::string leftLine = "3 other files left in the input: 1 .THM, 1 .json, 1 .xmp";
    EXPECT_EQ(r.err.find(leftLine) != std::string::npos, !c.sidecars) << r.err;
  }
}

}  // namespace
