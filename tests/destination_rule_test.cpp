#include <gtest/gtest.h>

#include "engine/FileHandler.h"
#include "support/TempTree.h"

namespace {

using support::Native;

struct Case {
  const char* source;
  const char* expected;
};

TEST(DestinationRule, PlacesByKindWhatsAppAndDateInName) {
  const Case cases[] = {
      {"E:/Phone/WhatsApp/Media/WhatsApp Images/IMG-20240517-WA0003.jpg", "Images/WhatsApp/2024/05/"},
      {"E:/Phone/WhatsApp/Media/WhatsApp Video/VID-20231102-WA0017.mp4", "Video/WhatsApp/2023/11/"},
      {"D:/Camera/IMG_20240517_101010.jpg", "Images/others/"},  // no "-"
      {"D:/x/a-abcdefgh-b.png", "Images/abcd/ef/"},             // no digit test
      {"D:/x/x-20240517-anything.png", "Images/2024/05/"},
      {"D:/x/2024-05-17.mov", "Video/others/"},                 // middle piece 2 long
      {"D:/x/IMG-20240517-WA0003-1.jpg", "Images/others/"},     // 4 pieces
      {"D:/x/IMG-2024051-WA1.jpg", "Images/others/"},           // 7 long
      {"D:/x/IMG-202405177-WA1.jpg", "Images/others/"},         // 9 long
      {"D:/x/--.jpg", "Images/others/"},                        // empty middle
      {"D:/x/clip.avi", "Video/others/"},
      {"D:/x/clip.wmv", "Video/others/"},
      {"D:/x/photo.png", "Images/others/"},
      {"D:/x/a.JPG", "others/others/"},                         // case matters
      {"D:/x/notes", "others/others/"},
      {"D:/x/WhatsApp.jpg", "Images/others/"},                  // the name is no folder
      {"D:/whatsapp/a.jpg", "Images/others/"},
      {"D:/WhatsApp Images/a.jpg", "Images/others/"},
      {"/WhatsApp/in/a.jpg", "Images/WhatsApp/others/"},       // above the input folder counts
      {"D:/x/a-2024-b/IMG-20240517-x.jpg", "Images/2024/05/"}, // only the name is split at "-"
      // Date pieces that could leave the kind folder or name a device.
      {"D:/x/a-....0101-b.jpg", "Images/others/"},
      {"D:/x/a-20..0101-b.jpg", "Images/others/"},             // a trailing dot
      {"D:/x/a-2024..01-b.jpg", "Images/others/"},             // month ".."
      {"D:/x/a-CON.0101-b.jpg", "Images/others/"},
      {"D:/x/a-COM10101-b.jpg", "Images/others/"},             // reserved name COM1
      {"D:/x/a-lpt90101-b.jpg", "Images/others/"},             // any letter case
      {"D:/x/a-COM00101-b.jpg", "Images/COM0/01/"},            // COM0 is no device
      {"D:/x/a-204 0101-b.jpg", "Images/others/"},             // a trailing space
      {"D:/x/a-2024 101-b.jpg", "Images/2024/ 1/"},            // inner space is fine
      {"D:/x/a-20:40101-b.jpg", "Images/others/"},
      {"D:/x/a-20*40101-b.jpg", "Images/others/"},
      {"D:/x/a-2024|101-b.jpg", "Images/others/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileHandler::GetCorrectDir(Native(c.source)), Native(c.expected)) << c.source;
  }
}

TEST(DestinationRule, CountsUtf16CodeUnits) {
  const Case cases[] = {
      // 8 characters, each 2 bytes in UTF-8: sliced by character.
      {"/x/a-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9-b.jpg",
       "Images/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/\xC3\xA9\xC3\xA9/"},
      // An emoji is two code units: 4 emoji make 8 units, year = 2 emoji, month = 1.
      {"/x/a-\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80-b.jpg",
       "Images/\xF0\x9F\x98\x80\xF0\x9F\x98\x80/\xF0\x9F\x98\x80/"},
      // A cut would split an emoji: no date folders.
      {"/x/a-123\xF0\x9F\x98\x80" "567-b.jpg", "Images/others/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileHandler::GetCorrectDir(Native(c.source)), Native(c.expected)) << c.source;
  }
}

#ifndef _WIN32
TEST(DestinationRule, LinuxNames) {
  // Not UTF-8: measured and cut in bytes.
  EXPECT_EQ(FileHandler::GetCorrectDir("/x/a-\xFF\xFE" "345678-b.jpg"), "Images/\xFF\xFE" "34/56/");
  // A backslash is a plain character here, but no folder name on Windows.
  EXPECT_EQ(FileHandler::GetCorrectDir("/x/a-20\\40101-b.jpg"), "Images/others/");
  EXPECT_EQ(FileHandler::GetCorrectDir("/x/a-2024\n101-b.jpg"), "Images/others/");
}
#endif

// With the collection switches: the kind follows the extension whatever its
// case when case is ignored, extra extensions go to their own kind, and the
// default rule is left as it is for everything else.
TEST(DestinationRule, KindsOfTheCollectionOptions) {
  CollectOptions options;
  options.ignoreCase = true;
  options.extra = {{Native("heic"), MediaKind::Image}, {Native("3gp"), MediaKind::Video}};
  const Case cases[] = {
      {"D:/x/IMG-20240517-WA0003.JPG", "Images/2024/05/"},
      {"D:/WhatsApp/clip.Mp4", "Video/WhatsApp/others/"},
      {"D:/x/IMG_1.HEIC", "Images/others/"},
      {"D:/x/v-20230102-x.3GP", "Video/2023/01/"},
      {"D:/x/a.jpg", "Images/others/"},
      {"D:/x/a.jpeg", "others/others/"},  // not asked for
      {"D:/x/a.heic.txt", "others/others/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileHandler::GetCorrectDir(Native(c.source), options), Native(c.expected)) << c.source;
  }
  // Without ignoring case, an extra extension is taken in lower case only,
  // and the default rule's own in lower case only.
  options.ignoreCase = false;
  EXPECT_EQ(FileHandler::GetCorrectDir(Native("D:/x/a.heic"), options), Native("Images/others/"));
  EXPECT_EQ(FileHandler::GetCorrectDir(Native("D:/x/a.HEIC"), options), Native("others/others/"));
  EXPECT_EQ(FileHandler::GetCorrectDir(Native("D:/x/a.JPG"), options), Native("others/others/"));
  EXPECT_EQ(FileHandler::GetCorrectDir(Native("D:/x/a.JPG")), Native("others/others/"));
}

// Kinds added for what phones and cameras write beside the common ones:
// each known in any case, of its kind, collected only when asked for.
TEST(DestinationRule, OptionalKindsOfTheTable) {
  const struct {
    const char* ext;
    MediaKind kind;
  } cases[] = {
      {"3g2", MediaKind::Video},  // 3GPP2 phone video
      {"srw", MediaKind::Image},  // Samsung raw
      {"mts", MediaKind::Video},  {"m2ts", MediaKind::Video},  // AVCHD camcorders
      {"insp", MediaKind::Image}, {"insv", MediaKind::Video},  // Insta360
  };
  for (const auto& c : cases) {
    const MediaExtension* e = FindMediaExtension(c.ext);
    ASSERT_NE(e, nullptr) << c.ext;
    EXPECT_EQ(e->kind, c.kind) << c.ext;
    EXPECT_FALSE(e->collectedByDefault) << c.ext;
    std::string upper = c.ext;
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    EXPECT_EQ(FindMediaExtensionAnyCase(upper), e) << upper;
    const std::string file = std::string("D:/x/VID_1.") + c.ext;
    EXPECT_EQ(FileHandler::GetCorrectDir(Native(file.c_str())), Native("others/others/")) << file;
    CollectOptions options;
    options.extra = {{Native(c.ext), c.kind}};
    EXPECT_EQ(FileHandler::GetCorrectDir(Native(file.c_str()), options),
              Native(c.kind == MediaKind::Image ? "Images/others/" : "Video/others/"))
        << file;
  }
}

TEST(Percentage, IsExactIntegerShareOfFilesDone) {
  struct P {
    std::size_t index, total;
    int expected;
  };
  const P cases[] = {
      {0, 1, 100},       {0, 3, 33},  {1, 3, 66}, {2, 3, 100},
      {56, 100, 57},     // where double arithmetic alone would give 56
      {999998, 1000000, 99},  // never 100 before the last file
      {999999, 1000000, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(FileHandler::Percentage(c.index, c.total), c.expected) << c.index;
}

}  // namespace
