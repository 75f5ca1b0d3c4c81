#pragma once
// Files as cameras, phones and exports write them, for the tests of
// tests/cli that feed the command trees shaped like the devices' own.
#include <filesystem>
#include <string>

#include "support/TempTree.h"

namespace cli_run {

// The first bytes of a JPEG file.
extern const std::string kJpeg;

// A JPEG whose EXIF holds DateTimeOriginal 2021:07:08 09:10:11 and no other
// date: a little-endian TIFF with one IFD0 entry pointing past the IFD.
extern const std::string kExifJpeg;

struct Day {
  int year, month, day;
};

// Noon of `d` in local time, as a file's modification time.
std::filesystem::file_time_type Noon(Day d);

// A few lines as Lightroom writes an XMP sidecar; `date` goes in as
// exif:DateTimeOriginal where given.
std::string Xmp(const std::string& date = "");

// Takeout's JSON beside a photo, its date in UTC seconds as Takeout writes them.
std::string TakeoutJson(const std::string& title, const std::string& seconds);

// A Canon card: a raw and JPEG pair sharing one XMP, a raw with its
// full-name XMP, a movie with its thumbnail (a JPEG dated by its EXIF),
// a raw dated by its XMP alone, and the camera's own files.
support::Tree CanonCard();

}  // namespace cli_run
