// ASF (WMV): the creation date of the file properties object, in the
// header object; 100-nanosecond ticks since 1601 in UTC.
#include <cstring>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

// The GUIDs as the file stores them.
constexpr unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                       0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                               0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr std::uint32_t kMostObjects = 1024;

}  // namespace

std::optional<CalendarDate> ReadAsf(ByteSource& s, Camera*) {
  unsigned char h[30];
  if (!s.Read(0, sizeof h, h) || std::memcmp(h, kHeader, 16) != 0) return std::nullopt;
  std::uint64_t end = Le64(h + 16);
  if (end > s.Size()) end = s.Size();
  std::uint32_t count = Le32(h + 24);
  if (count > kMostObjects) count = kMostObjects;
  std::uint64_t at = sizeof h;
  for (std::uint32_t i = 0; i < count && at <= end && end - at >= 24; ++i) {
    unsigned char o[24 + 16 + 8 + 8];
    if (!s.Read(at, 24, o)) return std::nullopt;
    const std::uint64_t size = Le64(o + 16);
    if (size < 24 || size > end - at) return std::nullopt;
    if (std::memcmp(o, kFileProperties, 16) == 0) {
      // File ID, file size, then the creation date.
      if (size < sizeof o || !s.Read(at + 24, 32, o + 24)) return std::nullopt;
      const std::uint64_t ticks = Le64(o + 48);
      if (ticks > (std::uint64_t{1} << 62)) return std::nullopt;
      return FromClock(static_cast<std::int64_t>(ticks / 10000000), kEpoch1601);
    }
    at += size;
  }
  return std::nullopt;
}

}  // namespace dates
