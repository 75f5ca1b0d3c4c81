#include "DeviceTrees.h"

#include <chrono>
#include <ctime>

namespace cli_run {

namespace fs = std::filesystem;
using support::Tree;

const std::string kJpeg("\xff\xd8\xff\xe0\x00\x10JFIF", 10);

const std::string kExifJpeg = std::string("\xff\xd8\xff\xe1\x00\x36"
                                          "Exif\0\0"
                                          "II\x2a\x00\x08\x00\x00\x00"
                                          "\x01\x00"
                                          "\x03\x90\x02\x00\x14\x00\x00\x00\x1a\x00\x00\x00"
                                          "\x00\x00\x00\x00"
                                          "2021:07:08 09:10:11\0"
                                          "\xff\xd9",
                                          58);

fs::file_time_type Noon(Day d) {
  std::tm t{};
  t.tm_year = d.year - 1900, t.tm_mon = d.month - 1, t.tm_mday = d.day, t.tm_hour = 12, t.tm_isdst = -1;
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

std::string Xmp(const std::string& date) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:crs=\"http://ns.adobe.com/camera-raw-"
         "settings/1.0/\" crs:Exposure2012=\"+0.35\"" +
         (date.empty() ? std::string() : " exif:DateTimeOriginal=\"" + date + "\"") +
         "/></rdf:RDF></x:xmpmeta>\n";
}

std::string TakeoutJson(const std::string& title, const std::string& seconds) {
  return "{\n  \"title\": \"" + title + "\",\n  \"creationTime\": {\n    \"timestamp\": \"1706832000\"\n  },\n" +
         "  \"photoTakenTime\": {\n    \"timestamp\": \"" + seconds + "\",\n    \"formatted\": \"\"\n  }\n}\n";
}

Tree CanonCard() {
  return {{"DCIM/100CANON/IMG_1234.CR3", "raw 1234"},
          {"DCIM/100CANON/IMG_1234.JPG", kJpeg + "1234"},
          {"DCIM/100CANON/IMG_1234.xmp", Xmp()},
          {"DCIM/100CANON/IMG_1235.CR3", "raw 1235"},
          {"DCIM/100CANON/IMG_1235.CR3.xmp", Xmp() + "1235"},
          {"DCIM/100CANON/MVI_1236.MP4", "movie, no date in it"},
          {"DCIM/100CANON/MVI_1236.THM", kExifJpeg},
          {"DCIM/100CANON/IMG_1237.CR3", "raw 1237, no date in it"},
          {"DCIM/100CANON/IMG_1237.xmp", Xmp("2022-03-04T05:06:07")},
          {"DCIM/CANONMSC/M0100.CTG", "catalog"},
          {"MISC/AUTPRINT.MRK", "[HDR]"}};
}

}  // namespace cli_run
