// brindlecot-sort's --skip-junk and --exclude on small trees shaped like the
// devices: a Synology share, an Android phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/FalseWarning.h"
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

// A Mac's "._" file: AppleDouble's magic, its version, its filler, no entries.
const std::string kAppleDouble =
    std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') + std::string("\x00\x00", 2);

// A Synology share as a Mac and DSM leave it: thumbnails in @eaDir (five
// per photo, two for a video, and DSM's index file), AppleDouble files
// beside the photos, the share's trash.
Tree SynologyShare() {
  Tree t = {{"photo/2024/IMG_0001.JPG", kJpeg + "1"},
            {"photo/2024/IMG_0002.JPG", kJpeg + "2"},
            {"photo/2024/clip.mp4", "clip"},
            {"photo/2024/._IMG_0001.JPG", kAppleDouble + "1"},
            {"photo/2024/._IMG_0002.JPG", kAppleDouble + "2"},
            {"photo/2024/._clip.mp4", kAppleDouble + "3"},
            {"photo/2024/._notes.txt", kAppleDouble + "4"},
            {"photo/2024/._sunset.jpg", kJpeg + "a photo that happens to be named so"},
            {"photo/2023/IMG_0003.JPG", kJpeg + "3"},
            {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_THUMB_M.jpg", "t"},
            {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_FILM_M.mp4", "t"},
            {"#recycle/IMG_0000.JPG", kJpeg + "0"},
            {"#recycle/old/beach.jpg", kJpeg + "b"},
            {"#recycle/desktop.ini", "i"}};
  for (const char* photo : {"2024/@eaDir/IMG_0001.JPG", "2024/@eaDir/IMG_0002.JPG", "2023/@eaDir/IMG_0003.JPG"}) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    for (const char* size : {"XL", "B", "M", "S", "SM"})
      t[std::string("photo/") + photo + "/SYNOPHOTO_THUMB_" + size + ".jpg"] = "t";
    BRINDLECOT_FALSE_WARNING_END
    t[std::string("photo/") + photo + "/SYNOINDEX_MEDIA_INFO"] = "i";
  }
  return t;
}

std::map<std::string, std::string> SynologyLeft() {
  std::map<std::string, std::string> left = {
      {"photo/2024/._IMG_0001.JPG", "AppleDouble"},
      {"photo/2024/._IMG_0002.JPG", "AppleDouble"},
      {"photo/2024/._clip.mp4", "AppleDouble"},
      {"photo/2024/._notes.txt", "not collected"},  // not a photo: counted as ever
      {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_THUMB_M.jpg", "in @eaDir"},
      {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_FILM_M.mp4", "in @eaDir"},
      {"#recycle/IMG_0000.JPG", "in #recycle"},
      {"#recycle/old/beach.jpg", "in #recycle"},
      {"#recycle/desktop.ini", "in #recycle"}};
  for (const char* photo : {"2024/@eaDir/IMG_0001.JPG", "2024/@eaDir/IMG_0002.JPG", "2023/@eaDir/IMG_0003.JPG"}) {
    for (const char* size : {"XL", "B", "M", "S", "SM"})
      left[std::string("photo/") + photo + "/SYNOPHOTO_THUMB_" + size + ".jpg"] = "in @eaDir";
    left[std::string("photo/") + photo + "/SYNOINDEX_MEDIA_INFO"] = "in @eaDir";  // once, as junk
  }
  return left;
}

// An Android phone's storage over USB: the gallery's thumbnail cache, its
// trash, WhatsApp's statuses, the empty markers that hide a folder from it.
Tree AndroidDump() {
  return {{"DCIM/Camera/IMG_20240517_120010.jpg", kJpeg + "1"},
          {"DCIM/Camera/IMG_20240517_120011.jpg", kJpeg + "2"},
          {"DCIM/Camera/VID_20240517_130010.mp4", "v"},
          {"DCIM/Camera/.trashed-1718000000-IMG_20240101_101010.jpg", kJpeg + "trashed"},
          {"DCIM/.thumbnails/1718000000001.jpg", "t1"},
          {"DCIM/.thumbnails/1718000000002.jpg", "t2"},
          {"DCIM/.thumbnails/.thumbdata4--1967290299", "t"},
          {"Pictures/.trashed-1718100000-Screenshot_20240301-101112.png", "trashed"},
          {"Pictures/Screenshots/Screenshot_20240301-101112.png", "screenshot"},
          {"WhatsApp/Media/WhatsApp Images/IMG-20240517-WA0003.jpg", kJpeg + "wa"},
          {"WhatsApp/Media/.Statuses/abc123.jpg", "status"},
          {"WhatsApp/Media/.Statuses/def456.mp4", "status"},
          {"WhatsApp/Media/.Statuses/.nomedia", ""},
          {"Alarms/.nomedia", ""}};
}

struct DeviceCase {
  const char* name;
  Tree sources;
  std::vector<std::string> options;
  Tree placed;                              // below the run folder
  std::map<std::string, std::string> left;  // below INPUT: why it is left
  std::string summary;                      // the lines after the first
};

class Devices : public testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, CopyTheMediaAndLeaveTheJunkSayingWhy) {
  const DeviceCase& c = GetParam();
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, c.sources);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--copy", "--json", in.string(), out.string()});

  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Snapshot(out), Dated(c.placed));
  EXPECT_EQ(Snapshot(in), c.sources);
  EXPECT_EQ(LeftWhy(r.out, in), c.left);
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.summary);
  // The dry run leaves the same files for the same reasons, and says so.
  EXPECT_EQ(LeftWhy(plan.out, in), c.left);
  EXPECT_EQ(plan.err.substr(plan.err.find('\n') + 1), c.summary);
  std::set<std::string> planned, placed;
  for (const auto& [action, source, destination] : Files(JsonLines(plan.out))) planned.insert(destination);
  for (const auto& [action, source, destination] : Files(JsonLines(r.out))) placed.insert(destination);
  EXPECT_EQ(planned, placed);

  // The JSON summary carries the counts the text names.
  const nlohmann::json summary = JsonLines(r.out).back();
  std::size_t junk = 0, excluded = 0;
  for (const auto& [rel, why] : c.left) {
    junk += why != "not collected" && why != "excluded";
    excluded += why == "excluded";
  }
  EXPECT_EQ(summary["junk_files"], junk);
  std::size_t byWhy = 0;
  for (const auto& [why, n] : summary["junk"].items()) byWhy += n.get<std::size_t>();
  EXPECT_EQ(byWhy, junk);
  EXPECT_EQ(summary["junk_folders_unlisted"], 0);
  if (excluded > 0) {
    EXPECT_EQ(summary["excluded"], excluded);
  } else {
    EXPECT_FALSE(summary.contains("excluded"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Devices,
    testing::Values(
        DeviceCase{"SynologyShare",
                   SynologyShare(),
                   {"--skip-junk", "--ignore-case"},
                   {{"Images/others/IMG_0001.JPG", kJpeg + "1"},
                    {"Images/others/IMG_0002.JPG", kJpeg + "2"},
                    {"Images/others/IMG_0003.JPG", kJpeg + "3"},
                    {"Images/others/._sunset.jpg", kJpeg + "a photo that happens to be named so"},
                    {"Video/others/clip.mp4", "clip"}},
                   SynologyLeft(),
                   "brindlecot-sort: 1 other file left in the input: 1 .txt\n"
                   "brindlecot-sort: left 26 junk files (20 in @eaDir, 3 AppleDouble, 3 in #recycle)\n"},
        DeviceCase{"AndroidDump",
                   AndroidDump(),
                   {"--skip-junk", "--exclude", "**/Screenshots/**"},
                   {{"Images/others/IMG_20240517_120010.jpg", kJpeg + "1"},
                    {"Images/others/IMG_20240517_120011.jpg", kJpeg + "2"},
                    {"Video/others/VID_20240517_130010.mp4", "v"},
                    {"Images/WhatsApp/2024/05/IMG-20240517-WA0003.jpg", kJpeg + "wa"}},
                   {{"DCIM/Camera/.trashed-1718000000-IMG_20240101_101010.jpg", "Android trash"},
                    {"DCIM/.thumbnails/1718000000001.jpg", "in .thumbnails"},
                    {"DCIM/.thumbnails/1718000000002.jpg", "in .thumbnails"},
                    {"DCIM/.thumbnails/.thumbdata4--1967290299", "in .thumbnails"},  // once, as junk
                    {"Pictures/.trashed-1718100000-Screenshot_20240301-101112.png", "Android trash"},
                    {"Pictures/Screenshots/Screenshot_20240301-101112.png", "excluded"},
                    {"WhatsApp/Media/.Statuses/abc123.jpg", "in .Statuses"},
                    {"WhatsApp/Media/.Statuses/def456.mp4", "in .Statuses"},
                    {"WhatsApp/Media/.Statuses/.nomedia", "in .Statuses"},
                    {"Alarms/.nomedia", "not collected"}},
                   "brindlecot-sort: 1 other file left in the input: 1 .nomedia\n"
                   "brindlecot-sort: left 8 junk files (3 in .Statuses, 3 in .thumbnails, 2 Android trash)\n"
                   "brindlecot-sort: left 1 excluded file\n"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
