#pragma once
// The readers of the container families, one file each, behind one shape:
// the bytes of a whole file in, its date out, or none. TakenDate.cpp picks
// the reader by the file's first bytes, never by its name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dates/ByteSource.h"
#include "engine/dates/CalendarDate.h"
#include "engine/dates/Camera.h"

namespace dates {

// Each reader fills `camera`, where it is given, with what the metadata it
// passes on the way to the date names, each field only while still empty;
// without it, nothing more is read than for the date.
using Reader = std::optional<CalendarDate> (*)(ByteSource&, Camera*);

// Tiff.cpp: a TIFF structure at the start of the source (a TIFF file or a
// raw built on one, or an Exif block): DateTimeOriginal, else CreateDate,
// else the dates of an XMP packet in IFD0; the sub-second each has beside it
// in the same IFD (SubSecTimeOriginal, SubSecTimeDigitized). Make and Model
// from IFD0.
std::optional<CalendarDate> ReadTiff(ByteSource& s, Camera* camera = nullptr);
// An Exif block as containers embed it, with or without "Exif\0\0" first.
std::optional<CalendarDate> ReadExifBlock(ByteSource& s, Camera* camera = nullptr);
// Xmp.cpp: exif:DateTimeOriginal, else xmp:CreateDate, else
// photoshop:DateCreated, each known by its namespace, whatever its prefix.
std::optional<CalendarDate> XmpDate(std::string_view packet);
// The GUID (32 hex digits) of the Extended XMP a JPEG's main packet names
// in xmpNote:HasExtendedXMP, else empty.
std::string XmpExtendedGuid(std::string_view packet);

std::optional<CalendarDate> ReadJpeg(ByteSource& s, Camera* camera = nullptr);  // Jpeg.cpp
std::optional<CalendarDate> ReadRaf(ByteSource& s, Camera* camera = nullptr);   // Raf.cpp
std::optional<CalendarDate> ReadPng(ByteSource& s, Camera* camera = nullptr);   // Png.cpp
std::optional<CalendarDate> ReadRiff(ByteSource& s, Camera* camera = nullptr);  // Riff.cpp: WebP, AVI
// IsoBmff.cpp: HEIF, AVIF, CR3, MP4, MOV, 3GP; a movie's camera from the
// QuickTime keys (com.apple.quicktime.make, .model), else its user data
// (©mak, ©mod).
std::optional<CalendarDate> ReadIsoBmff(ByteSource& s, Camera* camera = nullptr);
// The same, `headerUtc` set (seconds since 1970) where the date is the movie
// header's UTC time alone: no creation date key, no Exif.
std::optional<CalendarDate> ReadIsoBmff(ByteSource& s, std::optional<std::int64_t>* headerUtc, Camera* camera);
// These name no camera where the date is found: `camera` is left as it is.
std::optional<CalendarDate> ReadAsf(ByteSource& s, Camera* camera = nullptr);       // Asf.cpp: WMV
std::optional<CalendarDate> ReadMatroska(ByteSource& s, Camera* camera = nullptr);  // Matroska.cpp: MKV, WebM
// TransportStream.cpp: MTS, M2TS
std::optional<CalendarDate> ReadTransportStream(ByteSource& s, Camera* camera = nullptr);

}  // namespace dates
