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

namespace dates {

using Reader = std::optional<CalendarDate> (*)(ByteSource&);

// Tiff.cpp: a TIFF structure at the start of the source (a TIFF file or a
// raw built on one, or an Exif block): DateTimeOriginal, else CreateDate,
// else the dates of an XMP packet in IFD0.
std::optional<CalendarDate> ReadTiff(ByteSource& s);
// An Exif block as containers embed it, with or without "Exif\0\0" first.
std::optional<CalendarDate> ReadExifBlock(ByteSource& s);
// Xmp.cpp: exif:DateTimeOriginal, else xmp:CreateDate, else
// photoshop:DateCreated, each known by its namespace, whatever its prefix.
std::optional<CalendarDate> XmpDate(std::string_view packet);
// The GUID (32 hex digits) of the Extended XMP a JPEG's main packet names
// in xmpNote:HasExtendedXMP, else empty.
std::string XmpExtendedGuid(std::string_view packet);

std::optional<CalendarDate> ReadJpeg(ByteSource& s);      // Jpeg.cpp
std::optional<CalendarDate> ReadRaf(ByteSource& s);       // Raf.cpp
std::optional<CalendarDate> ReadPng(ByteSource& s);       // Png.cpp
std::optional<CalendarDate> ReadRiff(ByteSource& s);      // Riff.cpp: WebP, AVI
std::optional<CalendarDate> ReadIsoBmff(ByteSource& s);   // IsoBmff.cpp: HEIF, AVIF, CR3, MP4, MOV, 3GP
// The same, `headerUtc` set (seconds since 1970) where the date is the movie
// header's UTC time alone: no creation date key, no Exif.
std::optional<CalendarDate> ReadIsoBmff(ByteSource& s, std::optional<std::int64_t>* headerUtc);
std::optional<CalendarDate> ReadAsf(ByteSource& s);       // Asf.cpp: WMV
std::optional<CalendarDate> ReadMatroska(ByteSource& s);  // Matroska.cpp: MKV, WebM
std::optional<CalendarDate> ReadTransportStream(ByteSource& s);  // TransportStream.cpp: MTS, M2TS

}  // namespace dates
