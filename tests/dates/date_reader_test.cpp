// The date reader against ExifTool's reading of generated files, on hostile
// bytes, and the date sources a run tries in order.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/run/PlacementJournal.h"
#include "engine/undo/Undo.h"
#include "engine/dates/Containers.h"
#include "engine/dates/DateSources.h"
#include "engine/dates/TakenDate.h"
#include "support/DateText.h"
#include "support/FaultyFileSystem.h"
#include "support/InZone.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using dates::CalendarDate;
using dates::Camera;
using support::InZone;
using support::TempDir;

const fs::path kFixtures = BRINDLECOT_DATE_FIXTURES;

using support::Show;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Days from 1970-01-01 to a UTC calendar date.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return std::int64_t{era} * 146097 + doe - 719468;
}

TEST(TakenDate, AgreesWithExifToolOnEveryGeneratedFile) {
  std::ifstream manifest(kFixtures / "manifest.tsv");
  ASSERT_TRUE(manifest) << kFixtures;
  std::string line;
  int files = 0;
  while (std::getline(manifest, line)) {
    const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    const std::string name = line.substr(0, tab1), kind = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string exiftool = line.substr(tab2 + 1);
    std::optional<CalendarDate> expected;
    if (kind != "none") {
      expected = dates::FromExifText(exiftool);
      ASSERT_TRUE(expected) << line;
      if (kind == "utc") {
        // Stored in UTC; the reader tells this machine's local time.
        const auto& e = *expected;
        expected = dates::LocalFromUnixSeconds(DaysFromCivil(e.year, e.month, e.day) * 86400 + e.hour * 3600 +
                                               e.minute * 60 + e.second);
      }
    }
    const auto got = dates::TakenDate(Path((kFixtures / name).native()));
    EXPECT_EQ(Show(got), Show(expected)) << name;
    // ExifTool shows a date that knows no time of day without one.
    EXPECT_EQ(got && got->timeKnown, expected && expected->timeKnown) << name;
    ++files;
  }
  EXPECT_GE(files, 20);
}

TEST(TakenDate, TextOfDates) {
  const struct {
    const char* text;
    const char* expected;
  } exif[] = {
      {"2024:02:29 12:00:00", "2024:02:29 12:00:00"},
      {"2024:05:17 08:09:10\n", "2024:05:17 08:09:10"},
      {"2024-05-17 08:09:10", "2024:05:17 08:09:10"},
      {"2024:05:17    :  :  ", "2024:05:17 00:00:00"},  // the time blank
      {"2023:02:29 12:00:00", "none"},                  // no leap year
      {"2024:04:31 12:00:00", "none"},
      {"2024:13:01 12:00:00", "none"},
      {"2024:05:17 24:00:00", "none"},
      {"2024:05:17 23:60:00", "none"},
      {"0000:00:00 00:00:00", "none"},
      {"    :  :     :  :  ", "none"},
      {"", "none"},
      {"2024:05:00 10:00:00", "none"},
      {"1700:01:01 00:00:00", "none"},
      {"2024:05:17 1", "none"},
      // Written as text, an old date is what it says: a scan of a 1950 print,
      // a date set by hand to the day a clock counts from.
      {"1950:06:01 10:00:00", "1950:06:01 10:00:00"},
      {"1970:01:01 00:00:00", "1970:01:01 00:00:00"},
      {"1904:01:01 00:00:00", "1904:01:01 00:00:00"},
  };
  for (const auto& c : exif) EXPECT_EQ(Show(dates::FromExifText(c.text)), c.expected) << c.text;
  const struct {
    const char* text;
    const char* expected;
  } iso[] = {
      {"2024-05-17T08:09:10+02:00", "2024:05:17 08:09:10"},  // as written, never shifted
      {"2024-05-17T08:09:10.123Z", "2024:05:17 08:09:10"},
      {"2024-05-17T08:09", "2024:05:17 08:09:00"},
      {"2024-05", "2024:05:00 00:00:00"},
      {"1970-01-01T00:00:00Z", "1970:01:01 00:00:00"},
      {"2024-02-30", "none"},
      {"2024-05-17X", "none"},
      {"2024", "none"},
  };
  for (const auto& c : iso) EXPECT_EQ(Show(dates::FromIsoText(c.text)), c.expected) << c.text;
}

// "HHMMSS" and the fraction ("HHMMSS.123") where the date knows its time of
// day, else "": what a name made from the date may use.
std::string TimeOf(const std::optional<CalendarDate>& d) {
  if (!d || !d->timeKnown) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", d->hour, d->minute, d->second);
  return d->Subsec().empty() ? text : std::string(text) + "." + std::string(d->Subsec());
}

TEST(TakenDate, TheTimeOfDayIsKnownOnlyWhereWritten) {
  const struct {
    const char* text;
    bool iso;
    const char* time;
  } cases[] = {
      {"2024:05:17 08:09:10", false, "080910"},
      {"2024:05:17 00:00:00", false, "000000"},  // midnight, as written
      {"2024:05:17    :  :  ", false, ""},
      {"2024:05:17", false, ""},
      {"2024-05-17T08:09:10+02:00", true, "080910"},
      {"2024-05-17T08:09", true, "080900"},
      {"2024-05-17T00:00:00", true, "000000"},
      {"2024-05-17", true, ""},
      {"2024-05", true, ""},
      {"2024-05-17T08:09:10.123Z", true, "080910.123"},
      {"2024-05-17T08:09:10.050+02:00", true, "080910.050"},
      {"2024-05-17T08:09:10.1234567891234", true, "080910.123456789"},  // nanoseconds at most
      {"2024-05-17T08:09:10.Z", true, "080910"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeOf(c.iso ? dates::FromIsoText(c.text) : dates::FromExifText(c.text)), c.time) << c.text;
  // A clock's reading always has its time.
  EXPECT_EQ(TimeOf(dates::FromClock(86400 + 3723, dates::kUnixEpoch)).size(), 6u);
}

// ---------------------------------------------------------------------------
// Hostile bytes, built here.

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Be64(std::uint64_t v) { return Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v)); }
std::string Le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(static_cast<std::uint16_t>(v)) + Le16(static_cast<std::uint16_t>(v >> 16)); }
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}
// mvhd version 0 with its creation time (seconds since 1904).
std::string Mvhd(std::uint32_t created) {
  return Box("mvhd", std::string(4, '\0') + Be32(created) + std::string(92, '\0'));
}
const std::uint32_t kMid2019 = 3644784000u;  // 2019-07-01 00:00 UTC since 1904: 2019 anywhere
std::string Ftyp() { return Box("ftyp", "isom" + Be32(0) + "isom"); }

// A little-endian TIFF whose IFD0 holds `entries` (tag, type, count, value).
std::string Tiff(const std::vector<std::array<std::uint32_t, 4>>& entries, const std::string& tail = "") {
  std::string t = "II" + Le16(42) + Le32(8) + Le16(static_cast<std::uint16_t>(entries.size()));
  for (const auto& e : entries)
    t += Le16(static_cast<std::uint16_t>(e[0])) + Le16(static_cast<std::uint16_t>(e[1])) + Le32(e[2]) + Le32(e[3]);
  return t + Le32(0) + tail;
}
const std::string kDate = std::string("2021:07:08 09:10:11") + '\0';
// A TIFF with DateTimeOriginal in IFD0 at the offset after the IFD.
std::string DatedTiff() { return Tiff({{0x9003, 2, 20, 8 + 2 + 12 + 4}}, kDate); }
std::string Jpeg(const std::string& segments) { return "\xFF\xD8" + segments + "\xFF\xD9"; }
std::string App1(const std::string& body) {
  return "\xFF\xE1" + std::string{static_cast<char>((body.size() + 2) >> 8), static_cast<char>(body.size() + 2)} +
         body;
}

std::string ReadMem(const std::string& bytes) {
  dates::MemorySource s(bytes);
  return Show(dates::TakenDate(s));
}

TEST(TakenDate, WellFormedInMemoryAsTheFuzzerSeesIt) {
  EXPECT_EQ(ReadMem(Jpeg(App1(std::string("Exif\0\0", 6) + DatedTiff()))), "2021:07:08 09:10:11");
  EXPECT_EQ(ReadMem(DatedTiff()), "2021:07:08 09:10:11");
  // The movie's data first and large: only its header is read.
  const std::string mp4 = Ftyp() + Be32(1) + "mdat" + Be64(16 + 4096) + std::string(4096, '\0') + Box("moov", Mvhd(kMid2019));
  EXPECT_EQ(ReadMem(mp4).substr(0, 4), "2019");
}

