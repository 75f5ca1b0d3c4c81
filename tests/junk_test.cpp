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
      {"synophoto_thumb_xl.jpg", S::None},
      {"SYNOPHOTO_FILM_M.mp4", S::None},
      {"IMG_0001.JPG", S::None},
      {"", S::None},
  };
  for (const auto& c : cases) EXPECT_EQ(junk::ShapeOf(Native(c.name)), c.shape) << c.name;
  EXPECT_STREQ(junk::Why(S::AppleDouble), "AppleDouble");
  EXPECT_STREQ(junk::Why(S::AndroidTrash), "Android trash");
  EXPECT_STREQ(junk::Why(S::SynologyThumb), "Synology thumbnail");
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
