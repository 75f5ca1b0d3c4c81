// The date a sidecar tells: XMP as editors write it beside a raw, the JSON
// Google Takeout writes beside each photo, and a Sony clip's XML, told apart
// by their bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "engine/dates/ByteSource.h"
#include "engine/dates/SidecarDate.h"
#include "support/DateText.h"
#include "support/InZone.h"
#include "support/TempTree.h"

namespace {

using dates::CalendarDate;
using support::InZone;

using support::Show;

std::string Read(const std::string& bytes) {
  dates::MemorySource source(bytes);
  return Show(dates::SidecarDate(source));
}

#ifdef _WIN32
constexpr const char* kUtc = "UTC0";
#else
constexpr const char* kUtc = "UTC";
#endif

const std::string kBom = "\xEF\xBB\xBF";

// As Lightroom Classic writes a raw's sidecar: every property an attribute.
const std::string kLightroom = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0-c000 1.000000">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   tiff:Make="Canon"
   tiff:Model="Canon EOS R6"
   exif:ExposureTime="1/250"
   exif:DateTimeOriginal="2023-07-14T18:22:05.00"
   xmp:ModifyDate="2024-01-02T10:00:00+01:00"
   xmp:CreateDate="2023-07-15T09:00:00.00"
   xmp:MetadataDate="2024-01-02T10:00:00+01:00"
   photoshop:DateCreated="2023-07-16T09:00:00.00"
   crs:Version="15.4"
   crs:Exposure2012="+0.35">
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// As darktable writes it: the date an element, an edit history after it.
const std::string kDarktable = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="XMP Core 4.4.0-Exiv2">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:darktable="http://darktable.sf.net/"
   xmp:Rating="1"
   darktable:xmp_version="5"
   darktable:history_end="2">
   <xmp:CreateDate>2021-03-09T07:45:12</xmp:CreateDate>
   <darktable:history>
    <rdf:Seq>
     <rdf:li darktable:num="0" darktable:operation="exposure" darktable:enabled="1"/>
     <rdf:li darktable:num="1" darktable:operation="colorin" darktable:enabled="1"/>
    </rdf:Seq>
   </darktable:history>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
)";

// Capture One's and older Adobe tools' prefixes; "exif" itself bound to
// another namespace is not EXIF's.
const std::string kOtherPrefixes = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:exif="http://example.com/not-exif/" exif:DateTimeOriginal="2001-01-01T00:00:00"/>
  <rdf:Description rdf:about="" xmlns:xap="http://ns.adobe.com/xap/1.0/">
   <xap:CreateDate>2008-11-13T18:29:11+01:00</xap:CreateDate>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>)";

const std::string kPhotoshopOnly = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
   photoshop:DateCreated="2019-12-31"/>
 </rdf:RDF>
</x:xmpmeta>)";

const std::string kNoDate = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="3" xmp:Label="Red"/>
 </rdf:RDF>
</x:xmpmeta>)";

// Apple's edit record: a property list, dated only by its edit.
const std::string kAae = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>adjustmentBaseVersion</key>
	<integer>0</integer>
	<key>adjustmentData</key>
	<data>
	YnBsaXN0MDDUAQIDBAUGBwhYJHZlcnNpb25YJG9iamVjdHM=
	</data>
	<key>adjustmentFormatIdentifier</key>
	<string>com.apple.photo</string>
	<key>adjustmentFormatVersion</key>
	<string>1.5</string>
	<key>adjustmentTimestamp</key>
	<date>2022-05-01T10:11:12Z</date>
</dict>
</plist>
)";

// A Takeout sidecar around the given photoTakenTime member (and others).
std::string Takeout(const std::string& members) {
  return R"({
  "title": "IMG_1234.jpg",
  "description": "",
  "imageViews": "3",
  "creationTime": {
    "timestamp": "1600000000",
    "formatted": "13 Sept 2020, 12:26:40 UTC"
  },
  )" + members + R"(,
  "geoData": {
    "latitude": 48.8583,
    "longitude": 2.2944,
    "altitude": 0.0,
    "latitudeSpan": 0.0,
    "longitudeSpan": 0.0
  },
  "people": [{"name": "Ada"}],
  "url": "https://photos.google.com/photo/AF1Qip",
  "googlePhotosOrigin": {"mobileUpload": {"deviceType": "ANDROID_PHONE"}}
})";
}

