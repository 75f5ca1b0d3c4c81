// brindlecot-sort's --library with its sidecars on cards, phones and
// exports shaped like the devices' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/InZone.h"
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

// Apple's adjustments of one photo, a property list.
std::string Aae(const std::string& photo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>adjustmentFormatIdentifier</key><string>com.apple.photo</string><key>of</key><string>" +
         photo + "</string></dict></plist>\n";
}

// One way a run may go: a sidecar two media share goes with the first of
// them the file system lists, so that a case may have one for each.
struct Outcome {
  std::map<std::string, std::string> sidecarOf;  // below INPUT: sidecar -> its media
  Tree placed;                                   // the whole OUTPUT after the run
};

struct LibraryCase {
  const char* name;
  Tree sources;
  Day modified;                              // each source's modification time
  std::map<std::string, Day> modifiedApart;  // but these sources'
  Tree library;                              // OUTPUT before the run
  std::vector<Outcome> outcomes;
  std::map<std::string, std::string> how;  // below INPUT: action (how a sidecar was placed) and what dated it
  std::map<std::string, std::string> left;
  std::string done;     // the summary's first line, before its time
  std::string summary;  // the lines after the first
};

class LibraryDevices : public testing::TestWithParam<LibraryCase> {};

// (source -> its media) of the sidecars in the JSON lines, below INPUT.
std::map<std::string, std::string> SidecarsOf(const std::vector<nlohmann::json>& lines, const fs::path& in) {
  std::map<std::string, std::string> of;
  for (const auto& j : lines)
    if (j["type"] == "file" && j["action"] == "sidecar")
      of[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
          fs::path(Name(j, "of")).lexically_relative(in).generic_string();
  return of;
}

// The device copied into a library: each media by its best date into year
// and month folders, each sidecar with it under its final name and dated
// as it, what belongs to no media left; the dry run foreseeing all of it.
TEST_P(LibraryDevices, CopyEachPhotoWithItsSidecars) {
  const LibraryCase& c = GetParam();
  // West of UTC, so that a date told in UTC (Takeout's) shows in local time.
  support::InZone zone("EST5");
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, c.sources);
  for (const auto& [rel, content] : c.sources) {
    const auto apart = c.modifiedApart.find(rel);
    fs::last_write_time(in / rel, Noon(apart == c.modifiedApart.end() ? c.modified : apart->second));
  }
  fs::create_directories(out);
  MakeTree(out, c.library);

  const std::vector<std::string> args = {"--library", "--copy", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), c.library);
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);

  const auto sidecarOf = SidecarsOf(lines, in);
  const auto outcome =
      std::find_if(c.outcomes.begin(), c.outcomes.end(), [&](const Outcome& o) { return o.sidecarOf == sidecarOf; });
  ASSERT_NE(outcome, c.outcomes.end()) << r.out;
  EXPECT_EQ(Photos(out), outcome->placed);
  EXPECT_EQ(Snapshot(in), c.sources);
  EXPECT_EQ(LeftWhy(r.out, in), c.left);

  std::map<std::string, std::string> how;
  std::map<std::string, fs::path> at;  // source -> destination
  for (const auto& j : lines) {
    if (j["type"] != "file" || j["action"] == "skipped") continue;
    const std::string action = j["action"] == "sidecar" ? "sidecar " + j["placed_as"].get<std::string>()
                                                        : j["action"].get<std::string>();
    how[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
        action + " " + (j["date_from"].is_null() ? "-" : j["date_from"].get<std::string>());
    at[Name(j, "source")] = Name(j, "destination");
  }
  EXPECT_EQ(how, c.how) << r.out;
  // Each sidecar lies in its media's folder, whatever name either took.
  for (const auto& [sidecar, media] : sidecarOf)
    EXPECT_EQ(at.at((in / sidecar).string()).parent_path(), at.at((in / media).string()).parent_path()) << sidecar;

  // The dry run foresaw every destination and every sidecar's media.
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(lines));
  EXPECT_EQ(SidecarsOf(JsonLines(plan.out), in), sidecarOf);
  EXPECT_EQ(LeftWhy(plan.out, in), c.left);

  EXPECT_EQ(r.err.rfind("brindlecot-sort: " + c.done + ", in ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.summary);
  EXPECT_EQ(plan.err.substr(plan.err.find('\n') + 1), c.summary);
  EXPECT_EQ(lines.back()["sidecars"], sidecarOf.size());
}

// An iPhone as Image Capture or Windows Photos import it, every file
// dated by its modification time: the adjustments beside their photo
// (the original's "O" name from iOS 16 on) dated as it rather than as
// themselves, the edited render and the Live Photo's movie their own
// files, adjustments with no photo left.
LibraryCase IPhoneImport() {
  const Tree sources = {{"DCIM/100APPLE/IMG_0001.HEIC", "heic 1"},
                        {"DCIM/100APPLE/IMG_0001.AAE", Aae("IMG_0001")},
                        {"DCIM/100APPLE/IMG_0002.HEIC", "heic 2"},
                        {"DCIM/100APPLE/IMG_E0002.HEIC", "heic 2, edited"},
                        {"DCIM/100APPLE/IMG_O0002.AAE", Aae("IMG_0002")},
                        {"DCIM/100APPLE/IMG_0003.HEIC", "heic 3, a Live Photo"},
                        {"DCIM/100APPLE/IMG_0003.MOV", "its movie"},
                        {"DCIM/100APPLE/IMG_0004.PNG", "a screenshot"},
                        {"DCIM/100APPLE/IMG_0009.AAE", Aae("IMG_0009")}};
  Tree placed = {{"2023/06/IMG_0001.HEIC", "heic 1"},
                 {"2023/06/IMG_0001.AAE", Aae("IMG_0001")},
                 {"2023/07/IMG_0002.HEIC", "heic 2"},
                 {"2023/07/IMG_E0002.HEIC", "heic 2, edited"},
                 {"2023/07/IMG_O0002.AAE", Aae("IMG_0002")},
                 {"2023/07/IMG_0003.HEIC", "heic 3, a Live Photo"},
                 {"2023/07/IMG_0003.MOV", "its movie"},
                 {"2023/08/IMG_0004.PNG", "a screenshot"}};
  return {"IPhoneImport",
          sources,
          {2024, 1, 20},  // the day of the import, the adjustments' own
          {{"DCIM/100APPLE/IMG_0001.HEIC", {2023, 6, 10}},
           {"DCIM/100APPLE/IMG_0002.HEIC", {2023, 7, 1}},
           {"DCIM/100APPLE/IMG_E0002.HEIC", {2023, 7, 1}},
           {"DCIM/100APPLE/IMG_0003.HEIC", {2023, 7, 2}},
           {"DCIM/100APPLE/IMG_0003.MOV", {2023, 7, 2}},
           {"DCIM/100APPLE/IMG_0004.PNG", {2023, 8, 15}}},
          {},
          {{{{"DCIM/100APPLE/IMG_0001.AAE", "DCIM/100APPLE/IMG_0001.HEIC"},
             {"DCIM/100APPLE/IMG_O0002.AAE", "DCIM/100APPLE/IMG_0002.HEIC"}},
            placed}},
          {{"DCIM/100APPLE/IMG_0001.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_0001.AAE", "sidecar copied modified"},
           {"DCIM/100APPLE/IMG_0002.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_E0002.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_O0002.AAE", "sidecar copied modified"},
           {"DCIM/100APPLE/IMG_0003.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_0003.MOV", "copied modified"},
           {"DCIM/100APPLE/IMG_0004.PNG", "copied modified"}},
          {{"DCIM/100APPLE/IMG_0009.AAE", "not collected"}},
          "6 files copied, 2 with another file of their shot, 2 sidecars with their photos",
          "brindlecot-sort: dates: 6 modified, 0 in others/\n"
          "brindlecot-sort: 1 other file left in the input: 1 .AAE\n"};
}

// The Canon card into a library that holds an earlier IMG_1234.CR3 in the
// same month: the new raw is numbered, its JPEG with it (one shot, one
// name), and the XMP they share goes with whichever of the two is listed
// first, under the one name they take.
LibraryCase CanonIntoLibrary() {
  const Tree library = {{"2023/05/IMG_1234.CR3", "an earlier raw 1234"}};
  Tree placed = library;
  placed["2023/05/IMG_1234 (2).CR3"] = "raw 1234";
  placed["2023/05/IMG_1234 (2).JPG"] = kJpeg + "1234";
  placed["2023/05/IMG_1235.CR3"] = "raw 1235";
  placed["2023/05/IMG_1235.CR3.xmp"] = Xmp() + "1235";
  placed["2021/07/MVI_1236.MP4"] = "movie, no date in it";  // by its thumbnail's EXIF
  placed["2021/07/MVI_1236.THM"] = kExifJpeg;
  placed["2022/03/IMG_1237.CR3"] = "raw 1237, no date in it";  // by its XMP
  placed["2022/03/IMG_1237.xmp"] = Xmp("2022-03-04T05:06:07");
  const std::map<std::string, std::string> of = {{"DCIM/100CANON/IMG_1235.CR3.xmp", "DCIM/100CANON/IMG_1235.CR3"},
                                                 {"DCIM/100CANON/MVI_1236.THM", "DCIM/100CANON/MVI_1236.MP4"},
                                                 {"DCIM/100CANON/IMG_1237.xmp", "DCIM/100CANON/IMG_1237.CR3"}};
  Outcome withRaw{of, placed}, withJpeg{of, placed};
  withRaw.sidecarOf["DCIM/100CANON/IMG_1234.xmp"] = "DCIM/100CANON/IMG_1234.CR3";
  withRaw.placed["2023/05/IMG_1234 (2).xmp"] = Xmp();
  withJpeg.sidecarOf["DCIM/100CANON/IMG_1234.xmp"] = "DCIM/100CANON/IMG_1234.JPG";
  withJpeg.placed["2023/05/IMG_1234 (2).xmp"] = Xmp();
  return {"CanonCard",
          CanonCard(),
          {2023, 5, 6},
          {},
          library,
          {withRaw, withJpeg},
          {{"DCIM/100CANON/IMG_1234.CR3", "renamed modified"},
           {"DCIM/100CANON/IMG_1234.JPG", "renamed modified"},
           {"DCIM/100CANON/IMG_1234.xmp", "sidecar copied modified"},
           {"DCIM/100CANON/IMG_1235.CR3", "copied modified"},
           {"DCIM/100CANON/IMG_1235.CR3.xmp", "sidecar copied modified"},
           {"DCIM/100CANON/MVI_1236.MP4", "copied taken"},
           {"DCIM/100CANON/MVI_1236.THM", "sidecar copied taken"},
           {"DCIM/100CANON/IMG_1237.CR3", "copied taken"},
           {"DCIM/100CANON/IMG_1237.xmp", "sidecar copied taken"}},
          {{"DCIM/CANONMSC/M0100.CTG", "not collected"}, {"MISC/AUTPRINT.MRK", "not collected"}},
          "5 files copied (2 under a numbered name), 1 with another file of its shot, 4 sidecars with their photos",
          "brindlecot-sort: dates: 2 taken, 3 modified, 0 in others/\n"
          "brindlecot-sort: 2 other files left in the input: 1 .CTG, 1 .MRK\n"};
}

// A Google Takeout export, every file modified the day it was unpacked:
// each photo dated by its JSON, whatever shape Takeout gave that JSON's
// name; the album's and the export's own JSON left.
LibraryCase GoogleTakeout() {
  const std::string year = "Takeout/Google Photos/Photos from 2019/", album = "Takeout/Google Photos/Rome 2019/";
  const std::string longName = "a_very_long_file_name_from_some_app_2015_export.jpg";
  const std::string cutJson = "a_very_long_file_name_from_some_app_2015_expor.json";  // 51 characters
  const std::string pair = "IMG_20190101_123456.jpg";
  const Tree sources = {
      {year + pair, kJpeg + "new year"},
      {year + pair + ".json", TakeoutJson(pair, "1546346096")},  // 2019-01-01 12:34:56 UTC
      {year + "IMG_20190101_123456(1).jpg", kJpeg + "another of that name"},
      {year + "IMG_20190101_123456.jpg(1).json", TakeoutJson(pair, "1546346100")},
      {year + "scan.jpg", kJpeg + "a scanned print"},
      // 1987-01-01 00:00 UTC: the evening before in the zone of the test.
      {year + "scan.jpg.supplemental-metadata.json", TakeoutJson("scan.jpg", "536457600")},
      {year + longName, kJpeg + "long"},
      {year + cutJson, TakeoutJson(longName, "1434024000")},  // 2015-06-11 12:00 UTC
      {album + "IMG_20190405_101010.jpg", kJpeg + "rome"},
      {album + "IMG_20190405_101010.jpg.json", TakeoutJson("IMG_20190405_101010.jpg", "1554459010")},
      {album + "metadata.json", "{\n  \"title\": \"Rome 2019\"\n}\n"},
      {"Takeout/Google Photos/print-subscriptions.json", "{}\n"},
      {"Takeout/archive_browser.html", "<html></html>\n"}};
  const Tree placed = {
      {"2019/01/" + pair, kJpeg + "new year"},
      {"2019/01/" + pair + ".json", TakeoutJson(pair, "1546346096")},
      {"2019/01/IMG_20190101_123456(1).jpg", kJpeg + "another of that name"},
      {"2019/01/IMG_20190101_123456.jpg(1).json", TakeoutJson(pair, "1546346100")},
      {"1986/12/scan.jpg", kJpeg + "a scanned print"},
      {"1986/12/scan.jpg.supplemental-metadata.json", TakeoutJson("scan.jpg", "536457600")},
      {"2015/06/" + longName, kJpeg + "long"},
      {"2015/06/" + cutJson, TakeoutJson(longName, "1434024000")},
      {"2019/04/IMG_20190405_101010.jpg", kJpeg + "rome"},
      {"2019/04/IMG_20190405_101010.jpg.json", TakeoutJson("IMG_20190405_101010.jpg", "1554459010")}};
  return {"GoogleTakeout",
          sources,
          {2024, 2, 2},
          {},
          {},
          {{{{year + pair + ".json", year + pair},
             {year + "IMG_20190101_123456.jpg(1).json", year + "IMG_20190101_123456(1).jpg"},
             {year + "scan.jpg.supplemental-metadata.json", year + "scan.jpg"},
             {year + cutJson, year + longName},
             {album + "IMG_20190405_101010.jpg.json", album + "IMG_20190405_101010.jpg"}},
            placed}},
          {{year + pair, "copied taken"},
           {year + pair + ".json", "sidecar copied taken"},
           {year + "IMG_20190101_123456(1).jpg", "copied taken"},
           {year + "IMG_20190101_123456.jpg(1).json", "sidecar copied taken"},
           {year + "scan.jpg", "copied taken"},
           {year + "scan.jpg.supplemental-metadata.json", "sidecar copied taken"},
           {year + longName, "copied taken"},
           {year + cutJson, "sidecar copied taken"},
           {album + "IMG_20190405_101010.jpg", "copied taken"},
           {album + "IMG_20190405_101010.jpg.json", "sidecar copied taken"}},
          {{album + "metadata.json", "not collected"},
           {"Takeout/Google Photos/print-subscriptions.json", "not collected"},
           {"Takeout/archive_browser.html", "not collected"}},
          "5 files copied, 5 sidecars with their photos",
          "brindlecot-sort: dates: 5 taken, 0 in others/\n"
          "brindlecot-sort: 3 other files left in the input: 2 .json, 1 .html\n"};
}

INSTANTIATE_TEST_SUITE_P(Cli, LibraryDevices, testing::Values(IPhoneImport(), CanonIntoLibrary(), GoogleTakeout()),
                         [](const auto& p) { return p.param.name; });

}  // namespace
