// brindlecot-sort's --library on video cameras' cards whose clips' dates
// are told by the camera's own clock or by the XML beside the clip, in two
// time zones: a clip goes to the month where it was shot, wherever the
// machine sorting it stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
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

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// Seconds since 1904 of a date and time, counted as if in UTC.
std::uint32_t Since1904(int y, int m, int d, int hh, int mm) {
  y -= m <= 2;
  const int era = y / 400, yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t days = std::int64_t{era} * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return static_cast<std::uint32_t>(days * 86400 + hh * 3600 + mm * 60 + 2082844800);
}

// An MP4 whose movie header was created at `created`, the user data after it.
std::string Movie(std::uint32_t created, const std::string& udta = "") {
  const std::string mvhd = Box("mvhd", std::string(4, '\0') + Be32(created) + Be32(created) + std::string(88, '\0'));
  return Box("ftyp", "mp41" + Be32(0) + "mp41") + Box("mdat", std::string(32, '\0')) +
         Box("moov", mvhd + (udta.empty() ? "" : Box("udta", udta)));
}

// Sony's XML beside a clip, its CreationDate as the camera wrote it.
std::string ClipXml(const std::string& creation) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\">\n"
         "\t<Duration value=\"1500\"/>\n"
         "\t<CreationDate value=\"" +
         creation +
         "\"/>\n"
         "\t<Device manufacturer=\"Sony\" modelName=\"ILCE-7M4\"/>\n"
         "</NonRealTimeMeta>\n";
}

struct Zone {
  std::size_t index;  // of the case's OUTPUT
  const char* tz;
  const char* name;  // of the test
};
const Zone kZones[] = {{0, "UTC", "UTC"}, {1, "Europe/Berlin", "Berlin"}};

struct CardCase {
  const char* name;
  Tree sources;
  Tree library;                                  // OUTPUT before the run
  Tree placed[std::size(kZones)];                // the whole OUTPUT after it, in each zone
  std::map<std::string, std::string> left;       // below INPUT: why each stays
  std::map<std::string, std::string> sidecarOf;  // below INPUT: sidecar -> its media
  std::vector<std::string> emptied;              // the folders the move leaves empty
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const Zone& z, std::ostream* os) { *os << z.tz; }

class CardDates : public testing::TestWithParam<std::tuple<CardCase, Zone>> {};

// The card moved into a library with its journal: each clip and its
// sidecars in the month it was shot, under one name, what is no media left
// on the card; the dry run foreseeing it, the undo putting all back.
TEST_P(CardDates, MovedIntoTheMonthItWasShotAndBack) {
  const auto& [c, zone] = GetParam();
  const std::size_t z = zone.index;
  support::InZone inZone(zone.tz);
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "journal.jsonl";
  MakeTree(in, c.sources);
  // Modified long after: a clip dated by its modification time would show.
  for (const auto& [rel, content] : c.sources) fs::last_write_time(in / rel, Noon({2024, 9, 10}));
  fs::create_directories(out);
  MakeTree(out, c.library);

  const std::vector<std::string> args = {"--library", "--json", "--journal", journal.string(), in.string(),
                                         out.string()};
  const Result plan = RunSort({"--library", "--json", "--dry-run", in.string(), out.string()});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Photos(out), c.placed[z]) << r.out;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));
  EXPECT_EQ(LeftWhy(r.out, in), c.left);
  Tree stays;
  for (const auto& [rel, why] : c.left) stays[rel] = c.sources.at(rel);
  for (const std::string& folder : c.emptied) stays[folder + "/"] = "";
  EXPECT_EQ(Snapshot(in), stays);
  std::map<std::string, std::string> sidecarOf;
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file" && j["action"] == "sidecar")
      sidecarOf[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
          fs::path(Name(j, "of")).lexically_relative(in).generic_string();
  EXPECT_EQ(sidecarOf, c.sidecarOf);

  const Result undo = RunSort({"--undo", journal.string()});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(in), c.sources);
  EXPECT_EQ(Photos(out), c.library);
}

// A GoPro's card: its header holds the camera's own time, 23:52 on 31 May,
// told by the firmware in its user data; its thumbnail travels with it, its
// low-resolution proxy stays. Another camera's clip with the same header
// and no such mark is UTC: 01:52 on 1 June in Berlin.
CardCase GoProCard() {
  const std::uint32_t lateMay = Since1904(2024, 5, 31, 23, 52);
  const std::string gopro = Movie(lateMay, Box("FIRM", "HD9.01.01.60.00") + Box("LENS", "LAJ8052311101010"));
  const std::string other = Movie(lateMay);
  const std::string thm = kJpeg + "GoPro thumbnail", lrv = "low resolution proxy";
  const Tree sources = {{"DCIM/100GOPRO/GX010123.MP4", gopro},
                        {"DCIM/100GOPRO/GX010123.THM", thm},
                        {"DCIM/100GOPRO/GL010123.LRV", lrv},
                        {"DCIM/100MEDIA/MVI_0001.MP4", other}};
  return {"GoPro",
          sources,
          {},
          {{{"2024/05/GX010123.MP4", gopro}, {"2024/05/GX010123.THM", thm}, {"2024/05/MVI_0001.MP4", other}},
           {{"2024/05/GX010123.MP4", gopro}, {"2024/05/GX010123.THM", thm}, {"2024/06/MVI_0001.MP4", other}}},
          {{"DCIM/100GOPRO/GL010123.LRV", "not collected"}},
          {{"DCIM/100GOPRO/GX010123.THM", "DCIM/100GOPRO/GX010123.MP4"}},
          {"DCIM/100MEDIA"}};
}

// A Sony camera's card: the clip's header in UTC (22:30 on 31 May), its XML
// telling 00:30 on 1 June two hours east, as written; the library holds an
// earlier card's C0001.MP4 there, so the clip and its XML take one number.
// A clip with no XML keeps its header's date, at noon in any zone.
CardCase SonyCard() {
  const std::string clip = Movie(Since1904(2024, 5, 31, 22, 30)), xml = ClipXml("2024-06-01T00:30:00+02:00");
  const std::string noXml = Movie(Since1904(2024, 6, 2, 12, 0));
  const std::string earlier = Movie(Since1904(2024, 6, 1, 9, 0)) + "an earlier card's";
  const std::string clips = "PRIVATE/M4ROOT/CLIP/";
  const Tree sources = {{clips + "C0001.MP4", clip},
                        {clips + "C0001M01.XML", xml},
                        {clips + "C0002.MP4", noXml},
                        {"PRIVATE/M4ROOT/MEDIAPRO.XML", "<MediaProfile/>"}};
  const Tree library = {{"2024/06/C0001.MP4", earlier}};
  Tree placed = library;
  placed["2024/06/C0001 (2).MP4"] = clip;
  placed["2024/06/C0001 (2)M01.XML"] = xml;
  placed["2024/06/C0002.MP4"] = noXml;
  return {"Sony",
          sources,
          library,
          {placed, placed},
          {{"PRIVATE/M4ROOT/MEDIAPRO.XML", "not collected"}},
          {{clips + "C0001M01.XML", clips + "C0001.MP4"}},
          {"PRIVATE/M4ROOT/CLIP"}};
}

INSTANTIATE_TEST_SUITE_P(Cli, CardDates, testing::Combine(testing::Values(GoProCard(), SonyCard()),
                                                          testing::ValuesIn(kZones)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "In" + std::get<1>(p.param).name;
                         });

}  // namespace
