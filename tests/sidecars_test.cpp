// --sidecars: which files belong to a photo or video, and the name each
// takes beside its media's final name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/rules/MediaKind.h"
#include "engine/rules/Sidecars.h"
#include "support/TempTree.h"

namespace {

using support::Native;

struct Owned {
  const char* sidecar;
  const char* owner;  // nullptr: none of the folder's media
};

// One folder's media, in collection order, and what each name belongs to.
TEST(Sidecars, EachBelongsToItsMediaByName) {
  const std::vector<std::pair<const char*, MediaKind>> media = {
      {"IMG_1234.CR3", MediaKind::Image},
      {"IMG_1234.JPG", MediaKind::Image},
      {"IMG_0002.HEIC", MediaKind::Image},
      {"IMG_E0002.HEIC", MediaKind::Image},
      {"IMG_0003.HEIC", MediaKind::Image},
      {"IMG_0003.MOV", MediaKind::Video},
      {"MVI_0004.MP4", MediaKind::Video},
      {"scan.jpg", MediaKind::Image},
      {"IMG_20190101_123456(1).jpg", MediaKind::Image},
      {"a_very_long_file_name_from_some_app_2015_export.jpg", MediaKind::Image},
      {"clip.mp4", MediaKind::Video},
      {"C0001.MP4", MediaKind::Video},
      {"DJI_0001.MP4", MediaKind::Video},
      {"DJI_0002.JPG", MediaKind::Image},
  };
  const Owned cases[] = {
      // Edits: by the stem, or by the whole name; a shared one goes with
      // the first collected; letter case ignored.
      {"IMG_1234.xmp", "IMG_1234.CR3"},
      {"img_1234.XMP", "IMG_1234.CR3"},
      {"IMG_1234.JPG.xmp", "IMG_1234.JPG"},
      {"IMG_1234.CR3.xmp", "IMG_1234.CR3"},
      {"clip.xmp", "clip.mp4"},
      {"IMG_9999.xmp", nullptr},
      {".xmp", nullptr},
      // Apple's adjustments: a photo's only, the original's from iOS 16 on.
      {"IMG_0002.AAE", "IMG_0002.HEIC"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC"},
      {"IMG_0003.AAE", "IMG_0003.HEIC"},
      {"IMG_O0009.AAE", nullptr},
      {"IMG_Oabc.AAE", nullptr},
      {"MVI_0004.AAE", nullptr},
      // A camera's thumbnail: a video's only.
      {"MVI_0004.THM", "MVI_0004.MP4"},
      {"IMG_0003.THM", "IMG_0003.MOV"},
      {"IMG_1234.THM", nullptr},
      // Sony's clip XML: a video's, its stem then M and two digits.
      {"C0001M01.XML", "C0001.MP4"},
      {"c0001m01.xml", "C0001.MP4"},
      {"C0001M02.XML", "C0001.MP4"},
      {"C0001.XML", nullptr},
      {"C0001M1.XML", nullptr},
      {"C0001X01.XML", nullptr},
      {"C0001M01.XMP", nullptr},
      {"IMG_1234M01.XML", nullptr},  // a photo's stem
      {"M01.XML", nullptr},
      // A drone's flight record (or a movie's subtitles): a video's only.
      {"DJI_0001.SRT", "DJI_0001.MP4"},
      {"dji_0001.srt", "DJI_0001.MP4"},
      {"clip.srt", "clip.mp4"},
      {"DJI_0002.SRT", nullptr},
      {"DJI_0001.MP4.srt", nullptr},
      // Takeout: the whole name, the supplemental name, cut short where the
      // whole name is long, numbered after the extension.
      {"scan.jpg.json", "scan.jpg"},
      {"scan.jpg.supplemental-metadata.json", "scan.jpg"},
      {"scan.json", nullptr},
      {"scan.jpg.supplemental-metad.json", nullptr},  // too short a name to be cut
      {"IMG_20190101_123456.jpg(1).json", "IMG_20190101_123456(1).jpg"},
      {"IMG_20190101_123456.jpg(2).json", nullptr},
      {"IMG_20190101_123456.jpg.supplemental-metadata(1).json", "IMG_20190101_123456(1).jpg"},
      {"a_very_long_file_name_from_some_app_2015_expor.json", "a_very_long_file_name_from_some_app_2015_export.jpg"},
      {"a_very_long_file_name_from_some_app_2015_export.jpg.supp.json",
       "a_very_long_file_name_from_some_app_2015_export.jpg"},
      {"metadata.json", nullptr},
      // Not a sidecar's extension at all.
      {"IMG_1234.txt", nullptr},
  };
  sidecars::FolderMedia folder;
  for (const auto& [name, kind] : media) folder.Add(Native(name), kind);
  for (const Owned& c : cases) {
    SCOPED_TRACE(c.sidecar);
    const auto owner = folder.OwnerOf(Native(c.sidecar));
    if (!c.owner) {
      EXPECT_EQ(owner, std::nullopt);
      continue;
    }
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(media[*owner].first, std::string(c.owner));
  }
  EXPECT_TRUE(sidecars::MayBeOne(Native("x.XMP")));
  EXPECT_TRUE(sidecars::MayBeOne(Native("x.Json")));
  EXPECT_TRUE(sidecars::MayBeOne(Native("C0001M01.XML")));
  EXPECT_TRUE(sidecars::MayBeOne(Native("x.SRT")));
  EXPECT_FALSE(sidecars::MayBeOne(Native("x.jpg")));
  EXPECT_FALSE(sidecars::MayBeOne(Native("xmp")));
}

struct Beside {
  const char* sidecar;
  const char* media;
  const char* placed;
  const char* expected;
};

TEST(Sidecars, EachTakesTheShapeOfItsNameAroundTheMediasFinalName) {
  const Beside cases[] = {
      {"IMG_1.xmp", "IMG_1.CR3", "IMG_1.CR3", "IMG_1.xmp"},  // kept whole where the media keeps its name
      {"img_1.XMP", "IMG_1.CR3", "IMG_1.CR3", "img_1.XMP"},
      {"IMG_1.xmp", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).xmp"},
      {"IMG_1.CR3.xmp", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).CR3.xmp"},
      {"img_1.cr3.XMP", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).CR3.XMP"},
      {"IMG_1.xmp", "IMG_1.CR3", "Copy7IMG_1.CR3", "Copy7IMG_1.xmp"},
      {"IMG_1.CR3.xmp", "IMG_1.CR3", "Copy7IMG_1 (3).CR3", "Copy7IMG_1 (3).CR3.xmp"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "IMG_0002 (2).HEIC", "IMG_O0002 (2).AAE"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "Copy3IMG_0002.HEIC", "Copy3IMG_O0002.AAE"},
      {"MVI_4.THM", "MVI_4.MP4", "MVI_4 (2).MP4", "MVI_4 (2).THM"},
      // A clip's XML keeps its tail after the new stem.
      {"C0001M01.XML", "C0001.MP4", "C0001.MP4", "C0001M01.XML"},
      {"C0001M01.XML", "C0001.MP4", "C0001 (2).MP4", "C0001 (2)M01.XML"},
      {"c0001m01.xml", "C0001.MP4", "C0001 (2).MP4", "C0001 (2)m01.xml"},
      {"C0001M01.XML", "C0001.MP4", "Copy7C0001.MP4", "Copy7C0001M01.XML"},
      {"C0001M01.XML", "C0001.MP4", "2024-06-01 003000.MP4", "2024-06-01 003000M01.XML"},
      {"DJI_0001.SRT", "DJI_0001.MP4", "20240501_101010.MP4", "20240501_101010.SRT"},
      {"scan.jpg.supplemental-metadata.json", "scan.jpg", "scan (2).jpg", "scan (2).jpg.supplemental-metadata.json"},
      {"x.jpg(1).json", "x(1).jpg", "x(1) (2).jpg", "x(1) (2).jpg.json"},
      {"long_nam.json", "long_name.jpg", "long_name (2).jpg", "long_name (2).jpg.json"},
      // The media found elsewhere under another name (--skip-duplicates).
      {"IMG_1.xmp", "IMG_1.CR3", "holiday.CR3", "holiday.xmp"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "beach.HEIC", "beach.AAE"},
  };
  for (const Beside& c : cases)
    EXPECT_EQ(sidecars::NameBeside(Native(c.sidecar), Native(c.media), Native(c.placed)), Native(c.expected))
        << c.sidecar << " beside " << c.placed;
  // A name that would pass the longest a file system takes is cut, its
  // extension kept.
  const std::string stem(250, 'a');
  const Path cut =
      sidecars::NameBeside(Native(stem + ".jpg.xmp"), Native(stem + ".jpg"), Native(stem + " (2).jpg"));
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 4), Native(".xmp"));
}

}  // namespace
