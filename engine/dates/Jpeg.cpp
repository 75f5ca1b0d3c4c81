// JPEG: the markers up to the start of the scan, reading the Exif APP1
// and the XMP APP1 only; the image data is never read.
#include <cstring>
#include <string>

#include "engine/dates/Containers.h"

namespace dates {

std::optional<CalendarDate> ReadJpeg(ByteSource& s) {
  static constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL: 29 bytes
  unsigned char soi[2];
  if (!s.Read(0, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
  std::optional<CalendarDate> xmp;
  std::uint64_t at = 2;
  // Every step moves on by at least two bytes, and the source's read budget
  // ends a file of endless markers.
  for (;;) {
    unsigned char m[4];
    if (!s.Read(at, 2, m)) break;
    if (m[0] != 0xFF) break;
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Markers without a length; the scan (SOS) or the end (EOI) ends the metadata.
    if (m[1] == 0xD8 || (m[1] >= 0xD0 && m[1] <= 0xD7) || m[1] == 0x01) {
      at += 2;
      continue;
    }
    if (m[1] == 0xDA || m[1] == 0xD9) break;
    if (!s.Read(at + 2, 2, m + 2)) break;
    const std::uint16_t length = Be16(m + 2);
    if (length < 2 || !s.Holds(at + 2, length)) break;
    if (m[1] == 0xE1 && length >= 2 + 6) {
      unsigned char id[sizeof kXmpId];
      const std::size_t idSize = length - 2u >= sizeof kXmpId ? sizeof kXmpId : 6;
      if (s.Read(at + 4, idSize, id)) {
        if (std::memcmp(id, "Exif\0\0", 6) == 0) {
          PartSource exif(s, at + 4 + 6, length - 2u - 6u);
          if (auto d = ReadTiff(exif)) return d;
        } else if (idSize == sizeof kXmpId && std::memcmp(id, kXmpId, sizeof kXmpId) == 0 && !xmp) {
          std::string packet;
          if (s.ReadString(at + 4 + sizeof kXmpId, length - 2u - sizeof kXmpId, packet)) xmp = XmpDate(packet);
        }
      }
    }
    at += 2u + length;
  }
  return xmp;
}

}  // namespace dates
