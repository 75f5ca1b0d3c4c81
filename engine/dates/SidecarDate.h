#pragma once
// The date a sidecar file beside a photo or a video tells for it: an XMP
// sidecar (Lightroom, darktable, Capture One), the JSON Google Takeout
// writes next to each file it exports, or a Sony video camera's clip XML.
#include <optional>

#include "engine/fs/PathText.h"
#include "engine/dates/ByteSource.h"
#include "engine/dates/CalendarDate.h"

namespace dates {

// The date taken that a sidecar file tells for its photo or video: an XMP
// sidecar's exif:DateTimeOriginal, else xmp:CreateDate, else
// photoshop:DateCreated (as written, the wall time where it was taken); a
// Google Takeout JSON's photoTakenTime.timestamp (seconds since 1970, UTC),
// in this machine's local time; a clip XML's CreationDate, as written. Told
// apart by content, not by name. None
// where the file cannot be read or holds no such date.
std::optional<CalendarDate> SidecarDate(ByteSource& bytes);
std::optional<CalendarDate> SidecarDate(const Path& sidecar);  // through fsys::Current(), like TakenDate(const Path&)

}  // namespace dates
