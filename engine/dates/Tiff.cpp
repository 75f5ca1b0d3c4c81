// TIFF, the raws built on it, and Exif blocks. Only IFD0 and the Exif IFD
// it points to are read: no chain of IFD offsets is followed, so no loop
// can form.
#include <cstring>
#include <string>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kCreateDate = 0x9004;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kXmp = 0x02BC;
// More entries than any real IFD holds; a count beyond is cut.
constexpr std::size_t kMostEntries = 1024;

struct Found {
  std::optional<CalendarDate> original, created;
  std::uint32_t exifIfd = 0;
  std::uint32_t xmpOffset = 0, xmpSize = 0;
};

class Tiff {
 public:
  explicit Tiff(ByteSource& s) : s_(s) {}

  bool Header(std::uint32_t& ifd0) {
    unsigned char h[8];
    if (!s_.Read(0, 8, h)) return false;
    if (h[0] == 'I' && h[1] == 'I')
      little_ = true;
    else if (h[0] == 'M' && h[1] == 'M')
      little_ = false;
    else
      return false;
    // 42; Olympus's raws write "RO" or "RS", Panasonic's 0x55.
    const std::uint16_t magic = U16(h + 2);
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) return false;
    ifd0 = U32(h + 4);
    return true;
  }

  void Ifd(std::uint32_t offset, Found& f) {
    unsigned char c[2];
    if (!s_.Read(offset, 2, c)) return;
    std::size_t count = U16(c);
    const std::uint64_t room = (s_.Size() - offset - 2) / 12;
    if (count > room) count = static_cast<std::size_t>(room);
    if (count > kMostEntries) count = kMostEntries;
    std::string entries;
    if (!s_.ReadString(offset + 2, count * 12, entries)) return;
    for (std::size_t i = 0; i < count; ++i) {
      const auto* e = reinterpret_cast<const unsigned char*>(entries.data()) + i * 12;
      const std::uint16_t tag = U16(e), type = U16(e + 2);
      const std::uint32_t n = U32(e + 4), value = U32(e + 8);
      if ((tag == kDateTimeOriginal || tag == kCreateDate) && type == 2) {
        auto& slot = tag == kDateTimeOriginal ? f.original : f.created;
        if (!slot) slot = Text(e + 8, n);
      } else if (tag == kExifIfd && (type == 4 || type == 13) && n == 1) {
        f.exifIfd = value;
      } else if (tag == kXmp && (type == 1 || type == 7)) {
        f.xmpOffset = value;
        f.xmpSize = n;
      }
    }
  }

 private:
  std::uint16_t U16(const unsigned char* p) const { return little_ ? Le16(p) : Be16(p); }
  std::uint32_t U32(const unsigned char* p) const { return little_ ? Le32(p) : Be32(p); }

  // An ASCII value: inline when it fits in four bytes, else at its offset.
  std::optional<CalendarDate> Text(const unsigned char* field, std::uint32_t n) {
    // "YYYY:MM:DD HH:MM:SS\0" is 20; a little more for writers that pad.
    char text[32];
    const std::size_t len = n < sizeof text ? n : sizeof text;
    if (len <= 4) {
      std::memcpy(text, field, len);
    } else if (!s_.Read(U32(field), len, reinterpret_cast<unsigned char*>(text))) {
      return std::nullopt;
    }
    return FromExifText(std::string_view(text, len));
  }

  ByteSource& s_;
  bool little_ = true;
};

}  // namespace

std::optional<CalendarDate> ReadTiff(ByteSource& s) {
  Tiff tiff(s);
  std::uint32_t ifd0 = 0;
  if (!tiff.Header(ifd0)) return std::nullopt;
  Found f;
  tiff.Ifd(ifd0, f);
  if (!f.original && f.exifIfd != 0 && f.exifIfd != ifd0) tiff.Ifd(f.exifIfd, f);
  if (f.original) return f.original;
  if (f.created) return f.created;
  std::string xmp;
  if (f.xmpSize != 0 && s.ReadString(f.xmpOffset, f.xmpSize, xmp)) return XmpDate(xmp);
  return std::nullopt;
}

std::optional<CalendarDate> ReadExifBlock(ByteSource& s) {
  unsigned char head[6];
  if (s.Read(0, 6, head) && std::memcmp(head, "Exif\0\0", 6) == 0) {
    PartSource tiff(s, 6, s.Size() - 6);
    return ReadTiff(tiff);
  }
  return ReadTiff(s);
}

}  // namespace dates
