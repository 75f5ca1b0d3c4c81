// Matroska and WebM: DateUTC in the segment's Info, nanoseconds since
// 2001-01-01 in UTC. The walk stops at the first cluster: the Info comes
// before the media data in every muxer's files.
#include "engine/dates/Containers.h"

namespace dates {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966, kDateUtc = 0x4461,
                        kCluster = 0x1F43B675;
constexpr int kMostElements = 256;

struct Element {
  std::uint32_t id = 0;
  std::uint64_t content = 0;
  std::uint64_t size = 0;  // cut to what the parent holds
  bool unknownSize = false;
};

// A variable-length number: the first byte's leading zeros tell its length.
bool VarInt(ByteSource& s, std::uint64_t at, unsigned most, bool keepMarker, std::uint64_t& value, unsigned& length,
            bool& allOnes) {
  unsigned char b[8];
  if (!s.Read(at, 1, b) || b[0] == 0) return false;
  length = 1;
  while (!(b[0] & (0x80 >> (length - 1)))) ++length;
  if (length > most || (length > 1 && !s.Read(at + 1, length - 1, b + 1))) return false;
  value = keepMarker ? b[0] : b[0] & (0xFFu >> length);
  allOnes = (b[0] & (0xFFu >> length)) == (0xFFu >> length);
  for (unsigned i = 1; i < length; ++i) {
    value = value << 8 | b[i];
    allOnes = allOnes && b[i] == 0xFF;
  }
  return true;
}

bool Next(ByteSource& s, std::uint64_t at, std::uint64_t end, Element& e) {
  std::uint64_t id, size;
  unsigned idLength, sizeLength;
  bool ones;
  if (!VarInt(s, at, 4, true, id, idLength, ones) || !VarInt(s, at + idLength, 8, false, size, sizeLength, ones))
    return false;
  e.id = static_cast<std::uint32_t>(id);
  e.content = at + idLength + sizeLength;
  if (e.content > end) return false;
  e.unknownSize = ones;
  e.size = ones || size > end - e.content ? end - e.content : size;
  return !(!ones && size > end - e.content);
}

}  // namespace

std::optional<CalendarDate> ReadMatroska(ByteSource& s, Camera*) {
  Element e;
  const std::uint64_t end = s.Size();
  if (!Next(s, 0, end, e) || e.id != kEbml || e.unknownSize) return std::nullopt;
  std::uint64_t at = e.content + e.size;
  if (!Next(s, at, end, e) || e.id != kSegment) return std::nullopt;
  const std::uint64_t segmentEnd = e.content + e.size;
  at = e.content;
  for (int n = 0; n < kMostElements && at < segmentEnd; ++n) {
    if (!Next(s, at, segmentEnd, e) || e.id == kCluster || e.unknownSize) return std::nullopt;
    if (e.id == kInfo) {
      std::uint64_t in = e.content;
      const std::uint64_t infoEnd = e.content + e.size;
      Element d;
      for (int m = 0; m < kMostElements && in < infoEnd && Next(s, in, infoEnd, d); ++m) {
        if (d.id == kDateUtc && d.size == 8) {
          unsigned char v[8];
          if (!s.Read(d.content, 8, v)) return std::nullopt;
          const auto ns = static_cast<std::int64_t>(Be64(v));
          const std::int64_t seconds = ns >= 0 ? ns / 1000000000 : -((-(ns + 1)) / 1000000000) - 1;
          return FromClock(seconds, kEpoch2001);
        }
        in = d.content + d.size;
      }
      return std::nullopt;
    }
    at = e.content + e.size;
  }
  return std::nullopt;
}

}  // namespace dates
