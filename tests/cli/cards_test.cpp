// --library on cards shaped as cameras write them, run in this process on
// every platform: what goes into the library, what travels with what, and
// what stays on the card and why, wherever the card stands below INPUT and
// whatever the machine's zone.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Options.h"
#include "cli/SortCommand.h"
#include "support/InZone.h"
#include "support/JsonLines.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::Tree;

// A local wall time, as the card's clock set a file's modification time.
struct Moment {
  int year, month, day, hour = 12, minute = 0;
};

fs::file_time_type Local(const Moment& m) {
  std::tm t{};
  t.tm_year = m.year - 1900, t.tm_mon = m.month - 1, t.tm_mday = m.day, t.tm_hour = m.hour, t.tm_min = m.minute;
  t.tm_isdst = -1;
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

struct CardCase {
  const char* name;
  Tree card;
  Moment modified;                              // each file's modification time
  std::map<std::string, Moment> modifiedApart;  // but these files'
  Tree library;                                 // OUTPUT after the run
  std::map<std::string, std::string> sidecarOf;  // on the card: sidecar -> its media
  std::map<std::string, std::string> left;       // on the card: what stays, and why
  std::string done;                              // the summary's first line, before its time
  std::string summary;                           // the lines after it
};

// A case by its name, where a test fails.
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

struct Printed {
  int status;
  std::string out, err;
};

Printed Sort(std::vector<std::string> args) {
  args.insert(args.begin(), "brindlecot-sort");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  cli::Options o;
  if (const auto exit = cli::ParseArgs(static_cast<int>(argv.size()), argv.data(), o)) return {*exit, "", ""};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = cli::RunSort(o);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

using support::JsonLines;

std::string Below(const nlohmann::json& j, const char* key, const fs::path& root) {
  return fs::path(j[key].get<std::string>()).lexically_relative(root).generic_string();
}

struct Reading {
  std::set<std::tuple<std::string, std::string, std::string>> placed;  // action, source, destination
  std::map<std::string, std::string> sidecarOf, left;
};

// What the JSON lines tell, the sources below the card, the destinations below OUTPUT.
Reading Read(const std::string& out, const fs::path& card, const fs::path& library) {
  Reading r;
  for (const auto& j : JsonLines(out)) {
    if (j["type"] != "file") continue;
    const std::string source = Below(j, "source", card);
    if (j["action"] == "skipped") {
      r.left[source] = !j.contains("reason")   ? "not collected"
                       : j["reason"] == "junk" ? j["junk"].get<std::string>()
                                               : j["reason"].get<std::string>();
      continue;
    }
    if (j["action"] == "sidecar") r.sidecarOf[source] = Below(j, "of", card);
    r.placed.emplace(j["action"].get<std::string>(), source, Below(j, "destination", library));
  }
  return r;
}

// The files of `t` named in `keys`, with their content.
Tree Only(const Tree& t, const std::map<std::string, std::string>& keys) {
  Tree kept;
  for (const auto& [rel, why] : keys) kept[rel] = t.at(rel);
  return kept;
}

// The files of a snapshot, the folders a move emptied left out.
Tree FilesOf(const Tree& t) {
  Tree files;
  for (const auto& [rel, content] : t)
    if (rel.empty() || rel.back() != '/') files.emplace(rel, content);
  return files;
}

using Param = std::tuple<CardCase, const char*, const char*>;  // the card, its place below INPUT, the zone

class Cards : public testing::TestWithParam<Param> {};

// The card moved into a library: each photo and video into its month, its
// sidecars and the other files of its shot with it, the card's own copies
// of its clips and what is no photo left; the dry run foreseeing it all.
TEST_P(Cards, MovedIntoALibrary) {
  const auto& [c, at, zone] = GetParam();
  support::InZone inZone(zone);
  support::TempDir dir;
  const fs::path in = dir.path() / "in", card = in / at, out = dir.path() / "library";
  support::MakeTree(card, c.card);
  for (const auto& [rel, content] : c.card) {
    const auto apart = c.modifiedApart.find(rel);
    fs::last_write_time(card / rel, Local(apart == c.modifiedApart.end() ? c.modified : apart->second));
  }

  const std::vector<std::string> args = {"--library", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Tree before = support::Snapshot(in);
  const Printed plan = Sort(dry);
  ASSERT_EQ(plan.status, cli::kExitOk) << plan.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(support::Snapshot(in), before);
  const Printed run = Sort(args);
  ASSERT_EQ(run.status, cli::kExitOk) << run.err;

  EXPECT_EQ(support::Photos(out), c.library);
  EXPECT_EQ(FilesOf(support::Snapshot(card)), Only(c.card, c.left));
  const Reading real = Read(run.out, card, out), planned = Read(plan.out, card, out);
  EXPECT_EQ(real.left, c.left);
  EXPECT_EQ(real.sidecarOf, c.sidecarOf);
  EXPECT_EQ(planned.placed, real.placed);
  EXPECT_EQ(planned.sidecarOf, real.sidecarOf);
  EXPECT_EQ(planned.left, real.left);

  EXPECT_EQ(run.err.rfind("brindlecot-sort: " + c.done + ", in ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), c.summary);
  EXPECT_EQ(plan.err.substr(plan.err.find('\n') + 1), c.summary);
}

// A GoPro recording past midnight at a month's end: its second chapter,
// modified in June, goes into May with the first, its thumbnail with it;
// the next recording is a shot of its own; the proxies (.LRV) are no
// photo's or video's extension.
CardCase GoPro() {
  return {"GoPro",
          {{"DCIM/100GOPRO/GX010123.MP4", "chapter 1"},
           {"DCIM/100GOPRO/GX020123.MP4", "chapter 2"},
           {"DCIM/100GOPRO/GX010123.THM", "its thumbnail"},
           {"DCIM/100GOPRO/GL010123.LRV", "proxy 1"},
           {"DCIM/100GOPRO/GL020123.LRV", "proxy 2"},
           {"DCIM/100GOPRO/GX010124.MP4", "the next recording"}},
          {2024, 5, 31, 23, 52},
          {{"DCIM/100GOPRO/GX020123.MP4", {2024, 6, 1, 0, 10}}, {"DCIM/100GOPRO/GX010124.MP4", {2024, 6, 1, 9, 0}}},
          {{"2024/05/GX010123.MP4", "chapter 1"},
           {"2024/05/GX020123.MP4", "chapter 2"},
           {"2024/05/GX010123.THM", "its thumbnail"},
           {"2024/06/GX010124.MP4", "the next recording"}},
          {{"DCIM/100GOPRO/GX010123.THM", "DCIM/100GOPRO/GX010123.MP4"}},
          {{"DCIM/100GOPRO/GL010123.LRV", "not collected"}, {"DCIM/100GOPRO/GL020123.LRV", "not collected"}},
          "3 files moved, 1 with another file of its shot, 1 sidecar with its photo",
          "brindlecot-sort: dates: 3 modified, 0 in others/\n"
          "brindlecot-sort: 2 other files left in the input: 2 .LRV\n"};
}

// A Sony camera's card: a raw and its JPEG as one shot, a clip; the card's
// thumbnails of its clips and their proxies, under a photo's and a video's
// extension, and its own files stay.
CardCase Sony() {
  return {"Sony",
          {{"DCIM/100MSDCF/DSC00001.ARW", "raw 1"},
           {"DCIM/100MSDCF/DSC00001.JPG", "jpeg 1"},
           {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "clip 1"},
           {"PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", "thumbnail of clip 1"},
           {"PRIVATE/M4ROOT/THMBNL/C0002T01.JPG", "thumbnail of a clip deleted"},
           {"PRIVATE/M4ROOT/SUB/C0001S03.MP4", "proxy of clip 1"},
           {"PRIVATE/M4ROOT/MEDIAPRO.XML", "the card's index"},
           {"PRIVATE/M4ROOT/STATUS.BIN", "status"}},
          {2024, 5, 18, 10, 0},
          {},
          {{"2024/05/DSC00001.ARW", "raw 1"}, {"2024/05/DSC00001.JPG", "jpeg 1"}, {"2024/05/C0001.MP4", "clip 1"}},
          {},
          {{"PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", "card thumbnail"},
           {"PRIVATE/M4ROOT/THMBNL/C0002T01.JPG", "card thumbnail"},
           {"PRIVATE/M4ROOT/SUB/C0001S03.MP4", "proxy clip"},
           {"PRIVATE/M4ROOT/MEDIAPRO.XML", "not collected"},
           {"PRIVATE/M4ROOT/STATUS.BIN", "not collected"}},
          "3 files moved, 1 with another file of its shot",
          "brindlecot-sort: dates: 3 modified, 0 in others/\n"
          "brindlecot-sort: 2 other files left in the input: 1 .BIN, 1 .XML\n"
          "brindlecot-sort: left 3 junk files (2 card thumbnails, 1 proxy clip)\n"};
}

// A DJI drone's card: a clip with its flight record beside it, a photo
// with none; the proxy (.LRF) is no video's extension.
CardCase Dji() {
  return {"DJI",
          {{"DCIM/100MEDIA/DJI_0001.MP4", "clip 1"},
           {"DCIM/100MEDIA/DJI_0001.SRT", "1\n00:00:00,000 --> 00:00:00,033\nFrameCnt: 1\n"},
           {"DCIM/100MEDIA/DJI_0001.LRF", "proxy 1"},
           {"DCIM/100MEDIA/DJI_0002.JPG", "photo 2"}},
          {2024, 5, 20, 18, 30},
          {},
          {{"2024/05/DJI_0001.MP4", "clip 1"},
           {"2024/05/DJI_0001.SRT", "1\n00:00:00,000 --> 00:00:00,033\nFrameCnt: 1\n"},
           {"2024/05/DJI_0002.JPG", "photo 2"}},
          {{"DCIM/100MEDIA/DJI_0001.SRT", "DCIM/100MEDIA/DJI_0001.MP4"}},
          {{"DCIM/100MEDIA/DJI_0001.LRF", "not collected"}},
          "2 files moved, 1 sidecar with its photo",
          "brindlecot-sort: dates: 2 modified, 0 in others/\n"
          "brindlecot-sort: 1 other file left in the input: 1 .LRF\n"};
}

// An Insta360 camera's card, imported into June: its photo and the two
// lenses' files of one clip dated by their names, its proxy of that clip,
// under the clip's own extension, left.
CardCase Insta360() {
  return {"Insta360",
          {{"DCIM/Camera01/IMG_20240501_101010_00_001.insp", "photo 1"},
           {"DCIM/Camera01/VID_20240501_111111_00_002.insv", "clip 2, front lens"},
           {"DCIM/Camera01/VID_20240501_111111_10_002.insv", "clip 2, back lens"},
           {"DCIM/Camera01/LRV_20240501_111111_11_002.insv", "proxy of clip 2"}},
          {2024, 6, 3, 9, 0},
          {},
          {{"2024/05/IMG_20240501_101010_00_001.insp", "photo 1"},
           {"2024/05/VID_20240501_111111_00_002.insv", "clip 2, front lens"},
           {"2024/05/VID_20240501_111111_10_002.insv", "clip 2, back lens"}},
          {},
          {{"DCIM/Camera01/LRV_20240501_111111_11_002.insv", "proxy clip"}},
          "3 files moved",
          "brindlecot-sort: dates: 3 name-any, 0 in others/\n"
          "brindlecot-sort: left 1 junk file (1 proxy clip)\n"};
}

INSTANTIATE_TEST_SUITE_P(Cli, Cards,
                         testing::Combine(testing::Values(GoPro(), Sony(), Dji(), Insta360()),
                                          testing::Values("", "backup/card 2/"), testing::Values("EST5", "JST-9")),
                         [](const auto& p) {
                           std::string name = std::get<0>(p.param).name;
                           name += *std::get<1>(p.param) ? "_BelowInput" : "_AtInput";
                           name += std::get<2>(p.param)[0] == 'E' ? "_WestOfUtc" : "_EastOfUtc";
                           return name;
                         });

}  // namespace
