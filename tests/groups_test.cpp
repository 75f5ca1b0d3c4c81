// The files of one shot: which media of a folder go together and which one
// leads, the names the others take beside a renamed leader, what follows a
// shot's stem, and the names other tools give a copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "engine/rules/Groups.h"
#include "support/TempTree.h"

namespace {

using support::Native;

MediaKind KindOf(const std::string& name) {
  std::string ext = name.substr(name.rfind('.') + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "mov" || ext == "mp4" || ext == "avi" ? MediaKind::Video : MediaKind::Image;
}

struct Listed {
  std::string name;
  std::string leader;  // empty: itself
};

struct Folder {
  const char* what;
  std::vector<Listed> media;  // in collection order
};

TEST(Groups, EachMediaFindsItsGroupsLeader) {
  const Folder folders[] = {
      {"raw and JPEG, either first, letter case mixed",
       {{"IMG_0001.CR2", ""}, {"img_0001.jpg", "IMG_0001.CR2"}, {"DSC_1.JPG", ""}, {"dsc_1.NEF", "DSC_1.JPG"},
        {"P1.HEIC", ""}, {"p1.Rw2", "P1.HEIC"}, {"X.jpeg", ""}, {"x.DNG", "X.jpeg"}}},
      {"a Live Photo: the still leads the video listed before it",
       {{"IMG_0002.MOV", "IMG_0002.HEIC"}, {"IMG_0002.HEIC", ""}, {"clip.mp4", "clip.JPG"}, {"clip.JPG", ""}}},
      {"raw, JPEG and video: the first still leads",
       {{"IMG_0003.MOV", "IMG_0003.JPG"}, {"IMG_0003.JPG", ""}, {"IMG_0003.CR3", "IMG_0003.JPG"}}},
      {"Apple's edits join their original, whichever is listed first",
       {{"IMG_E1234.HEIC", "img_1234.heic"},
        {"IMG_1234.MOV", "img_1234.heic"},
        {"img_1234.heic", ""},
        {"IMG_E1234.MOV", "img_1234.heic"},
        {"IMG_E5555.JPG", "IMG_5555.JPG"},
        {"IMG_5555.JPG", ""},
        {"IMG_8888.MOV", ""},
        {"IMG_E8888.MOV", "IMG_8888.MOV"},
        {"IMG_0042.CR2", ""},
        {"IMG_E0042.JPG", "IMG_0042.CR2"}}},
      {"an edit without its original is a name like any",
       {{"IMG_E7777.MOV", "IMG_E7777.HEIC"}, {"IMG_E7777.HEIC", ""}, {"IMG_E6666.JPG", ""}}},
      {"an edit whose original stem groups nothing stays apart",
       {{"IMG_0050.JPG", ""}, {"IMG_0050.HEIC", ""}, {"IMG_E0050.JPG", ""}, {"IMG_0060.PNG", ""},
        {"IMG_E0060.JPG", "IMG_0060.PNG"}, {"IMG_0070.JPG", ""}, {"IMG_E0070.PNG", ""}}},
      {"Pixel: the COVER leads its RAW files",
       {{"PXL_20240517_123456789.RAW-02.ORIGINAL.dng", "PXL_20240517_123456789.RAW-01.COVER.jpg"},
        {"PXL_20240517_123456789.RAW-01.COVER.jpg", ""},
        {"PXL_20240517_123456789.jpg", ""},
        {"pxl_20240518_000000001.raw-02.original.DNG", "PXL_20240518_000000001.RAW-01.MP.COVER.jpg"},
        {"PXL_20240518_000000001.RAW-01.MP.COVER.jpg", ""},
        {"PXL_20240519_111111111.RAW-02.ORIGINAL.dng", ""},
        {"PXL_20240519_222222222.RAW-01.COVER.jpg", ""}}},
      {"GoPro's chapters: the first leads",
       {{"GX020123.MP4", "GX010123.MP4"}, {"GX010123.MP4", ""}, {"gx030123.mp4", "GX010123.MP4"},
        {"GP010456.MP4", "GOPR0456.MP4"}, {"GOPR0456.MP4", ""}, {"gp020456.Mp4", "GOPR0456.MP4"},
        {"GH030777.MP4", "GH020777.MP4"}, {"GH020777.MP4", ""}}},
      {"near misses",
       {{"IMG_0001.JPG", ""},   {"IMG_00010.JPG", ""}, {"IMG_0009.JPG", ""},  {"IMG_0010.MOV", ""},
        {"a.jpg", ""},          {"A.JPG", ""},         {"b.jpg", ""},         {"B.JPG", ""},
        {"b.CR2", ""},          {"c.JPG", ""},         {"c.HEIC", ""},        {"c.MOV", ""},
        {"d.PNG", ""},          {"d.MOV", ""},         {"e.CR2", ""},         {"e.MOV", ""},
        {"f.CR2", ""},          {"f.DNG", ""},         {"f.JPG", ""},         {"g.JPG", ""},
        {"g.MOV", ""},          {"G.mov", ""},         {"GX010123.MP4", ""},  {"GX010124.MP4", ""},
        {"GH020123.MP4", ""},   {"GX000125.MP4", ""},  {"GX010125.MP4", ""},  {"GOPR0999.JPG", ""},
        {"GP010999.MP4", ""},   {"GX0101234.MP4", ""}, {"GX01012.MP4", ""},   {"h.tif", ""},
        {"h.jpg", ""},          {"IMG_1.avi", ""},     {"IMG_1.JPG", ""},     {"noext", ""},
        {"noext.jpg", ""}}},
      {"names differing only in letter case are each alone, in any unit",
       {{"GX010200.MP4", ""}, {"gx010200.mp4", ""}, {"GX020200.MP4", ""},
        {"PXL_1.RAW-01.COVER.jpg", ""}, {"pxl_1.raw-01.cover.JPG", ""}, {"PXL_1.RAW-02.ORIGINAL.dng", ""},
        {"IMG_0300.HEIC", ""}, {"IMG_E0300.HEIC", ""}, {"img_e0300.heic", ""}}},
  };
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.what);
    groups::FolderGroups g;
    for (const Listed& m : folder.media) g.Add(Native(m.name), KindOf(m.name));
    const std::vector<std::size_t> leaders = g.Leaders();
    ASSERT_EQ(leaders.size(), folder.media.size());
    for (std::size_t i = 0; i < folder.media.size(); ++i) {
      const std::string& want = folder.media[i].leader.empty() ? folder.media[i].name : folder.media[i].leader;
      ASSERT_LT(leaders[i], folder.media.size());
      EXPECT_EQ(folder.media[leaders[i]].name, want) << folder.media[i].name;
    }
  }
}