// AVI's IDIT in ctime's shape, its names in whatever letter case the camera used.
TEST(TakenDate, AviIditInAnyLetterCase) {
  const struct {
    const char* idit;
    const char* expected;
  } cases[] = {
      {"Mon Mar 03 09:44:56 2008", "2008:03:03 09:44:56"},
      {"MON SEP 10 20:52:00 2012", "2012:09:10 20:52:00"},  // Canon
      {"mon sep 10 20:52:00 2012", "2012:09:10 20:52:00"},
      {"tUE dEc 31 23:59:59 2019", "2019:12:31 23:59:59"},
      {"MON SEPT 10 20:52:00 2012", "none"},
      {"MON 5EP 10 20:52:00 2012", "none"},
      {"MON SEP 31 20:52:00 2012", "none"},
  };
  for (const auto& c : cases) {
    std::string idit = c.idit;
    idit += '\0';
    if (idit.size() & 1) idit += '\0';
    const std::string hdrl = "hdrl" + ("IDIT" + Le32(static_cast<std::uint32_t>(idit.size())) + idit);
    const std::string body = "AVI " + ("LIST" + Le32(static_cast<std::uint32_t>(hdrl.size())) + hdrl);
    EXPECT_EQ(ReadMem("RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body), c.expected) << c.idit;
  }
}

TEST(TakenDate, HostileMetadataIsNoDate) {
  const std::string exif = std::string("Exif\0\0", 6);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"JPEG start only", "\xFF\xD8"},
      {"APP1 longer than the file", "\xFF\xD8\xFF\xE1\xFF\xF0" + exif + DatedTiff()},
      {"APP1 cut inside the TIFF", Jpeg(App1(exif + DatedTiff())).substr(0, 30)},
      {"APP1 shorter than its header", "\xFF\xD8\xFF\xE1\x00\x01" + exif},
      {"segment length 0, then Exif", "\xFF\xD8\xFF\xE0\x00\x00" + App1(exif + DatedTiff())},
      {"TIFF header only", "II*\0"},
      {"IFD0 beyond the end", "II" + Le16(42) + Le32(0xFFFFFFF0u)},
      {"IFD0 claims 65535 entries", "II" + Le16(42) + Le32(8) + Le16(65535) + std::string(40, '\x01')},
      {"date string beyond the end", Tiff({{0x9003, 2, 20, 0xFFFFFFF0u}})},
      {"date string count huge", Tiff({{0x9003, 2, 0xFFFFFFFFu, 26}}, kDate)},
      {"Exif IFD pointing at IFD0", Tiff({{0x8769, 4, 1, 8}})},
      {"Exif IFD pointing into itself", Tiff({{0x8769, 4, 1, 26}}, Le16(1) + Le16(0x8769) + Le16(4) + Le32(1) + Le32(26))},
      {"Exif IFD beyond the end", Tiff({{0x8769, 4, 1, 0x7FFFFFFF}})},
      {"XMP size huge", Tiff({{0x02BC, 7, 0xFFFFFFFFu, 26}}, "<x/>")},
      {"box of size 0 (to the end) holding nothing", Ftyp() + Be32(0) + "moov"},
      {"box of 64-bit size 2^64-1", Ftyp() + Be32(1) + "mdat" + Be64(~0ull) + Box("moov", Mvhd(kMid2019))},
      {"box of 64-bit size below its header", Ftyp() + Be32(1) + "moov" + Be64(4) + Mvhd(kMid2019)},
      {"box of size 4", Ftyp() + Be32(4) + "moov" + Mvhd(kMid2019)},
      {"mvhd larger than moov", Ftyp() + Box("moov", Be32(200) + "mvhd" + std::string(20, '\0'))},
      {"mvhd creation 0", Ftyp() + Box("moov", Mvhd(0))},
      {"mvhd cut short", Ftyp() + Box("moov", Box("mvhd", std::string(6, '\0')))},
      {"keys claiming 2^32-1 entries", Ftyp() + Box("moov", Box("meta", Box("hdlr", std::string(24, '\0')) +
                                                                      Box("keys", Be32(0) + Be32(0xFFFFFFFFu)) +
                                                                      Box("ilst", Box(Be32(1), Box("data", "")))))},
      {"HEIF iloc with extents beyond the end",
       Ftyp() + Box("meta", Be32(0) + Box("iinf", Be32(0) + std::string("\0\1", 2) +
                                                     Box("infe", std::string("\2\0\0\0\0\1\0\0Exif", 12))) +
                                Box("iloc", Be32(0) + std::string("\x44\0\0\1\0\1\0\0\0\1", 10) + Be32(0xFFFFFF00u) +
                                                Be32(0xFF)))},
      {"PNG chunk of 2^31-1 bytes", std::string("\x89PNG\r\n\x1A\n", 8) + Be32(0x7FFFFFFF) + "eXIf" + DatedTiff()},
      {"RIFF chunk larger than the file", "RIFF" + Le32(100) + "WEBP" + "EXIF" + Le32(0xFFFFFFF0u) + DatedTiff()},
      {"AVI IDIT of no date", "RIFF" + Le32(28) + "AVI " + "LIST" + Le32(16) + "hdrl" + "IDIT" + Le32(4) + "x y "},
      {"ASF object of size 0",
       std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + Le32(100) + Le32(0) +
           Le32(1000) + std::string(2, '\0') + std::string(16, '\x11') + std::string(8, '\0')},
      {"Matroska of unknown sizes", std::string("\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\xFF\x15\x49\xA9\x66\xFF", 15)},
      {"RAF pointing beyond the end", "FUJIFILMCCD-RAW " + std::string(68, '\0') + Be32(92) + Be32(0xFFFFFF)},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMem(c.bytes), "none") << c.what;
}

// Up to four bytes of ASCII as a TIFF entry holds them inline.
std::uint32_t Inline(const std::string& text) {
  std::uint32_t v = 0;
  for (std::size_t i = text.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(text[i]);
  return v;
}

TEST(TakenDate, SubSecondsBesideTheirDate) {
  // Two entries: the values after the IFD start at 8 + 2 + 24 + 4 = 38.
  const std::string noTime = std::string("2021:07:08         ") + '\0';
  const struct {
    const char* what;
    std::string bytes;
    const char* time;
  } cases[] = {
      {"inline", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 3, Inline("45")}}, kDate), "091011.45"},
      {"at its offset", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 8, 58}}, kDate + "1234567" + '\0'), "091011.1234567"},
      {"ten digits", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 11, 58}}, kDate + "0123456789" + '\0'),
       "091011.012345678"},
      {"spaces around", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 4, Inline(" 7 ")}}, kDate), "091011.7"},
      {"blank", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 4, Inline("   ")}}, kDate), "091011"},
      {"not digits", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 3, Inline("1a")}}, kDate), "091011"},
      {"beyond the end", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 8, 0xFFFFFF00u}}, kDate), "091011"},
      {"of a date without its time", Tiff({{0x9003, 2, 20, 38}, {0x9291, 2, 3, Inline("45")}}, noTime), ""},
      {"beside CreateDate", Tiff({{0x9004, 2, 20, 38}, {0x9292, 2, 3, Inline("07")}}, kDate), "091011.07"},
      {"another date's", Tiff({{0x9004, 2, 20, 38}, {0x9291, 2, 3, Inline("45")}}, kDate), "091011"},
  };
  for (const auto& c : cases) {
    dates::MemorySource s(c.bytes);
    EXPECT_EQ(TimeOf(dates::TakenDate(s)), c.time) << c.what;
  }
}

std::string Keys(const std::vector<std::string>& keys) {
  std::string entries;
  for (const auto& k : keys) entries += Box("mdta", k);
  return Box("keys", Be32(0) + Be32(static_cast<std::uint32_t>(keys.size())) + entries);
}
std::string Item(std::uint32_t index, const std::string& text) {
  return Box(Be32(index), Box("data", Be32(1) + Be32(0) + text));
}
std::string KeysMeta(const std::string& keys, const std::string& items) {
  return Box("meta", Box("hdlr", std::string(24, '\0')) + keys + Box("ilst", items));
}

TEST(TakenDate, CameraFromEachPlaceBoundedAndPrintable) {
  // One entry: its value after the IFD, at 8 + 2 + 12 + 4 = 26.
  const std::string exif = std::string("Exif\0\0", 6);
  const std::string longest(Camera::kMostBytes, 'A');
  const std::string make = "com.apple.quicktime.make", model = "com.apple.quicktime.model";
  const std::string date = "com.apple.quicktime.creationdate";
  const struct {
    const char* what;
    std::string bytes;
    std::string make;
    std::string model;
  } cases[] = {
      {"TIFF, inline", Tiff({{0x010F, 2, 4, Inline("Sony")}, {0x0110, 2, 4, Inline("A7\0")}}), "Sony", "A7"},
      {"TIFF, cut to its longest", Tiff({{0x010F, 2, 200, 26}}, std::string(200, 'A')), longest, ""},
      {"TIFF, beyond the end", Tiff({{0x010F, 2, 20, 0xFFFFFF00u}}), "", ""},
      {"TIFF, longer than the file", Tiff({{0x010F, 2, 0xFFFFFFFFu, 26}}, std::string("Nikon\0", 6)), "", ""},
      {"TIFF, controls and what is not UTF-8 left out",
       Tiff({{0x010F, 2, 14, 26}}, std::string("\x01 Ca\xFFnon\n  \0junk", 14)), "Canon", ""},
      {"TIFF, UTF-8 kept, padding after the NUL",
       Tiff({{0x0110, 2, 12, 26}}, std::string("Caf\xC3\xA9\0      ", 12)), "", "Caf\xC3\xA9"},
      {"TIFF, not ASCII", Tiff({{0x010F, 7, 4, Inline("Sony")}}), "", ""},
      {"JPEG's Exif",
       Jpeg(App1(exif + Tiff({{0x010F, 2, 6, 38}, {0x9003, 2, 20, 44}}, std::string("Canon\0", 6) + kDate))), "Canon",
       ""},
      {"keys, with the date", Ftyp() + Box("moov", Mvhd(kMid2019) + KeysMeta(Keys({date, make, model}),
                                                                              Item(3, "iPhone 15\r\n") +
                                                                                  Item(1, "2024-05-17T10:11:12Z") +
                                                                                  Item(2, "Apple"))),
       "Apple", "iPhone 15"},
      {"keys, without the date", Ftyp() + Box("moov", Mvhd(kMid2019) + KeysMeta(Keys({model, make}),
                                                                                 Item(2, std::string(100, 'B')))),
       std::string(Camera::kMostBytes, 'B'), ""},
      {"user data, text longer than its box",
       Ftyp() + Box("moov", Mvhd(kMid2019) + Box("udta", Box("\xA9mak", Be32(0xFFFF0000u) + "GoPro"))), "GoPro", ""},
      {"user data in a data box",
       Ftyp() + Box("moov", Box("udta", Box("\xA9mod", Box("data", Be32(1) + Be32(0) + "HERO"))) + Mvhd(kMid2019)), "",
       "HERO"},
      {"keys before user data", Ftyp() + Box("moov", Mvhd(kMid2019) + KeysMeta(Keys({make}), Item(1, "Apple")) +
                                                         Box("udta", Box("\xA9mak", Be32(0x00050000u) + "GoPro") +
                                                                         Box("\xA9mod", Be32(0x00040000u) + "HERO"))),
       "Apple", "HERO"},
  };
  for (const auto& c : cases) {
    dates::MemorySource plain(c.bytes), asked(c.bytes);
    const auto without = dates::ReadTaken(plain);
    const auto with = dates::ReadTaken(asked, /*withCamera=*/true);
    EXPECT_EQ(with.camera.make, c.make) << c.what;
    EXPECT_EQ(with.camera.model, c.model) << c.what;
    // Asking for the camera changes nothing else, and not asking reads none.
    EXPECT_EQ(with.date, without.date) << c.what;
    EXPECT_EQ(with.movieHeaderUtc, without.movieHeaderUtc) << c.what;
    EXPECT_EQ(without.camera, Camera{}) << c.what;
  }
}