const std::string kClipXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00">
	<CreationDate value="2024-06-01T00:30:00+02:00"/>
</NonRealTimeMeta>
)";
const std::string kClipXmlNoDate = R"(<NonRealTimeMeta><Duration value="1500"/></NonRealTimeMeta>)";

std::string Taken(const std::string& timestamp) {
  return R"("photoTakenTime": {"timestamp": )" + timestamp + R"(, "formatted": "1 Jan 1987, 00:00:00 UTC"})";
}

TEST(SidecarDate, XmpAndTakeoutByTheirBytes) {
  InZone zone(kUtc);
  const std::string takeout = Takeout(Taken("\"536457600\""));
  std::string large = kLightroom;
  large.insert(large.find("</rdf:Description>"), std::string(dates::ByteSource::kLargestPiece, ' '));
  std::string lateDate = kNoDate;
  lateDate.insert(lateDate.find("<rdf:Description"), std::string(dates::ByteSource::kLargestPiece, ' '));
  lateDate.insert(lateDate.find("</rdf:RDF>"), kPhotoshopOnly);
  const struct {
    const char* what;
    std::string bytes;
    const char* expected;
  } cases[] = {
      // XMP: exif:DateTimeOriginal, else xmp:CreateDate, else photoshop:DateCreated.
      {"Lightroom, attributes", kLightroom, "2023:07:14 18:22:05"},
      {"darktable, xmp:CreateDate an element", kDarktable, "2021:03:09 07:45:12"},
      {"xap: bound to xmp's namespace", kOtherPrefixes, "2008:11:13 18:29:11"},
      {"photoshop:DateCreated only", kPhotoshopOnly, "2019:12:31 00:00:00"},
      {"no date", kNoDate, "none"},
      {"Apple's AAE", kAae, "none"},
      {"DJI's SRT, a date in each frame's text",
       "1\n00:00:00,000 --> 00:00:00,033\n<font size=\"28\">FrameCnt: 1, DiffTime: 33ms\n"
       "2024-05-01 10:10:10.123\n[iso: 100] [latitude: 48.137] [longitude: 11.575]</font>\n\n",
       "none"},
      {"XMP after a BOM", kBom + kDarktable, "2021:03:09 07:45:12"},
      // Its first kLargestPiece bytes are what is read of a long one.
      {"XMP dated in its first MiB, longer", large, "2023:07:14 18:22:05"},
      {"XMP dated only past its first MiB", lateDate, "none"},
      // Takeout: the top level's photoTakenTime alone, in local time (UTC here).
      {"Takeout, a string", takeout, "1987:01:01 00:00:00"},
      {"Takeout, a number", Takeout(Taken("536457600")), "1987:01:01 00:00:00"},
      {"Takeout, a number written with a fraction", Takeout(Taken("536457600.0")), "1987:01:01 00:00:00"},
      {"Takeout, creationTime only", Takeout(R"("photoViews": "1")"), "none"},
      {"Takeout, photoTakenTime nested only",
       Takeout(R"("album": {"photoTakenTime": {"timestamp": "536457600"}}, )"
               R"("list": [{"photoTakenTime": {"timestamp": "536457600"}}])"),
       "none"},
      {"Takeout, the top level's after a nested one",
       Takeout(R"("album": {"photoTakenTime": {"timestamp": "1600000000"}}, )" + Taken("\"536457600\"")),
       "1987:01:01 00:00:00"},
      {"Takeout, timestamp deeper inside photoTakenTime",
       Takeout(R"("photoTakenTime": {"when": {"timestamp": "536457600"}})"), "none"},
      {"Takeout, timestamp at the top level", R"({"timestamp": "536457600"})", "none"},
      {"Takeout, photoTakenTime not an object", Takeout(R"("photoTakenTime": "536457600")"), "none"},
      {"Takeout, timestamp 0", Takeout(Taken("\"0\"")), "none"},
      {"Takeout, timestamp number 0", Takeout(Taken("0")), "none"},
      {"Takeout, timestamp in the first day of 1970", Takeout(Taken("\"86399\"")), "none"},
      {"Takeout, timestamp a day after 1970 began", Takeout(Taken("\"86400\"")), "1970:01:02 00:00:00"},
      {"Takeout, timestamp before 1970", Takeout(Taken("\"-536457600\"")), "1953:01:01 00:00:00"},
      {"Takeout, timestamp empty", Takeout(Taken("\"\"")), "none"},
      {"Takeout, timestamp not a number", Takeout(Taken("\"soon\"")), "none"},
      {"Takeout, timestamp with a space", Takeout(Taken("\" 536457600\"")), "none"},
      {"Takeout, timestamp in year 10000", Takeout(Taken("\"253402300800\"")), "none"},
      {"Takeout, timestamp past 64 bits", Takeout(Taken("\"99999999999999999999\"")), "none"},
      {"Takeout, a number past any year", Takeout(Taken("1e300")), "none"},
      {"Takeout, timestamp null", Takeout(Taken("null")), "none"},
      {"Takeout after a BOM", kBom + takeout, "1987:01:01 00:00:00"},
      {"Takeout after blanks", "\r\n \t" + takeout, "1987:01:01 00:00:00"},
      {"Takeout cut short", takeout.substr(0, takeout.size() - 2), "none"},
      {"Takeout cut after its date", takeout.substr(0, takeout.find("\"geoData\"")), "none"},
      {"Takeout and more after it", takeout + " {}", "none"},
      {"Takeout with a bad escape", Takeout(Taken("\"536457600\"") + R"(, "x": "\q")"), "none"},
      {"Takeout larger than a MiB",
       Takeout(Taken("\"536457600\"") + R"(, "x": ")" + std::string(dates::ByteSource::kLargestPiece, 'a') + "\""),
       "none"},
      // A Sony clip's XML: its CreationDate as written, the wall time where it was shot.
      {"a clip's XML", kClipXml, "2024:06:01 00:30:00"},
      {"a clip's XML with no date", kClipXmlNoDate, "none"},
      {"a clip's XML larger than a MiB", kClipXml + std::string(dates::ByteSource::kLargestPiece, ' '), "none"},
      // None.
      {"not JSON after a brace", "{photoTakenTime: 536457600}", "none"},
      {"a JSON array", "[" + takeout + "]", "none"},
      {"garbage", std::string("\x00\xFF\x12<<>>\"{", 9), "none"},
      {"empty", "", "none"},
      {"a BOM alone", kBom, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.expected) << c.what;
}

