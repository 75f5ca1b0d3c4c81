#pragma once
// The date a photo or a video was taken, read from the file's own metadata:
// EXIF (JPEG, TIFF and its raws, RAF, HEIF/AVIF, CR3, PNG, WebP), else XMP;
// a movie's creation date (MP4/MOV/3GP, AVI, WMV, MKV), an AVCHD camera's
// (MTS, M2TS); the camera that took it where asked. Only metadata is
// read, every offset checked against the size; anything malformed is no date.
#include <cstdint>
#include <optional>

#include "engine/fs/PathText.h"
#include "engine/dates/ByteSource.h"
#include "engine/dates/CalendarDate.h"
#include "engine/dates/Camera.h"

namespace dates {

// The format is told by the first bytes, never by the name.
std::optional<CalendarDate> TakenDate(ByteSource& bytes);

// The file through fsys::Current(); no date where it cannot be opened.
std::optional<CalendarDate> TakenDate(const Path& file);

// The date taken, and, where it is a movie header's UTC time and nothing
// else in the file dates it, that time in seconds since 1970: a phone's
// name may then tell the day where it was shot (DateSources.cpp). With
// `withCamera`, the camera too, from the same pass (Camera.h); without it
// the camera stays empty and nothing is read for it.
struct TakenReading {
  std::optional<CalendarDate> date;
  std::optional<std::int64_t> movieHeaderUtc;
  Camera camera;
};
TakenReading ReadTaken(ByteSource& bytes, bool withCamera = false);
TakenReading ReadTaken(const Path& file, bool withCamera = false);

// The camera of `file` (through fsys::Current()), by one read of its
// metadata: for a file dated by another source than the date taken, or by
// none. Empty where the file cannot be read or names none.
Camera CameraOf(const Path& file);

}  // namespace dates