// Some of a folder's listing orders: the leader follows the rules, not the order.
TEST(Groups, TheLeaderIsNeverTheVideoNorTheEditInAnyOrder) {
  std::vector<std::string> names = {"IMG_0001.MOV", "IMG_E0001.HEIC", "IMG_0001.CR2", "IMG_0001.HEIC",
                                    "IMG_E0001.MOV"};
  std::sort(names.begin(), names.end());
  do {
    groups::FolderGroups g;
    for (const auto& n : names) g.Add(Native(n), KindOf(n));
    const auto leaders = g.Leaders();
    const auto raw = std::find(names.begin(), names.end(), "IMG_0001.CR2") - names.begin();
    const auto still = std::find(names.begin(), names.end(), "IMG_0001.HEIC") - names.begin();
    const auto want = static_cast<std::size_t>(std::min(raw, still));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(leaders[i], want) << names[i];
  } while (std::next_permutation(names.begin(), names.end()));
}

struct Member {
  const char* member;
  const char* leader;
  const char* leaderBase;
  const char* expected;
};

TEST(Groups, MembersFollowTheirLeadersName) {
  const Member cases[] = {
      // The leader keeps its stem: each member keeps its own name.
      {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.CR2", "IMG_0001.JPG"},
      {"IMG_0001.MOV", "IMG_0001.HEIC", "IMG_0001.heic", "IMG_0001.MOV"},
      {"IMG_E1234.HEIC", "IMG_1234.HEIC", "IMG_1234.HEIC", "IMG_E1234.HEIC"},
      {"GX020123.MP4", "GX010123.MP4", "GX010123.MP4", "GX020123.MP4"},
      // Renamed: the same stem takes the new one, its own Rest kept.
      {"img_0001.jpg", "IMG_0001.CR2", "20240517_101010.CR2", "20240517_101010.jpg"},
      {"IMG_0001.MOV", "IMG_0001.HEIC", "20240517_101010.HEIC", "20240517_101010.MOV"},
      {"PXL_20240517_123456789.RAW-02.ORIGINAL.dng", "PXL_20240517_123456789.RAW-01.COVER.jpg",
       "20240517_123456.RAW-01.COVER.jpg", "20240517_123456.RAW-02.ORIGINAL.dng"},
      {"PXL_1.RAW-02.ORIGINAL.dng", "PXL_1.RAW-01.COVER.jpg", "holiday.raw-01.cover.JPG",
       "holiday.RAW-02.ORIGINAL.dng"},
      {"a.b.JPG", "a.b.CR2", "c.d.CR2", "c.d.JPG"},
      // The leader's extension changed: the new name's own extension goes.
      {"IMG_0001.JPG", "IMG_0001.CR2", "shot.dng", "shot.JPG"},
      // Names that are not the stem and a Rest take a mark of their own.
      {"IMG_E1234.HEIC", "IMG_1234.HEIC", "20240517_101010.HEIC", "20240517_101010_E.HEIC"},
      {"img_e1234.mov", "IMG_1234.HEIC", "20240517_101010.HEIC", "20240517_101010_E.mov"},
      {"IMG_E1234.JPG", "IMG_1234.CR2", "trip.CR2", "trip_E.JPG"},
      {"GX020123.MP4", "GX010123.MP4", "20240517_101010.MP4", "20240517_101010_02.MP4"},
      {"gh110123.mp4", "GH010123.MP4", "20240517_101010.MP4", "20240517_101010_11.mp4"},
      {"GP010456.MP4", "GOPR0456.MP4", "20240517_101010.MP4", "20240517_101010_02.MP4"},
      {"GP990456.MP4", "GOPR0456.MP4", "20240517_101010.MP4", "20240517_101010_100.MP4"},
      // A member the leader is not related to by name keeps its own.
      {"other.JPG", "IMG_0001.CR2", "20240517_101010.CR2", "other.JPG"},
      {"GX020124.MP4", "GX010123.MP4", "20240517_101010.MP4", "GX020124.MP4"},
  };
  for (const Member& c : cases)
    EXPECT_EQ(groups::MemberName(Native(c.member), Native(c.leader), Native(c.leaderBase)), Native(c.expected))
        << c.member << " with " << c.leaderBase;
}

TEST(Groups, AMembersNameFitsWithItsMarkKept) {
  const std::string stem(250, 'a');
  const Path name = groups::MemberName(Native("GX020123.MP4"), Native("GX010123.MP4"), Native(stem + ".MP4"));
  EXPECT_LE(name.size(), std::size_t{255});
  EXPECT_EQ(name, Native(std::string(255 - 7, 'a') + "_02.MP4"));
  const Path edit = groups::MemberName(Native("IMG_E1.HEIC"), Native("IMG_1.HEIC"), Native(stem + ".HEIC"));
  EXPECT_EQ(edit, Native(std::string(255 - 7, 'a') + "_E.HEIC"));
}

TEST(Groups, RestIsWhatFollowsTheShotsStem) {
  const std::pair<const char*, const char*> cases[] = {
      {"IMG_0001.JPG", ".JPG"},
      {"a.b.jpg", ".jpg"},
      {"PXL_20240517_123456789.RAW-01.COVER.jpg", ".RAW-01.COVER.jpg"},
      {"PXL_20240517_123456789.RAW-01.MP.COVER.jpg", ".RAW-01.MP.COVER.jpg"},
      {"pxl_20240517_123456789.raw-02.original.DNG", ".raw-02.original.DNG"},
      {"20240517_101010.RAW-01.COVER.jpg", ".RAW-01.COVER.jpg"},
      {"PXL_1.RAW-.jpg", ".jpg"},
      {"PXL_1.RAW-0x.jpg", ".jpg"},
      {"PXL_1.RAW-01", ".RAW-01"},
      {".RAW-01.jpg", ".jpg"},
      {"noext", ""},
      {".jpg", ""},
  };
  for (const auto& [name, rest] : cases) EXPECT_EQ(groups::Rest(Native(name)), Native(rest)) << name;
}

TEST(Groups, CopiesAreReadBackToThePlainName) {
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      // Windows
      {"IMG_0001 - Copy.JPG", "IMG_0001.JPG"},
      {"IMG_0001 - Copy (2).JPG", "IMG_0001.JPG"},
      {"IMG_0001 - copy.JPG", "IMG_0001.JPG"},
      {"IMG_0001 - COPY (13).jpg", "IMG_0001.jpg"},
      {"x - Copy - Copy.jpg", "x - Copy.jpg"},
      {"notes - Copy", "notes"},
      {"PXL_1.RAW-01.COVER - Copy.jpg", "PXL_1.RAW-01.COVER.jpg"},
      // macOS
      {"IMG_0001 copy.JPG", "IMG_0001.JPG"},
      {"IMG_0001 copy 2.JPG", "IMG_0001.JPG"},
      {"IMG_0001 COPY 2.JPG", "IMG_0001.JPG"},
      // Browsers and downloads
      {"IMG_0001 (1).JPG", "IMG_0001.JPG"},
      {"my photo (12).heic", "my photo.heic"},
      // Google Drive
      {"Copy of IMG_0001.JPG", "IMG_0001.JPG"},
      {"copy of IMG_0001.JPG", "IMG_0001.JPG"},
      {"COPY OF IMG_0001.JPG", "IMG_0001.JPG"},
      {"Copy of Copy of x.jpg", "Copy of x.jpg"},
      // Numbered
      {"IMG_0001-1.JPG", "IMG_0001.JPG"},
      {"DSC-1.JPG", "DSC.JPG"},
      {"2024-05-17.jpg", "2024-05.jpg"},
      // Not copies
      {"IMG_0001.JPG", std::nullopt},
      {"IMG_0001 Copy.JPG", std::nullopt},
      {"IMG_0001 - cOpY.JPG", std::nullopt},
      {"IMG_0001copy.JPG", std::nullopt},
      {"IMG_0001 copy2.JPG", std::nullopt},
      {"IMG_0001 - Copy ().JPG", std::nullopt},
      {"IMG_0001 (a).JPG", std::nullopt},
      {"IMG_0001(1).JPG", std::nullopt},
      {"(1).JPG", std::nullopt},
      {" (1).JPG", std::nullopt},
      {" - Copy.JPG", std::nullopt},
      {" copy 2.JPG", std::nullopt},
      {"-1.JPG", std::nullopt},
      {"Copy of ", std::nullopt},
      {"Copy of", std::nullopt},
      {"Copy of .JPG", std::nullopt},
      {"Copy ofIMG.JPG", std::nullopt},
      {"Copy Of IMG.JPG", std::nullopt},
      {"IMG-20240517-WA0001.jpg", std::nullopt},
  };
  for (const auto& [name, plain] : cases) {
    const auto got = groups::PlainOfCopy(Native(name));
    if (plain)
      EXPECT_EQ(got, std::optional<Path>(Native(*plain))) << name;
    else
      EXPECT_EQ(got, std::nullopt) << name;
  }
}

}  // namespace
