// What --skip-junk takes for other programs' files: the folder names, the
// file names, and AppleDouble told from a photo by its bytes.
#include "engine/rules/Junk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/FileHandler.h"
#include "support/TempTree.h"

namespace {

using support::Native;
using support::TempDir;

TEST(Junk, FolderNames) {
  const struct {
    const char* name;
    bool junk;
  } cases[] = {
      {".thumbnails", true},
      {".Statuses", true},
      {".Trash-1000", true},
      {".Trashes", true},
      {".Spotlight-V100", true},
      {".", true},  // never listed, but a name starting with "."
      {"@eaDir", true},
      {"@EADIR", true},  // as an SMB share may show it
      {"@__thumb", true},
      {"#recycle", true},
      {"#snapshot", true},
      {"$RECYCLE.BIN", true},
      {"$Recycle.Bin", true},  // as Windows writes it
      {"System Volume Information", true},
      {"system volume information", true},
      {"eaDir", false},
      {"@eaDir2", false},
      {"recycle", false},
      {"Thumbnails", false},
      {"DCIM", false},
      {"System Volume", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(junk::IsJunkFolder(Native(c.name)), c.junk) << c.name;
}

TEST(Junk, FileNames) {
  using S = junk::NameShape;
  const struct {
    const char* name;
    S shape;
  } cases[] = {
      {"._beach.jpg", S::AppleDouble},
      {"._", S::AppleDouble},
      {".trashed-1718000000-IMG_20240101_101010.jpg", S::AndroidTrash},
      {"SYNOPHOTO_THUMB_XL.jpg", S::SynologyThumb},
      {"SYNOFILE_THUMB_M.jpg", S::SynologyThumb},
      {"_.beach.jpg", S::None},
      {".beach.jpg", S::None},
      {".trashed.jpg", S::None},
      {".Trashed-1718000000-a.jpg", S::None},  // the programs write one case only
      {"LRV_20240501_101010_11_001.insv", S::InstaProxy},
      {"LRV_20240501_101010_01_013.mp4", S::InstaProxy},
      {"LRV_2024050_101010_11_001.insv", S::None},  // seven digits: not the clip's date
      {"LRV_20240501-101010.mp4", S::None},
      {"LRV_holiday.mp4", S::None},
      {"lrv_20240501_101010_11_001.insv", S::None},
      {"VID_20240501_101010_00_001.insv", S::None},
      {"SYNOPHOTO_FILM_M.mp4", S::None},
      {"IMG_0001.JPG", S::None},
      {"", S::None},
  };
  for (const auto& c : cases) EXPECT_EQ(junk::ShapeOf(Native(c.name)), c.shape) << c.name;
  EXPECT_STREQ(junk::Why(S::AppleDouble), "AppleDouble");
  EXPECT_STREQ(junk::Why(S::AndroidTrash), "Android trash");
  EXPECT_STREQ(junk::Why(S::SynologyThumb), "Synology thumbnail");
  EXPECT_STREQ(junk::Why(S::InstaProxy), "proxy clip");
}

// A camera's own copies of its clips: the folder's name and the two above
// it, in any letter case, wherever the card stands.
TEST(Junk, CardFolders) {
  const struct {
    const char* parent;
    const char* name;
    const char* why;  // nullptr: not a card's
  } cases[] = {
      {"/media/card/PRIVATE/M4ROOT", "THMBNL", junk::kCardThumbnail},
      {"/media/card/PRIVATE/M4ROOT", "SUB", junk::kProxyClip},
      {"/media/card/PRIVATE/M4ROOT/", "SUB", junk::kProxyClip},  // as a root given with its separator
      {"in/cards/a7iv/private/m4root", "thmbnl", junk::kCardThumbnail},
      {"PRIVATE/M4ROOT", "Sub", junk::kProxyClip},
      {"/media/card/PRIVATE/M4ROOT", "CLIP", nullptr},  // the clips themselves
      {"/media/card/PRIVATE/M4ROOT", "THMBNLS", nullptr},
      {"/media/card/M4ROOT", "THMBNL", nullptr},  // PRIVATE right above it, or not Sony's
      {"/media/card/PRIVATE/X/M4ROOT", "SUB", nullptr},
      {"/media/card/PRIVATE/M4ROOT/CLIP", "SUB", nullptr},
      {"/media/card/XPRIVATE/M4ROOT", "SUB", nullptr},
      {"/media/card/PRIVATE/M4ROOTS", "SUB", nullptr},
      {"M4ROOT", "SUB", nullptr},
      {"", "SUB", nullptr},
      {"/home/me/Pictures", "SUB", nullptr},
  };
  for (const auto& c : cases) {
    const char* why = junk::CardFolder(Native(c.parent), Native(c.name));
    if (!c.why)
      EXPECT_EQ(why, nullptr) << c.parent << " " << c.name;
    else
      EXPECT_STREQ(why, c.why) << c.parent << " " << c.name;
  }
}

// The summary's words for a count of one why: a thing takes its plural.
TEST(Junk, CountedInWords) {
  const struct {
    std::size_t n;
    const char* why;
    const char* text;
  } cases[] = {
      {1, junk::kCardThumbnail, "1 card thumbnail"},
      {2, junk::kCardThumbnail, "2 card thumbnails"},
      {1, junk::kProxyClip, "1 proxy clip"},
      {3, junk::kProxyClip, "3 proxy clips"},
      {2, "Synology thumbnail", "2 Synology thumbnails"},
      {2, "in @eaDir", "2 in @eaDir"},
      {2, "in THMBNL", "2 in THMBNL"},
      {2, "AppleDouble", "2 AppleDouble"},
      {2, "Android trash", "2 Android trash"},
  };
  for (const auto& c : cases) EXPECT_EQ(junk::Counted(c.n, c.why), c.text);
}

// A Mac writes "._beach.jpg" beside beach.jpg on a foreign disk: 4 bytes of
// magic, then its own header. A camera's or a person's photo may be named
// "._sunset.jpg" as well: only the bytes tell them apart.
TEST(Junk, AppleDoubleIsToldByItsMagicNotItsName) {
  const std::string magic("\x00\x05\x16\x07", 4);
  const std::string appleDouble =
      magic + std::string("\x00\x02\x00\x00", 4) + std::string(16, '\0') + std::string("\x00\x02", 2);
  const std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF", 10);
  TempDir in;
  support::MakeTree(in.path(), {{"beach.jpg", jpeg},
                                {"._beach.jpg", appleDouble},
                                {"._sunset.jpg", jpeg},
                                {"._short.jpg", magic.substr(0, 3)},                          // cut short: no magic
                                {"._single.jpg", std::string("\x00\x05\x16\x00", 4) + jpeg},  // AppleSingle's magic
                                {"._empty.jpg", ""},
                                {"._notes.txt", appleDouble}});
  EXPECT_TRUE(junk::IsAppleDouble(in.native("._beach.jpg")));
  EXPECT_FALSE(junk::IsAppleDouble(in.native("._sunset.jpg")));
  EXPECT_FALSE(junk::IsAppleDouble(in.native("._short.jpg")));
  EXPECT_FALSE(junk::IsAppleDouble(in.native("._empty.jpg")));
  EXPECT_FALSE(junk::IsAppleDouble(in.native("._missing.jpg")));  // unreadable: not taken for junk

  CollectOptions options;
  options.skipJunk = true;
  FileHandler handler(in.path().native(), in.native("out"), options);
  handler.KeepSkippedFiles(true);
  handler.StartExplore();
  std::vector<Path> got = handler.Files();
  std::sort(got.begin(), got.end());
  std::vector<Path> expected;
  for (const char* name : {"._empty.jpg", "._short.jpg", "._single.jpg", "._sunset.jpg", "beach.jpg"})
    expected.push_back(in.native(name));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(handler.Left().JunkCounts(), (std::unordered_map<std::string, std::size_t>{{"AppleDouble", 1}}));
  ASSERT_EQ(handler.Left().Held().size(), 1u);
  EXPECT_EQ(handler.Left().Held()[0].path, in.native("._beach.jpg"));
  // A file the run would not collect anyway is counted by its extension.
  EXPECT_EQ(handler.Skipped(), (std::unordered_map<Path, std::size_t>{{Native(".txt"), 1}}));
}

}  // namespace