// Takeout's seconds are UTC: the day is this machine's.
TEST(SidecarDate, TakeoutTimeInTheMachinesZone) {
  const struct {
    const char* posix;
    const char* windows;
    const char* expected;
  } zones[] = {
      {"UTC", "UTC0", "1987:01:01 00:00:00"},
      {"America/Los_Angeles", "PST8PDT", "1986:12:31 16:00:00"},
      {"Asia/Tokyo", "JST-9", "1987:01:01 09:00:00"},
  };
  const std::string takeout = Takeout(Taken("\"536457600\""));
  for (const auto& z : zones) {
#ifdef _WIN32
    InZone zone(z.windows);
#else
    InZone zone(z.posix);
#endif
    EXPECT_EQ(Read(takeout), z.expected) << z.posix;
    // An XMP date is the wall time where it was taken, whatever the zone; so is a clip XML's.
    EXPECT_EQ(Read(kLightroom), "2023:07:14 18:22:05") << z.posix;
    EXPECT_EQ(Read(kClipXml), "2024:06:01 00:30:00") << z.posix;
  }
}

TEST(SidecarDate, ReadFromAFile) {
  InZone zone(kUtc);
  support::TempDir dir;
  support::MakeTree(dir.path(), {{"IMG_1234.jpg.json", Takeout(Taken("\"536457600\""))},
                                 {"IMG_1234.CR3.xmp", kLightroom},
                                 {"IMG_1234.AAE", kAae}});
  EXPECT_EQ(Show(dates::SidecarDate(dir.native("IMG_1234.jpg.json"))), "1987:01:01 00:00:00");
  EXPECT_EQ(Show(dates::SidecarDate(dir.native("IMG_1234.CR3.xmp"))), "2023:07:14 18:22:05");
  EXPECT_EQ(Show(dates::SidecarDate(dir.native("IMG_1234.AAE"))), "none");
  EXPECT_EQ(Show(dates::SidecarDate(dir.native("missing.xmp"))), "none");
  EXPECT_EQ(Show(dates::SidecarDate(dir.native(""))), "none");  // a folder
}

}  // namespace
