// Fujifilm's RAF: the embedded JPEG its header points to carries the Exif.
#include <cstring>

#include "engine/dates/Containers.h"

namespace dates {

std::optional<CalendarDate> ReadRaf(ByteSource& s, Camera* camera) {
  unsigned char h[92];
  if (!s.Read(0, sizeof h, h) || std::memcmp(h, "FUJIFILMCCD-RAW ", 16) != 0) return std::nullopt;
  const std::uint32_t offset = Be32(h + 84), length = Be32(h + 88);
  if (offset < sizeof h || !s.Holds(offset, length)) return std::nullopt;
  PartSource jpeg(s, offset, length);
  return ReadJpeg(jpeg, camera);
}

}  // namespace dates