TEST(TakenDate, CameraAgreesWithExifToolOnEveryGeneratedFile) {
  std::ifstream manifest(kFixtures / "camera.tsv");
  ASSERT_TRUE(manifest) << kFixtures;
  std::string line;
  int files = 0;
  while (std::getline(manifest, line)) {
    const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    const std::string name = line.substr(0, tab1);
    std::string make = line.substr(tab1 + 1, tab2 - tab1 - 1), model = line.substr(tab2 + 1);
    if (make == "-") make.clear();
    if (model == "-") model.clear();
    const Path file((kFixtures / name).native());
    const auto camera = dates::CameraOf(file);
    EXPECT_EQ(camera.make, make) << name;
    EXPECT_EQ(camera.model, model) << name;
    EXPECT_EQ(dates::ReadTaken(file, true).date, dates::ReadTaken(file).date) << name;
    ++files;
  }
  EXPECT_GE(files, 10);
}

TEST(TakenDate, CameraText) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"NIKON CORPORATION", "NIKON CORPORATION"},
      {std::string("Canon\0\0\0\0", 9), "Canon"},
      {"  OLYMPUS IMAGING CORP.   ", "OLYMPUS IMAGING CORP."},
      {std::string("\0Canon", 6), ""},
      {"   ", ""},
      {"Sa\tm\x7Fsung\x1B[31m", "Samsung[31m"},
      {"Xiaomi\xC2\x85 Mi", "Xiaomi Mi"},  // C1 control NEL
      {"\xE2\x80\xA8HUAWEI", "HUAWEI"},    // line separator
      {"Le\xC3ica", "Leica"},                // a lead byte alone
      {std::string(63, 'x') + "\xC3\xA9", std::string(63, 'x')},  // cut inside its last character
      {std::string(70, 'x'), std::string(64, 'x')},
      {"\xE5\x93\x88\xE8\x8B\x8F", "\xE5\x93\x88\xE8\x8B\x8F"},
  };
  for (const auto& c : cases) EXPECT_EQ(dates::CameraText(c.raw), c.text) << c.raw;
}

// A chain of tiny segments before the Exif: the read budget ends the walk.
TEST(TakenDate, EndlessChainsEndWithTheReadBudget) {
  std::string segments;
  for (int i = 0; i < 20000; ++i) segments += "\xFF\xE0\x00\x02";
  EXPECT_EQ(ReadMem(Jpeg(segments + App1(std::string("Exif\0\0", 6) + DatedTiff()))), "none");
  std::string boxes = Ftyp();
  for (int i = 0; i < 5000; ++i) boxes += Box("free", "");
  EXPECT_EQ(ReadMem(boxes + Box("moov", Mvhd(kMid2019))), "none");
}

// ---------------------------------------------------------------------------
// XMP: properties known by their namespace, in any of the forms writers use.

const std::string kRdf = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)";
const std::string kRdfEnd = "</rdf:RDF></x:xmpmeta>";
std::string Packet(const std::string& description) { return kRdf + description + kRdfEnd; }

