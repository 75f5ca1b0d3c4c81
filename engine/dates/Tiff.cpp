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
constexpr std::uint16_t kSubSecOriginal = 0x9291;
constexpr std::uint16_t kSubSecCreate = 0x9292;
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kXmp = 0x02BC;
// More entries than any real IFD holds; a count beyond is cut.
constexpr std::size_t kMostEntries = 1024;

// A date's sub-second stands beside it in the same IFD.
struct Dated {
  std::optional<CalendarDate> date;
  bool subsecSeen = false;
};

struct Found {
  Dated original, created;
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

  // One IFD's entries; the camera's only from IFD0, and only where asked.
  void Ifd(std::uint32_t offset, Found& f, Camera* camera) {
    unsigned char c[2];
    if (!s_.Read(offset, 2, c)) return;
    std::size_t count = U16(c);
    const std::uint64_t room = (s_.Size() - offset - 2) / 12;
    if (count > room) count = static_cast<std::size_t>(room);
    if (count > kMostEntries) count = kMostEntries;
    std::string entries;
    if (!s_.ReadString(offset + 2, count * 12, entries)) return;
    // The sub-seconds of this IFD, paired with its dates once all are read.
    const unsigned char *subsecOriginal = nullptr, *subsecCreated = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      const auto* e = reinterpret_cast<const unsigned char*>(entries.data()) + i * 12;
      const std::uint16_t tag = U16(e), type = U16(e + 2);
      const std::uint32_t n = U32(e + 4), value = U32(e + 8);
      if ((tag == kDateTimeOriginal || tag == kCreateDate) && type == 2) {
        auto& slot = tag == kDateTimeOriginal ? f.original : f.created;
        if (!slot.date) {
          char text[32];
          const auto t = Ascii(e + 8, n, text, sizeof text);
          if (t) slot.date = FromExifText(*t);
        }
      } else if ((tag == kSubSecOriginal || tag == kSubSecCreate) && type == 2) {
        (tag == kSubSecOriginal ? subsecOriginal : subsecCreated) = e;
      } else if (camera && (tag == kMake || tag == kModel) && type == 2) {
        std::string& field = tag == kMake ? camera->make : camera->model;
        char text[Camera::kMostBytes];
        if (field.empty())
          if (const auto t = Ascii(e + 8, n, text, sizeof text)) field = CameraText(*t);
      } else if (tag == kExifIfd && (type == 4 || type == 13) && n == 1) {
        f.exifIfd = value;
      } else if (tag == kXmp && (type == 1 || type == 7)) {
        f.xmpOffset = value;
        f.xmpSize = n;
      }
    }
    Subsec(f.original, subsecOriginal);
    Subsec(f.created, subsecCreated);
  }

 private:
  std::uint16_t U16(const unsigned char* p) const { return little_ ? Le16(p) : Be16(p); }
  std::uint32_t U32(const unsigned char* p) const { return little_ ? Le32(p) : Be32(p); }

  // An ASCII value, its first `room` bytes at most, into `text`: inline when
  // it fits in four bytes, else at its offset. ("YYYY:MM:DD HH:MM:SS\0" is 20.)
  std::optional<std::string_view> Ascii(const unsigned char* field, std::uint32_t n, char* text, std::size_t room) {
    const std::size_t len = n < room ? n : room;
    if (n <= 4) {
      std::memcpy(text, field, len);
    } else if (!s_.Read(U32(field), len, reinterpret_cast<unsigned char*>(text))) {
      return std::nullopt;
    }
    return std::string_view(text, len);
  }

  // The digits of a sub-second entry, kept with the date of the same IFD
  // that knows its time: blank or not digits is none.
  void Subsec(Dated& d, const unsigned char* entry) {
    if (!entry || !d.date || !d.date->timeKnown || d.subsecSeen) return;
    d.subsecSeen = true;
    char text[CalendarDate::kMostSubsecDigits + 8];
    const auto t = Ascii(entry + 8, U32(entry + 4), text, sizeof text);
    if (!t) return;
    std::string_view v = t->substr(0, t->find('\0'));
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    d.date->SetSubsec(v);
  }

  ByteSource& s_;
  bool little_ = true;
};

}  // namespace

std::optional<CalendarDate> ReadTiff(ByteSource& s, Camera* camera) {
  Tiff tiff(s);
  std::uint32_t ifd0 = 0;
  if (!tiff.Header(ifd0)) return std::nullopt;
  Found f;
  tiff.Ifd(ifd0, f, camera);
  if (!f.original.date && f.exifIfd != 0 && f.exifIfd != ifd0) tiff.Ifd(f.exifIfd, f, nullptr);
  if (f.original.date) return f.original.date;
  if (f.created.date) return f.created.date;
  std::string xmp;
  if (f.xmpSize != 0 && s.ReadString(f.xmpOffset, f.xmpSize, xmp)) return XmpDate(xmp);
  return std::nullopt;
}

std::optional<CalendarDate> ReadExifBlock(ByteSource& s, Camera* camera) {
  unsigned char head[6];
  if (s.Read(0, 6, head) && std::memcmp(head, "Exif\0\0", 6) == 0) {
    PartSource tiff(s, 6, s.Size() - 6);
    return ReadTiff(tiff, camera);
  }
  return ReadTiff(s, camera);
}

}  // namespace dates