TEST(XmpDate, PropertiesByNamespaceInEveryForm) {
  const std::string exifNs = R"(xmlns:exif="http://ns.adobe.com/exif/1.0/")";
  const std::string xmpNs = R"(xmlns:xmp="http://ns.adobe.com/xap/1.0/")";
  const std::string psNs = R"(xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/")";
  const struct {
    const char* what;
    std::string packet;
    const char* expected;
  } cases[] = {
      {"attribute", Packet("<rdf:Description " + exifNs + R"( exif:DateTimeOriginal="2020-12-24T18:00:00"/>)"),
       "2020:12:24 18:00:00"},
      {"element", Packet("<rdf:Description " + xmpNs + "><xmp:CreateDate>2019-11-02T03:04:05Z</xmp:CreateDate></rdf:Description>"),
       "2019:11:02 03:04:05"},
      {"element text with spaces around", Packet("<rdf:Description " + xmpNs + "><xmp:CreateDate>\n  2019-11-02\n </xmp:CreateDate></rdf:Description>"),
       "2019:11:02 00:00:00"},
      {"rdf:Alt", Packet("<rdf:Description " + exifNs + "><exif:DateTimeOriginal><rdf:Alt><rdf:li xml:lang=\"x-default\">2018-01-02T03:04:05</rdf:li></rdf:Alt></exif:DateTimeOriginal></rdf:Description>"),
       "2018:01:02 03:04:05"},
      {"rdf:Seq, the first item", Packet("<rdf:Description " + psNs + "><photoshop:DateCreated><rdf:Seq><rdf:li>2017-05-06</rdf:li><rdf:li>2001-01-01</rdf:li></rdf:Seq></photoshop:DateCreated></rdf:Description>"),
       "2017:05:06 00:00:00"},
      {"xap: as Photoshop CS wrote it", Packet(R"(<rdf:Description xmlns:xap="http://ns.adobe.com/xap/1.0/"><xap:CreateDate>2008-11-13T18:29:11+01:00</xap:CreateDate></rdf:Description>)"),
       "2008:11:13 18:29:11"},
      {"any prefix bound to the exif namespace", Packet(R"(<rdf:Description xmlns:q9="http://ns.adobe.com/exif/1.0/" q9:DateTimeOriginal="2016-02-29T12:00:00"/>)"),
       "2016:02:29 12:00:00"},
      {"default namespace on the element", Packet(R"(<rdf:Description><DateCreated xmlns="http://ns.adobe.com/photoshop/1.0/">2015-03-04</DateCreated></rdf:Description>)"),
       "2015:03:04 00:00:00"},
      {"binding after the attribute in the same tag", Packet(R"(<rdf:Description exif:DateTimeOriginal="2014-01-01T01:01:01" xmlns:exif="http://ns.adobe.com/exif/1.0/"/>)"),
       "2014:01:01 01:01:01"},
      {"exif first, whatever the order written", Packet("<rdf:Description " + xmpNs + " " + exifNs + R"( xmp:CreateDate="2001-01-01" exif:DateTimeOriginal="2013-07-08T09:10:11"/>)"),
       "2013:07:08 09:10:11"},
      {"xmp before photoshop", Packet("<rdf:Description " + psNs + " " + xmpNs + R"( photoshop:DateCreated="2001-01-01" xmp:CreateDate="2012-02-03"/>)"),
       "2012:02:03 00:00:00"},
      {"photoshop only, as on an iPhone screenshot", Packet("<rdf:Description " + psNs + R"( photoshop:DateCreated="2023-09-10T11:12:13"/>)"),
       "2023:09:10 11:12:13"},
      {"the name's prefix bound to another namespace", Packet(R"(<rdf:Description xmlns:exif="http://example.com/not-exif/" exif:DateTimeOriginal="2011-01-01"/>)"),
       "none"},
      {"EXIF's form with its time blank", Packet("<rdf:Description " + exifNs + "><exif:DateTimeOriginal>2009:10:11    :  :  </exif:DateTimeOriginal></rdf:Description>"),
       "2009:10:11 00:00:00"},
      {"a prefix never bound", Packet(R"(<rdf:Description exif:DateTimeOriginal="2011-01-01"/>)"), "none"},
      {"a binding ends with its element", Packet(R"(<rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/"/><rdf:Description exif:DateTimeOriginal="2011-01-01"/>)"),
       "none"},
      {"a longer local name", Packet("<rdf:Description " + exifNs + R"( exif:DateTimeOriginalX="2011-01-01"/>)"), "none"},
      {"a date inside a comment", Packet("<rdf:Description " + exifNs + "><!-- <exif:DateTimeOriginal>2011-01-01</exif:DateTimeOriginal> --></rdf:Description>"),
       "none"},
      {"not a date, then a later one", Packet("<rdf:Description " + exifNs + R"( exif:DateTimeOriginal="soon"/><rdf:Description )" + exifNs + R"( exif:DateTimeOriginal="2010-10-10"/>)"),
       "2010:10:10 00:00:00"},
      {"packet cut inside the tag", Packet("<rdf:Description " + exifNs + R"( exif:DateTimeOriginal="2011-01-01)").substr(0, 200), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(dates::XmpDate(c.packet)), c.expected) << c.what;
}

// Hostile packets cost their length once and give no date.
TEST(XmpDate, HostilePacketsAreNoDate) {
  std::string repeated;
  while (repeated.size() < (std::size_t{1} << 20) - 64) repeated += " exif:DateTimeOriginal>";
  EXPECT_EQ(Show(dates::XmpDate("<x xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">" + repeated + "<")), "none");
  std::string bindings = "<rdf:Description";
  for (int i = 0; i < 10000; ++i)
    bindings += " xmlns:p" + std::to_string(i) + "=\"http://ns.adobe.com/exif/1.0/\"";
  EXPECT_EQ(Show(dates::XmpDate(Packet(bindings + "><p9999:DateTimeOriginal></p9999:DateTimeOriginal></rdf:Description>"))),
            "none");
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<a xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">";
  EXPECT_EQ(Show(dates::XmpDate(nested + "<exif:DateTimeOriginal>")), "none");
  EXPECT_EQ(Show(dates::XmpDate(std::string(100000, '<'))), "none");
}

// Extended XMP: APP1 pieces of a packet too large for one segment, named
// by the GUID in the main packet's xmpNote:HasExtendedXMP.
const std::string kGuid = "0123456789ABCDEF0123456789ABCDEF";
std::string MainXmp(const std::string& guid) {
  return App1(std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
              Packet(R"(<rdf:Description xmlns:xmpNote="http://ns.adobe.com/xmp/note/" xmpNote:HasExtendedXMP=")" +
                     guid + R"("/>)"));
}
std::string ExtPiece(const std::string& guid, std::uint32_t whole, std::uint32_t offset, const std::string& data) {
  return App1(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + guid + Be32(whole) + Be32(offset) + data);
}

TEST(TakenDate, ExtendedXmpInJpeg) {
  const std::string ext = Packet(
      R"(<rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:DateTimeOriginal="2007-08-09T10:11:12"/>)");
  const auto whole = static_cast<std::uint32_t>(ext.size());
  const std::uint32_t cut = whole / 2;
  const std::string first = ExtPiece(kGuid, whole, 0, ext.substr(0, cut));
  const std::string second = ExtPiece(kGuid, whole, cut, ext.substr(cut));
  const struct {
    const char* what;
    std::string jpeg;
    const char* expected;
  } cases[] = {
      {"pieces in order", Jpeg(MainXmp(kGuid) + first + second), "2007:08:09 10:11:12"},
      {"pieces last first", Jpeg(second + MainXmp(kGuid) + first), "2007:08:09 10:11:12"},
      {"a piece written twice", Jpeg(MainXmp(kGuid) + first + first + second), "2007:08:09 10:11:12"},
      {"the main packet's date first",
       Jpeg(App1(std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                 Packet(R"(<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreateDate="2001-02-03" )"
                        R"(xmlns:xmpNote="http://ns.adobe.com/xmp/note/" xmpNote:HasExtendedXMP=")" + kGuid + R"("/>)")) +
            first + second),
       "2001:02:03 00:00:00"},
      {"no main packet naming it", Jpeg(first + second), "none"},
      {"another GUID", Jpeg(MainXmp("FEDCBA9876543210FEDCBA9876543210") + first + second), "none"},
      {"the first piece missing", Jpeg(MainXmp(kGuid) + second), "none"},
      {"a gap before the date", Jpeg(MainXmp(kGuid) + ExtPiece(kGuid, whole, 0, ext.substr(0, 10)) + second), "none"},
      {"a whole of 4 GiB, the pieces all there", Jpeg(MainXmp(kGuid) + ExtPiece(kGuid, 0xFFFFFFFFu, 0, ext.substr(0, cut)) +
                                                       ExtPiece(kGuid, 0xFFFFFFFFu, cut, ext.substr(cut))),
       "2007:08:09 10:11:12"},
      {"a piece at offset 4 GiB", Jpeg(MainXmp(kGuid) + ExtPiece(kGuid, 0xFFFFFFFFu, 0xFFFFFFF0u, ext)), "none"},
      {"pieces of two lengths", Jpeg(MainXmp(kGuid) + first + ExtPiece(kGuid, whole + 1, cut, ext.substr(cut))), "none"},
      {"a piece cut in its head", Jpeg(MainXmp(kGuid) + App1(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + kGuid)),
       "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMem(c.jpeg), c.expected) << c.what;
}

// ---------------------------------------------------------------------------
// XMP in PNG's text chunks, compressed or not, and ImageMagick's hex form.

std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC.";
}
std::string Png(const std::string& chunks) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", std::string(13, '\1')) + chunks + PngChunk("IEND", "");
}
std::string Deflated(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}
const std::string kXmpKey = std::string("XML:com.adobe.xmp") + '\0';
std::string ZTxt(const std::string& packet) { return PngChunk("zTXt", kXmpKey + '\0' + Deflated(packet)); }
std::string ITxt(const std::string& packet, bool compressed) {
  return PngChunk("iTXt", kXmpKey + (compressed ? '\1' : '\0') + std::string(3, '\0') +
                              (compressed ? Deflated(packet) : packet));
}
// ImageMagick's "Raw profile type xmp": a name line, the length, then hex lines.
std::string RawProfile(const std::string& packet, std::size_t claimed) {
  std::string text = "\nxmp\n" + std::string(5, ' ') + std::to_string(claimed);
  static const char* kHex = "0123456789abcdef";
  for (std::size_t i = 0; i < packet.size(); ++i) {
    if (i % 36 == 0) text += '\n';
    text += kHex[static_cast<unsigned char>(packet[i]) >> 4];
    text += kHex[static_cast<unsigned char>(packet[i]) & 15];
  }
  return text + '\n';
}
const std::string kShotPacket = Packet(
    R"(<rdf:Description xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" photoshop:DateCreated="2022-10-11T12:13:14"/>)");
const std::string kRawKey = std::string("Raw profile type xmp") + '\0';

TEST(TakenDate, PngXmpInEveryTextChunk) {
  const std::string tIME = PngChunk("tIME", Be32(0x07E90102) + "\3\4\5");  // 2025-01-02, a later edit
  const struct {
    const char* what;
    std::string png;
    const char* expected;
  } cases[] = {
      {"iTXt", Png(ITxt(kShotPacket, false)), "2022:10:11 12:13:14"},
      {"iTXt compressed", Png(ITxt(kShotPacket, true)), "2022:10:11 12:13:14"},
      {"zTXt", Png(ZTxt(kShotPacket)), "2022:10:11 12:13:14"},
      {"tEXt", Png(PngChunk("tEXt", kXmpKey + kShotPacket)), "2022:10:11 12:13:14"},
      {"raw profile in zTXt", Png(PngChunk("zTXt", kRawKey + '\0' + Deflated(RawProfile(kShotPacket, kShotPacket.size())))),
       "2022:10:11 12:13:14"},
      {"raw profile in tEXt", Png(PngChunk("tEXt", kRawKey + RawProfile(kShotPacket, kShotPacket.size()))),
       "2022:10:11 12:13:14"},
      {"photoshop's date, not tIME's", Png(tIME + ITxt(kShotPacket, false)), "2022:10:11 12:13:14"},
      {"tIME alone", Png(tIME), "none"},
      {"a zlib stream cut after the date keeps it", Png(PngChunk("zTXt", kXmpKey + '\0' + Deflated(kShotPacket + std::string(4000, ' ')).substr(0, 300))),
       "2022:10:11 12:13:14"},
      {"another keyword", Png(PngChunk("zTXt", std::string("Comment") + '\0' + '\0' + Deflated(kShotPacket))), "none"},
      {"zTXt of an unknown method", Png(PngChunk("zTXt", kXmpKey + '\7' + Deflated(kShotPacket))), "none"},
      {"zTXt of no zlib stream", Png(PngChunk("zTXt", kXmpKey + '\0' + kShotPacket)), "none"},
      {"raw profile claiming more than it holds", Png(PngChunk("tEXt", kRawKey + RawProfile(kShotPacket, 999999999))),
       "2022:10:11 12:13:14"},
      {"raw profile claiming less", Png(PngChunk("tEXt", kRawKey + RawProfile(kShotPacket, 40))), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMem(c.png), c.expected) << c.what;
}

// Each is read in bounded memory and gives no date: inflating stops at
// 1 MiB a chunk (8 MiB a file), so a date past it is never reached.
TEST(TakenDate, HostilePngTextIsNoDate) {
  const std::string bomb = ZTxt(std::string(std::size_t{8} << 20, ' ') + kShotPacket);
  std::string bombs;
  for (int i = 0; i < 40; ++i) bombs += bomb;
  std::string repeated = "<x xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">";
  while (repeated.size() < (std::size_t{1} << 20) - 200) repeated += " exif:DateTimeOriginal>";
  repeated += "<";
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += ITxt(repeated, false);
  std::string bindings = "<rdf:Description";
  for (int i = 0; i < 10000; ++i)
    bindings += " xmlns:p" + std::to_string(i) + "=\"http://ns.adobe.com/exif/1.0/\"";
  const struct {
    const char* what;
    std::string png;
  } cases[] = {
      {"deflate bomb", Png(bomb)},
      {"forty deflate bombs", Png(bombs)},
      {"deflate bomb as a raw profile", Png(PngChunk("zTXt", kRawKey + '\0' + Deflated(std::string(std::size_t{8} << 20, '0'))))},
      {"seven packets of repeated names", Png(seven)},
      {"the same, compressed", Png(ZTxt(repeated) + ITxt(repeated, true))},
      {"10,000 bindings", Png(ITxt(Packet(bindings + "/>"), true))},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMem(c.png), "none") << c.what;
}

// ---------------------------------------------------------------------------
// Binary clocks: a reading in the first day after the clock's epoch is a
// clock never set, no date; text dates are untouched by this (above).

std::string Le64(std::uint64_t v) { return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32)); }
// An ASF header holding one file properties object with its creation time
// (100-nanosecond ticks since 1601).
std::string Asf(std::uint64_t ticks) {
  const std::string props = std::string("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16) +
                            Le64(104) + std::string(16, '\x11') + Le64(0) + Le64(ticks) + std::string(48, '\0');
  return std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) +
         Le64(30 + props.size()) + Le32(1) + "\x01\x02" + props;
}
// A Matroska element whose content is shorter than 127 bytes.
std::string Ebml(const std::string& id, const std::string& content) {
  return id + static_cast<char>(0x80 | content.size()) + content;
}
// A Matroska file whose segment's Info holds DateUTC (nanoseconds since 2001).
std::string Mkv(std::int64_t ns) {
  const std::string head = Ebml("\x1A\x45\xDF\xA3", Ebml("\x42\x86", "\x01") + Ebml("\x42\x82", "matroska"));
  const std::string info = Ebml("\x15\x49\xA9\x66", Ebml("\x2A\xD7\xB1", Be32(1000000)) +
                                                        Ebml("\x44\x61", Be64(static_cast<std::uint64_t>(ns))));
  return head + Ebml("\x18\x53\x80\x67", info);
}

// The year and month a reading gives ("none" for none): what stays the
// same in every time zone a day after an epoch.
std::string Month(const std::string& shown) { return shown == "none" ? shown : shown.substr(0, 7); }

struct ClockCase {
  std::int64_t seconds;  // after the clock's epoch
  const char* month;     // "YYYY:MM", or "none"
};

// 0, 1 and 86399 seconds are in the first day: none. A day on is a date.
// So is the first day of 1970, Unix time 0 that a muxer put into the 1904 clock.
TEST(TakenDate, MovieHeaderInItsEpochsFirstDayIsNoDate) {
  constexpr std::int64_t kUnixZero = -dates::kEpoch1904;  // 2,082,844,800
  const ClockCase cases[] = {
      {0, "none"}, {1, "none"}, {86399, "none"},
      {86400, "1904:01"},
      {kUnixZero - 86400, "1969:12"},  // 1969-12-31 00:00 UTC
      {kUnixZero, "none"}, {kUnixZero + 1, "none"}, {kUnixZero + 86399, "none"},
      {kUnixZero + 86400, "1970:01"},  // 1970-01-02 00:00 UTC
      {3646036800, "2019:07"},  // 2019-07-15 12:00 UTC
  };
  for (const auto& c : cases)
    EXPECT_EQ(Month(ReadMem(Ftyp() + Box("moov", Mvhd(static_cast<std::uint32_t>(c.seconds))))), c.month)
        << c.seconds;
}

TEST(TakenDate, AsfCreationInItsEpochsFirstDayIsNoDate) {
  constexpr std::uint64_t kTicks = 10000000;  // a second
  const struct {
    std::uint64_t ticks;
    const char* month;
  } cases[] = {
      {0, "none"},
      {1 * kTicks, "none"},
      {86399 * kTicks, "none"},
      {86400 * kTicks - 1, "none"},  // a tick short of the second day
      // 1601-01-02 is a date of the clock, and before 1800 none a photo has.
      {86400 * kTicks, "none"},
      // Unix time 0 turned into FILETIME, as a muxer without a creation time writes it.
      {11644473600ull * kTicks, "none"},
      {(11644473600ull + 86399) * kTicks, "none"},
      {(11644473600ull + 86400) * kTicks, "1970:01"},
      {(1368794096 + 11644473600ull) * kTicks, "2013:05"},  // 2013-05-17 12:34:56 UTC
  };
  for (const auto& c : cases) EXPECT_EQ(Month(ReadMem(Asf(c.ticks))), c.month) << c.ticks;
}

TEST(TakenDate, MatroskaDateInItsEpochsFirstDayIsNoDate) {
  constexpr std::int64_t kNs = 1000000000;
  const struct {
    std::int64_t ns;
    const char* month;
  } cases[] = {
      {0, "none"},
      {1 * kNs, "none"},
      {86399 * kNs, "none"},
      {86400 * kNs - 1, "none"},  // a nanosecond short of the second day
      {86400 * kNs, "2001:01"},
      {-365 * 86400 * kNs, "2000:01"},  // before its epoch: 2000-01-02 UTC, a date
      // Unix time 0 carried into the 2001 clock, and the rest of that first day.
      {-978307200 * kNs, "none"},
      {(-978307200 + 86400) * kNs - 1, "none"},
      {(-978307200 + 86400) * kNs, "1970:01"},
      {(1321009871 - 978307200) * kNs, "2011:11"},  // 2011-11-11 11:11:11 UTC
  };
  for (const auto& c : cases) EXPECT_EQ(Month(ReadMem(Mkv(c.ns))), c.month) << c.ns;
}

TEST(DateSources, ModificationTimeInTheUnixEpochsFirstDayIsNoDate) {
  const ClockCase cases[] = {
      {0, "none"}, {1, "none"}, {86399, "none"}, {86400, "1970:01"},
      {1563192000, "2019:07"},  // 2019-07-15 12:00 UTC
  };
  TempDir in;
  support::MakeTree(in.path(), {{"DSC_0001.jpg", "x"}});
  CollectOptions modified;
  modified.dateFrom = {DateSource::Modified};
  for (const auto& c : cases) {
    const std::chrono::sys_seconds when{std::chrono::seconds{c.seconds}};
    fs::last_write_time(in.path() / "DSC_0001.jpg", std::chrono::file_clock::from_sys(when));
    FileDate date;
    const std::string folder = pathtext::ToUtf8(FileHandler::GetCorrectDir(in.native("DSC_0001.jpg"), modified, &date));
    EXPECT_EQ(date.from.has_value(), std::string(c.month) != "none") << c.seconds;
    std::string month = c.month;
    if (month != "none") month.replace(4, 1, "-");
    EXPECT_EQ(date.from ? date.yearMonth : "none", month) << c.seconds << " gave " << folder;
  }
}

// A movie whose header holds Unix time 0 is undated, as any: the next
// source dates it. A day on, the header decides.
TEST(DateSources, AMovieHeaderAtUnixZeroFallsToTheNextSource) {
  constexpr std::uint32_t kUnixZero = static_cast<std::uint32_t>(-dates::kEpoch1904);
  const struct {
    std::uint32_t header;
    const char* from;
    const char* month;
  } cases[] = {
      {kUnixZero, "modified", "2019-07"},
      {kUnixZero + 86399, "modified", "2019-07"},
      {kUnixZero + 86400, "taken", "1970-01"},
  };
  TempDir in;
  CollectOptions options;
  options.dateFrom = {DateSource::Taken, DateSource::Modified};
  for (const auto& c : cases) {
    support::MakeTree(in.path(), {{"MVI_0001.mp4", Ftyp() + Box("moov", Mvhd(c.header))}});
    const std::chrono::sys_seconds when{std::chrono::seconds{1563192000}};  // 2019-07-15 12:00 UTC
    fs::last_write_time(in.path() / "MVI_0001.mp4", std::chrono::file_clock::from_sys(when));
    FileDate date;
    FileHandler::GetCorrectDir(in.native("MVI_0001.mp4"), options, &date);
    ASSERT_TRUE(date.from.has_value()) << c.header;
    EXPECT_EQ(DateSourceName(*date.from), c.from) << c.header;
    EXPECT_EQ(date.yearMonth, c.month) << c.header;
  }
}

// On disk: 1 GiB files, sparse, of which only the head (or the movie
// header behind the data) is read.
TEST(TakenDate, LargeSparseFilesAreReadOnlyWhereTheMetadataIs) {
  TempDir dir;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const fs::path photo = dir.path() / "big.jpg";
  {
    std::ofstream f(photo, std::ios::binary);
    const std::string head = Jpeg(App1(std::string("Exif\0\0", 6) + DatedTiff()));
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  fs::resize_file(photo, kGiB);
  EXPECT_EQ(Show(dates::TakenDate(Path(photo.native()))), "2021:07:08 09:10:11");

  const fs::path zeros = dir.path() / "zeros.png";
  {
    std::ofstream f(zeros, std::ios::binary);
    f.write("\x89PNG\r\n\x1A\n", 8);
  }
  fs::resize_file(zeros, kGiB);
  EXPECT_EQ(Show(dates::TakenDate(Path(zeros.native()))), "none");

  const fs::path movie = dir.path() / "big.mp4";
  {
    std::ofstream f(movie, std::ios::binary);
    const std::string head = Ftyp() + Be32(1) + "mdat" + Be64(16 + kGiB);
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
    f.seekp(static_cast<std::streamoff>(Ftyp().size() + 16 + kGiB));
    const std::string moov = Box("moov", Mvhd(kMid2019));
    f.write(moov.data(), static_cast<std::streamsize>(moov.size()));
  }
  EXPECT_EQ(Show(dates::TakenDate(Path(movie.native()))).substr(0, 4), "2019");
}

// ---------------------------------------------------------------------------
// Names.

TEST(NameAny, RealWorldNames) {
  const struct {
    const char* name;
    const char* date;  // "" where the name holds none
  } cases[] = {
      {"IMG_20240517_123456.jpg", "2024-05-17"},
      {"VID_20240517_123456.mp4", "2024-05-17"},
      {"PXL_20240102_030405678.jpg", "2024-01-02"},
      {"PXL_20240102_030405678.MP.jpg", "2024-01-02"},
      {"20230817_101010.jpg", "2023-08-17"},
      {"Screenshot_20240229-101010.png", "2024-02-29"},
      {"Screenshot 2024-03-01 at 10.11.12.png", "2024-03-01"},
      {"photo_2024-04-17_12-34-56.jpg", "2024-04-17"},
      {"signal-2024-05-17-123456.jpg", "2024-05-17"},
      {"DJI_20240517123456_0001.JPG", "2024-05-17"},
      {"IMG20240517123456.jpg", "2024-05-17"},
      {"Screenshot_20240517123456789.png", "2024-05-17"},
      {"WhatsApp Image 2024-05-17 at 12.34.56.jpeg", "2024-05-17"},
      {"IMG-20240517-WA0003.jpg", "2024-05-17"},
      {"2024.03.01 party.jpg", "2024-03-01"},
      {"scan_2024_03_01.tif", "2024-03-01"},
      {"19700101.jpg", "1970-01-01"},
      {"20260101.jpg", "2026-01-01"},  // next year, for clocks ahead
      {"DSC_0001.JPG", ""},
      {"IMG_1234.HEIC", ""},
      {"1715948096000.jpg", ""},                 // milliseconds since 1970
      {"received_123456789012345.jpeg", ""},     // a number, no date
      {"120240517.jpg", ""},                     // nine digits holding eight
      {"202405171.jpg", ""},
      {"2024051712345.jpg", ""},                 // thirteen
      {"20240230_101010.jpg", ""},               // 30 February
      {"20230229.jpg", ""},                      // no leap year
      {"20241301.jpg", ""},                      // 13th month
      {"20240500.jpg", ""},
      {"19691231.jpg", ""},                      // before 1970
      {"20270101.jpg", ""},                      // beyond next year
      {"20240517246060_0001.jpg", ""},           // no time of day
      {"2024-05-17x.jpg", "2024-05-17"},
      {"2024-05_17.jpg", ""},                    // mixed separators
      {"2024-05-1712.jpg", ""},
      {"12024-05-17.jpg", ""},
      {"2024-5-17.jpg", ""},
      {"May 17 2024.jpg", ""},                   // never from letters
      {"report-v2.0.1.pdf", ""},
      {"19991231_20240517.jpg", "1999-12-31"},   // the first date
      {"00000000_20240517.jpg", "2024-05-17"},   // the first real one
  };
  for (const auto& c : cases) {
    const auto d = dates::NameAnyDate(pathtext::FromUtf8(c.name), 2026);
    char got[16] = "";
    if (d) std::snprintf(got, sizeof got, "%04d-%02d-%02d", d->year, d->month, d->day);
    EXPECT_STREQ(got, c.date) << c.name;
  }
}

TEST(DateSources, ParsedFromAList) {
  std::string bad;
  const auto ok = ParseDateSources("taken,name-any,modified,name", bad);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<DateSource>{DateSource::Taken, DateSource::NameAny, DateSource::Modified,
                                          DateSource::Name}));
  for (const char* wrong : {"", "taken,", "taken,taken", "exif", "Taken", ",name"}) {
    EXPECT_FALSE(ParseDateSources(wrong, bad)) << wrong;
  }
  EXPECT_FALSE(ParseDateSources("name,when", bad));
  EXPECT_EQ(bad, "when");
}

// Files whose name, content and modification time each tell another month.
class DateSourcesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string photo = ReadFile(kFixtures / "photo.jpg");  // taken 2023-08
    ASSERT_FALSE(photo.empty());
    support::MakeTree(in.path(), {{"phone/IMG_20240517_123456.jpg", photo},
                                  {"phone/a-abcdefgh-b.jpg", photo},
                                  {"phone/DSC_0001.jpg", ReadFile(kFixtures / "plain.jpg")},
                                  {"WhatsApp/IMG-20221203-WA0001.jpg", photo}});
    // Mid-month in UTC: February 2020 in every time zone.
    const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2020} / 2 / 15} +
                                        std::chrono::hours{12}};
    const fs::file_time_type feb2020 = std::chrono::file_clock::from_sys(noon);
    for (const auto& e : fs::recursive_directory_iterator(in.path()))
      if (e.is_regular_file()) fs::last_write_time(e.path(), feb2020);
  }

  std::string Folder(const std::string& rel, std::vector<DateSource> from, FileDate* date = nullptr) {
    CollectOptions options;
    options.dateFrom = std::move(from);
    return pathtext::ToUtf8(FileHandler::GetCorrectDir(in.native(rel), options, date));
  }

  TempDir in;
};

std::string Slashed(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

TEST_F(DateSourcesOnDisk, TheFirstSourceThatGivesADateDecides) {
  using S = DateSource;
  const struct {
    const char* file;
    std::vector<DateSource> from;
    const char* folder;
    const char* yearMonth;  // "" where no source dated it
    std::optional<DateSource> decided;
  } cases[] = {
      // The default is the old rule, quirks included.
      {"phone/IMG_20240517_123456.jpg", CollectOptions{}.dateFrom, "Images/others/", "", std::nullopt},
      {"phone/a-abcdefgh-b.jpg", CollectOptions{}.dateFrom, "Images/abcd/ef/", "abcd-ef", S::Name},
      {"WhatsApp/IMG-20221203-WA0001.jpg", {S::Name}, "Images/WhatsApp/2022/12/", "2022-12", S::Name},
      {"phone/IMG_20240517_123456.jpg", {S::NameAny, S::Taken}, "Images/2024/05/", "2024-05", S::NameAny},
      {"phone/IMG_20240517_123456.jpg", {S::Taken, S::NameAny}, "Images/2023/08/", "2023-08", S::Taken},
      {"phone/IMG_20240517_123456.jpg", {S::Modified, S::Taken}, "Images/2020/02/", "2020-02", S::Modified},
      {"phone/a-abcdefgh-b.jpg", {S::NameAny, S::Taken}, "Images/2023/08/", "2023-08", S::Taken},
      {"phone/DSC_0001.jpg", {S::Taken, S::NameAny}, "Images/others/", "", std::nullopt},
      {"phone/DSC_0001.jpg", {S::Taken, S::NameAny, S::Modified}, "Images/2020/02/", "2020-02", S::Modified},
      {"WhatsApp/IMG-20221203-WA0001.jpg", {S::Taken}, "Images/WhatsApp/2023/08/", "2023-08", S::Taken},
  };
  for (const auto& c : cases) {
    FileDate date;
    EXPECT_EQ(Slashed(Folder(c.file, c.from, &date)), c.folder) << c.file;
    EXPECT_EQ(date.yearMonth, c.yearMonth) << c.file;
    EXPECT_EQ(date.from, c.decided) << c.file;
  }
}

// The date taken keeps its day, for a layout's {day} and --json's "date".
TEST_F(DateSourcesOnDisk, TheDateTakenGivesTheDayToo) {
  const auto f = dates::FoldersFor(in.native("phone/a-abcdefgh-b.jpg"), {DateSource::Taken}, /*needDay=*/true);
  EXPECT_EQ(pathtext::ToUtf8(f.day), "17");
  EXPECT_EQ(f.date.Text(), "2023-08-17");
}

// The dry run and the run place each file by the same date, and tell it.
TEST_F(DateSourcesOnDisk, PlanAndRunShowTheDatedDestinationAndWhatDatedIt) {
  TempDir out;
  CollectOptions options;
  options.dateFrom = {DateSource::Taken, DateSource::NameAny};
  std::map<std::string, std::pair<std::string, FileDate>> planned, placed;
  auto record = [](std::map<std::string, std::pair<std::string, FileDate>>& into, const FileHandler& h) {
    return [&into, &h](const FileOutcome& o) {
      into[pathtext::ToUtf8(pathtext::LastPiece(h.Files()[o.index], pathtext::kSep))] = {
          Slashed(pathtext::ToUtf8(o.destination)), o.date};
    };
  };
  {
    FileHandler plan(in.native(), out.native(), options);
    plan.StartExplore();
    plan.SetOutcomeHook(record(planned, plan), false);
    plan.PlanRun(false, nullptr);
  }
  dates::DateTally tally;
  {
    FileHandler run(in.native(), out.native(), options);
    run.SetOutcomeHook(
        [&, inner = record(placed, run)](const FileOutcome& o) {
          inner(o);
          tally.Add(o.date);
        },
        false);
    const auto result = support::Run(run, false);
    ASSERT_FALSE(result.error) << support::What(result.error);
  }
  ASSERT_EQ(planned.size(), 4u);
  EXPECT_EQ(planned, placed);
  const std::string root = Slashed(out.path().string()) + "/" + support::Today() + "/";
  EXPECT_EQ(placed["IMG_20240517_123456.jpg"].first, root + "Images/2023/08/IMG_20240517_123456.jpg");
  EXPECT_EQ(placed["DSC_0001.jpg"].first, root + "Images/others/DSC_0001.jpg");
  EXPECT_FALSE(placed["DSC_0001.jpg"].second.from);
  EXPECT_EQ(placed["IMG-20221203-WA0001.jpg"].first, root + "Images/WhatsApp/2023/08/IMG-20221203-WA0001.jpg");
  EXPECT_EQ(tally.Summary(options.dateFrom), "dates: 3 taken, 1 in others/");
  EXPECT_TRUE(fs::is_regular_file(out.path() / support::Today() / "Images/2023/08/a-abcdefgh-b.jpg"));
}

// The journal holds each file's dated destination: an undo of a dated move
// puts every file back and leaves no folder.
class RecordingJournal final : public PlacementJournal {
 public:
  void FolderAhead(const Path& folder) override {
    std::lock_guard lock(mutex_);
    JournalRecord r;
    r.kind = JournalRecord::Kind::Folder;
    r.source = folder;
    records.push_back(r);
  }
  void FileAhead(const PlacedFile& f) override {
    std::lock_guard lock(mutex_);
    records.push_back({JournalRecord::Kind::File, f.action, f.byCopy, f.source, f.destination, f.sourceState.size,
                       f.sourceState.modified, f.file.inode});
  }
  void Sync() override {}
  std::vector<JournalRecord> records;

 private:
  std::mutex mutex_;
};

TEST_F(DateSourcesOnDisk, UndoOfADatedMovePutsEverythingBack) {
  const support::Tree before = support::Snapshot(in.path());
  TempDir out;
  CollectOptions options;
  options.dateFrom = {DateSource::Taken, DateSource::NameAny, DateSource::Modified};
  RecordingJournal journal;
  FileHandler run(in.native(), out.native(), options);
  run.SetJournal(&journal);
  const auto result = support::Run(run, true);
  ASSERT_FALSE(result.error) << support::What(result.error);
  EXPECT_TRUE(fs::is_regular_file(out.path() / support::Today() / "Images/2020/02/DSC_0001.jpg"));
  ::Undo(journal.records, false, false, [](const UndoStep& s) {
    EXPECT_EQ(s.result, UndoStep::Result::Restored) << pathtext::ToUtf8(s.record->source);
    return true;
  });
  EXPECT_EQ(support::Snapshot(in.path()), before);
  EXPECT_EQ(support::Snapshot(out.path()), support::Tree{});
}

// ---------------------------------------------------------------------------
// AVCHD transport streams: the date in the H.264 stream's MDPM data.

// One 188-byte packet of `pid`; a short payload is padded by adaptation stuffing.
std::string TsPacket(unsigned pid, const std::string& payload, bool start) {
  std::string p = {'\x47', static_cast<char>((start ? 0x40 : 0) | (pid >> 8)), static_cast<char>(pid & 0xff), '\x10'};
  const std::size_t room = 184 - payload.size();
  if (room > 0) {
    p[3] = '\x30';
    p += static_cast<char>(room - 1);
    if (room > 1) p += '\0' + std::string(room - 2, '\xff');
  }
  return p + payload;
}
const std::string kNullPacket = TsPacket(0x1fff, "", false);
std::string MdpmEntries(const std::string& ymd, const std::string& hms) {
  return std::string("\x02\x18", 2) + ymd + std::string("\x19") + hms;
}
const std::string kMdpmUuid = std::string("\x17\xee\x8c\x60\xf8\x4d\x11\xd9\x8c\xd6\x08\x00\x20\x0c\x9a\x66", 16) + "MDPM";
// A video PES holding one frame whose SEI carries `userData` (escaped as
// written: emulation prevention is the caller's).
std::string VideoPes(const std::string& sei) {
  const std::string frame = std::string("\0\0\0\x01\x09\xf0\0\0\0\x01\x06", 11) + sei + "\x80" +
                            std::string("\0\0\0\x01\x65\x88", 6);
  return std::string("\0\0\x01\xe0\0\0\x80\x80\x05\x21\0\x01\0\x01", 14) + frame;
}
std::string UserData(const std::string& body) {
  return std::string("\x05") + static_cast<char>(body.size()) + body;
}
// 2011-08-07 06:05:04 in the zone +09:00.
const std::string kMdpm = MdpmEntries("\x12\x20\x11\x08", "\x07\x06\x05\x04");
std::string Avchd(const std::string& sei, const std::string& before = "") {
  return before + TsPacket(0x1011, VideoPes(sei), true) +
         TsPacket(0x1011, std::string("\0\0\x01\xe0\0\0\x80\x80\0", 9), true) + kNullPacket;
}

TEST(TakenDate, TransportStreamMdpm) {
  const std::string mdpm = UserData(kMdpmUuid + kMdpm);
  std::string m2ts;
  const std::string mts = Avchd(mdpm);
  for (std::size_t at = 0; at < mts.size(); at += 188) m2ts += Le32(0) + mts.substr(at, 188);
  std::string escaped = kMdpmUuid + MdpmEntries("\x12\x20\x11\x08", std::string("\x07\0\0\x04", 4));
  escaped.insert(escaped.size() - 1, 1, '\x03');  // 00 00 04 is written 00 00 03 04
  const struct {
    const char* what;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"MTS", mts, "2011:08:07 06:05:04"},
      {"M2TS", m2ts, "2011:08:07 06:05:04"},
      {"after other user data", Avchd(UserData(std::string(16, 'x') + "GA94") + mdpm), "2011:08:07 06:05:04"},
      {"emulation prevention taken out", Avchd(UserData(escaped)), "2011:08:07 00:00:04"},
      {"another UUID", Avchd(UserData(std::string(16, 'x') + "MDPM" + kMdpm)), "none"},
      {"no time entry", Avchd(UserData(kMdpmUuid + std::string("\x01\x18\x12\x20\x11\x08", 6))), "none"},
      {"month not BCD", Avchd(UserData(kMdpmUuid + MdpmEntries("\x12\x20\x11\x1a", "\x07\x06\x05\x04"))), "none"},
      {"31 June", Avchd(UserData(kMdpmUuid + MdpmEntries("\x12\x20\x11\x06", "\x31\x06\x05\x04"))), "none"},
      {"count past the entries", Avchd(UserData(kMdpmUuid + "\xff" + kMdpm.substr(1, 5))), "none"},
      {"message longer than the unit", Avchd(std::string("\x05\xff\xff\x40") + kMdpmUuid + kMdpm), "none"},
      {"PES header longer than the packet", TsPacket(0x1011, std::string("\0\0\x01\xe0\0\0\x80\x80\xff", 9) + mdpm, true),
       "none"},
      {"sync lost before the frame", kNullPacket + std::string(100, 'x') + Avchd(mdpm), "none"},
      {"cut inside the first packet", mts.substr(0, 100), "none"},
      {"audio stream only", TsPacket(0x1100, std::string("\0\0\x01\xc0", 4) + VideoPes(mdpm).substr(4), true), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadMem(c.bytes), c.expected) << c.what;
}

// Endless stuffing: the first 2 MiB are looked at, then the scan ends.
TEST(TakenDate, TransportStreamIsScannedOnlyAtItsStart) {
  std::string nulls;
  for (int i = 0; i < (3 << 20) / 188; ++i) nulls += kNullPacket;
  EXPECT_EQ(ReadMem(nulls), "none");
  const std::string frame = Avchd(UserData(kMdpmUuid + kMdpm));
  EXPECT_EQ(ReadMem(nulls.substr(0, (1 << 20) / 188 * 188) + frame), "2011:08:07 06:05:04");
  EXPECT_EQ(ReadMem(nulls + frame), "none");
}

// ---------------------------------------------------------------------------
// A phone's video: the movie header in UTC, the name in the phone's own time.

TEST(NameAny, TheTimeWrittenAfterTheDate) {
  const struct {
    const char* name;
    const char* when;  // "" where the name gives no time
  } cases[] = {
      {"VID_20240601_001600.mp4", "2024:06:01 00:16:00"},
      {"PXL_20240102_030405678.mp4", "2024:01:02 03:04:05"},
      {"20230817_101010.mp4", "2023:08:17 10:10:10"},
      {"Screen_Recording_20240229-235959.mp4", "2024:02:29 23:59:59"},
      {"DJI_20240517123456_0001.MP4", "2024:05:17 12:34:56"},
      {"signal-2024-05-17-123456.mp4", "2024:05:17 12:34:56"},
      {"WhatsApp Video 2024-05-17 at 12.34.56.mp4", "2024:05:17 12:34:56"},
      {"video_2024-04-17_12-34-56.mp4", "2024:04:17 12:34:56"},
      {"VID_20240601.mp4", ""},
      {"VID-20240601-WA0003.mp4", ""},      // a counter, no time
      {"VID_20240601_001.mp4", ""},
      {"VID_20240601_246000.mp4", ""},      // no time of day
      {"VID_20240601__001600.mp4", ""},
      {"2024-06-01 12.34.mp4", ""},
      {"clip.mp4", ""},
  };
  for (const auto& c : cases) {
    const auto d = dates::NameAnyDateTime(pathtext::FromUtf8(c.name), 2026);
    EXPECT_EQ(d ? Show(d) : "", c.when) << c.name;
    if (d) {
      EXPECT_EQ(Show(dates::NameAnyDate(pathtext::FromUtf8(c.name), 2026)), c.when) << c.name;
    }
  }
}

TEST(DateSources, APhoneVideosNameKeepsTheDayItWasShot) {
  // 00:16 on 1 June where it was shot, two hours east of Greenwich: 22:16 UTC on 31 May.
  const std::uint32_t header =
      static_cast<std::uint32_t>(DaysFromCivil(2024, 5, 31) * 86400 + 22 * 3600 + 16 * 60 - dates::kEpoch1904);
  const std::string phone = Ftyp() + Box("moov", Mvhd(header));
  const std::string keys = Box("keys", Be32(0) + Be32(1) + Box("mdta", "com.apple.quicktime.creationdate"));
  const std::string ilst =
      Box("ilst", Box(Be32(1), Box("data", Be32(1) + Be32(0) + "2024-05-31T15:16:00-07:00")));
  const std::string apple =
      Ftyp() + Box("moov", Mvhd(header) + Box("meta", Box("hdlr", std::string(24, '\0')) + keys + ilst));
  TempDir in;
  support::MakeTree(in.path(), {{"VID_20240601_001600.mp4", phone},
                                {"signal-2024-06-01-001600.mp4", phone},
                                {"clip.mp4", phone},
                                {"VID_20240601.mp4", phone},          // a date, no time
                                {"VID_20240602_101600.mp4", phone},   // a day and more apart
                                {"IMG_20240601_001600.mov", apple}});  // Apple's own offset
  const struct {
    const char* posix;
    const char* windows;
  } zones[] = {{"UTC", "UTC0"}, {"America/Los_Angeles", "PST8PDT"}, {"Asia/Tokyo", "JST-9"}};
  const struct {
    const char* file;
    const char* month[3];  // in each zone above
  } cases[] = {
      {"VID_20240601_001600.mp4", {"2024-06", "2024-06", "2024-06"}},
      {"signal-2024-06-01-001600.mp4", {"2024-06", "2024-06", "2024-06"}},
      // The header turned into this machine's time, as for any movie.
      {"clip.mp4", {"2024-05", "2024-05", "2024-06"}},
      {"VID_20240601.mp4", {"2024-05", "2024-05", "2024-06"}},
      {"VID_20240602_101600.mp4", {"2024-05", "2024-05", "2024-06"}},
      {"IMG_20240601_001600.mov", {"2024-05", "2024-05", "2024-05"}},
  };
  CollectOptions taken;
  taken.dateFrom = {DateSource::Taken};
  for (std::size_t z = 0; z < std::size(zones); ++z) {
#ifdef _WIN32
    InZone zone(zones[z].windows);
#else
    InZone zone(zones[z].posix);
#endif
    for (const auto& c : cases) {
      FileDate date;
      FileHandler::GetCorrectDir(in.native(c.file), taken, &date);
      EXPECT_EQ(date.yearMonth, c.month[z]) << c.file << " in " << zones[z].posix;
    }
  }
}

// A GoPro's header holds its own wall time, told by its firmware's marks
// alone; any other movie's is UTC, turned into this machine's time.
TEST(TakenDate, AGoProsMovieHeaderIsItsOwnWallTime) {
#ifdef _WIN32
  InZone zone("EET-2");  // two hours east, as Berlin in summer: the C library names a zone in three letters
#else
  InZone zone("Europe/Berlin");
#endif
  // 23:52 on 31 May as the camera's clock showed it.
  const std::uint32_t header =
      static_cast<std::uint32_t>(DaysFromCivil(2024, 5, 31) * 86400 + 23 * 3600 + 52 * 60 - dates::kEpoch1904);
  const std::string wall = "2024:05:31 23:52:00", utc = "2024:06:01 01:52:00";
  const auto trak = [](const std::string& entry) {
    const std::string stsd = Box("stsd", Be32(0) + Be32(1) + entry);
    return Box("trak", Box("tkhd", std::string(84, '\0')) +
                           Box("mdia", Box("mdhd", std::string(24, '\0')) + Box("minf", Box("stbl", stsd))));
  };
  const std::string gpmd = Box("gpmd", std::string(8, '\0')), avc = Box("avc1", std::string(78, '\0'));
  const struct {
    const char* what;
    std::string moov;  // after the movie header
    const std::string& expected;
  } cases[] = {
      {"FIRM of a HERO9", Box("udta", Box("FIRM", "HD9.01.01.60.00") + Box("LENS", "LAJ8052")), wall},
      {"FIRM of a HERO10", Box("udta", Box("FIRM", "H21.01.01.30.00")), wall},
      {"FIRM of a Session", Box("udta", Box("FIRM", "HX1.01.01.00.00")), wall},
      {"GPMF in the user data", Box("udta", Box("GPMF", std::string(16, '\0'))), wall},
      {"a GPMF telemetry track", trak(avc) + trak(gpmd), wall},
      {"the GPMF track after the user data", Box("udta", Box("\xA9mak", Be32(0x50000) + "GoPro")) + trak(gpmd), wall},
      {"no user data", "", utc},
      {"another maker's FIRM", Box("udta", Box("FIRM", "V1.0.3")), utc},
      {"FIRM too short to tell", Box("udta", Box("FIRM", "H")), utc},
      {"only a video track", trak(avc), utc},
      {"gpmd below a box of another name", Box("trak", Box("mdia", Box("minf", Box("xxxx", gpmd)))), utc},
      {"gpmd as a box of moov", gpmd, utc},
      {"a trak cut short", Be32(4096) + "trak" + Box("mdia", ""), utc},
  };
  for (const auto& c : cases) {
    const std::string movie = Ftyp() + Box("moov", Mvhd(header) + c.moov);
    dates::MemorySource bytes(movie);
    const auto r = dates::ReadTaken(bytes);
    EXPECT_EQ(Show(r.date), c.expected) << c.what;
    // Only a UTC header may yield to a phone's name.
    EXPECT_EQ(r.movieHeaderUtc.has_value(), &c.expected == &utc) << c.what;
  }
  // A GoPro's clock never set is none, as any movie's.
  const std::string firm = Box("udta", Box("FIRM", "HD9.01.01.60.00"));
  EXPECT_EQ(ReadMem(Ftyp() + Box("moov", Mvhd(0) + firm)), "none");
  EXPECT_EQ(ReadMem(Ftyp() + Box("moov", Mvhd(static_cast<std::uint32_t>(-dates::kEpoch1904)) + firm)), "none");
}

// A wall clock's reading is the calendar of its count, in no zone, whatever
// this machine's: before 1970 and at the calendar's ends too.
TEST(TakenDate, AWallClockReadsInNoZone) {
#ifdef _WIN32
  InZone zone("JST-9");
#else
  InZone zone("Asia/Tokyo");
#endif
  constexpr std::int64_t kUnix = -dates::kEpoch1904;  // 1970 on the 1904 clock
  const struct {
    std::int64_t seconds;  // since 1904
    const char* expected;
  } cases[] = {
      {86399, "none"},  // the clock's first day: never set
      {86400, "1904:01:02 00:00:00"},
      {kUnix - 1, "1969:12:31 23:59:59"},
      {kUnix + 86399, "none"},  // Unix time 0 carried into the clock
      {kUnix + 86400, "1970:01:02 00:00:00"},
      {kUnix + DaysFromCivil(2024, 2, 29) * 86400 + 86399, "2024:02:29 23:59:59"},
      {kUnix + DaysFromCivil(1800, 1, 1) * 86400, "1800:01:01 00:00:00"},
      {kUnix + DaysFromCivil(1800, 1, 1) * 86400 - 1, "none"},
      {kUnix + DaysFromCivil(9999, 12, 31) * 86400 + 86399, "9999:12:31 23:59:59"},
      {kUnix + DaysFromCivil(10000, 1, 1) * 86400, "none"},
      {std::int64_t{1} << 51, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Show(dates::WallFromClock(c.seconds, dates::kEpoch1904)), c.expected) << c.seconds;
}

// ---------------------------------------------------------------------------
// The time of day, its fraction and the camera, of the deciding source.

TEST(DateSources, TheTimeOfDayAndTheCameraOfTheDecidingSource) {
#ifdef _WIN32
  InZone zone("UTC0");
#else
  InZone zone("UTC");
#endif
  using S = DateSource;
  const struct {
    const char* fixture;
    const char* name;  // on disk
    std::vector<DateSource> from;
    std::optional<DateSource> decided;
    const char* time;
    const char* subsec;
    const char* make;
    const char* model;
  } cases[] = {
      {"camera.jpg", "DSC_0001.jpg", {S::Taken}, S::Taken, "101010", "123", "Canon", "Canon EOS R5"},
      {"photo.jpg", "DSC_0002.jpg", {S::Taken}, S::Taken, "101010", "", "", ""},
      {"xmpday.jpg", "DSC_0003.jpg", {S::Taken, S::Modified}, S::Taken, "", "", "", ""},
      {"fraction.jpg", "DSC_0004.jpg", {S::Taken}, S::Taken, "180000", "250", "", ""},
      {"photo.heic", "IMG_0005.heic", {S::Taken}, S::Taken, "070809", "", "PENTAX", "K-3 Mark III heic"},
      {"camera.cr3", "IMG_0006.cr3", {S::Taken}, S::Taken, "235959", "", "Canon", "Canon EOS R6"},
      {"fuji.raf", "DSCF0007.raf", {S::Taken}, S::Taken, "101010", "", "FUJIFILM", "X-T5"},
      {"keys.mov", "IMG_0008.mov", {S::Taken}, S::Taken, "120000", "", "Apple", "iPhone 15 Pro"},
      // The movie header, in UTC, here the local time.
      {"mvhd.mp4", "GX010009.mp4", {S::Taken}, S::Taken, "111213", "", "GoPro", "HERO12 Black"},
      // Name-any gives the time where the name writes one; the camera then
      // comes from one read of the file.
      {"camera.jpg", "IMG_20240517_123456.jpg", {S::NameAny, S::Taken}, S::NameAny, "123456", "", "Canon",
       "Canon EOS R5"},
      {"camera.jpg", "PXL_20240517_123456789.jpg", {S::NameAny}, S::NameAny, "123456", "789", "Canon",
       "Canon EOS R5"},
      {"camera.jpg", "Screenshot_20240517123456789.jpg", {S::NameAny}, S::NameAny, "123456", "789", "Canon",
       "Canon EOS R5"},
      {"plain.jpg", "IMG-20240517-WA0010.jpg", {S::NameAny}, S::NameAny, "", "", "", ""},
      {"camera.jpg", "IMG-20240517-WA0011.jpg", {S::Name}, S::Name, "", "", "Canon", "Canon EOS R5"},
      // The modification time, 2020-02-15 12:34:56 UTC; the camera from the
      // date taken's pass that found no date.
      {"plain.jpg", "DSC_0012.jpg", {S::Modified}, S::Modified, "123456", "", "", ""},
      {"plain.mp4", "MVI_0013.mp4", {S::Taken, S::Modified}, S::Modified, "123456", "", "", ""},
      {"camera.jpg", "DSC_0014.jpg", {S::NameAny}, std::nullopt, "", "", "Canon", "Canon EOS R5"},
  };
  TempDir in;
  for (const auto& c : cases) {
    support::MakeTree(in.path(), {{c.name, ReadFile(kFixtures / c.fixture)}});
    const std::chrono::sys_seconds when{std::chrono::sys_days{std::chrono::year{2020} / 2 / 15} +
                                        std::chrono::hours{12} + std::chrono::minutes{34} + std::chrono::seconds{56}};
    fs::last_write_time(in.path() / c.name, std::chrono::file_clock::from_sys(when));
    dates::Camera camera{"stale", "stale"};
    const auto f = dates::FoldersFor(in.native(c.name), c.from, false, {}, &camera);
    EXPECT_EQ(f.date.from, c.decided) << c.name;
    EXPECT_EQ(f.date.time, c.time) << c.name;
    EXPECT_EQ(f.date.subsec, c.subsec) << c.name;
    EXPECT_EQ(camera.make, c.make) << c.name;
    EXPECT_EQ(camera.model, c.model) << c.name;
    // Without the camera, the same date.
    EXPECT_EQ(dates::FoldersFor(in.native(c.name), c.from).date, f.date) << c.name;
  }
}

// The camera costs a read only where asked, and the date taken's pass serves
// it where that ran: the default source opens no file.
TEST(DateSources, TheCameraIsReadOnceAndOnlyWhereAsked) {
  TempDir in;
  support::MakeTree(in.path(), {{"IMG-20240517-WA0001.jpg", ReadFile(kFixtures / "camera.jpg")}});
  const Path file = in.native("IMG-20240517-WA0001.jpg");
  using S = DateSource;
  const struct {
    std::vector<DateSource> from;
    bool camera;
    std::size_t opens;
  } cases[] = {
      {{S::Name}, false, 0},          {{S::Name}, true, 1},     {{S::NameAny, S::Modified}, false, 0},
      {{S::NameAny}, true, 1},        {{S::Taken}, false, 1},   {{S::Taken}, true, 1},
      {{S::Modified, S::Taken}, true, 1}, {{S::Taken, S::Name}, true, 1},
  };
  for (const auto& c : cases) {
    support::FaultyFileSystem counting;
    fsys::ScopedFileSystem use(counting);
    dates::Camera camera;
    dates::FoldersFor(file, c.from, false, {}, c.camera ? &camera : nullptr);
    std::size_t opens = 0;
    for (const auto& r : counting.Log()) opens += r.call == support::Call::OpenToRead;
    EXPECT_EQ(opens, c.opens) << c.from.size() << " sources, camera " << c.camera;
    EXPECT_EQ(camera.make, c.camera ? "Canon" : "") << c.from.size() << " sources";
  }
}

TEST(DateTally, SummaryNamesTheSourcesInTheirOrder) {
  dates::DateTally t;
  for (int i = 0; i < 4; ++i) t.Add({DateSource::Taken, "2024-05", "17"});
  t.Add({DateSource::Modified, "2020-01", "02"});
  t.Add({});
  const std::vector<DateSource> order{DateSource::Taken, DateSource::NameAny, DateSource::Modified};
  EXPECT_EQ(t.Summary(order), "dates: 4 taken, 1 modified, 1 in others/");
  EXPECT_EQ(dates::DateTally{}.Summary(order), "dates: 0 in others/");
}

}  // namespace
