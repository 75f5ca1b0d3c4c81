// RIFF: WebP's EXIF (else XMP) chunk, and AVI's IDIT date in its header
// list. Chunks are stepped over by their sizes; AVI's movie data is never
// entered.
#include <cstring>
#include <string>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

// IDIT as cameras write it: "Mon Mar 03 09:44:56 2008" (ctime's shape),
// or EXIF's "2008:03:03 09:44:56". The names come in any letter case: Canon
// writes "MON SEP 10 20:52:00 2012". The day's name is not checked.
std::optional<CalendarDate> IditDate(std::string_view text) {
  if (auto d = FromExifText(text)) return d;
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view words[5];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < 5;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\0')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\n' && text[i] != '\0') ++i;
    if (i > start) words[n++] = text.substr(start, i - start);
  }
  if (n != 5) return std::nullopt;
  auto number = [](std::string_view w, int& v) {
    if (w.empty() || w.size() > 4) return false;
    v = 0;
    for (char c : w) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  auto sameName = [](std::string_view w, std::string_view month) {
    if (w.size() != month.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
      if ((w[i] | 0x20) != (month[i] | 0x20)) return false;
    return true;
  };
  CalendarDate d;
  for (int m = 0; m < 12; ++m)
    if (sameName(words[1], kMonths[m])) d.month = m + 1;
  const std::string_view t = words[3];
  if (d.month == 0 || !number(words[2], d.day) || d.day == 0 || !number(words[4], d.year) || t.size() != 8 ||
      t[2] != ':' || t[5] != ':' || !number(t.substr(0, 2), d.hour) || !number(t.substr(3, 2), d.minute) ||
      !number(t.substr(6, 2), d.second))
    return std::nullopt;
  d.timeKnown = true;
  return Checked(d);
}

class Riff {
 public:
  Riff(ByteSource& s, Camera* camera) : s_(s), camera_(camera) {}

  // The chunks of [begin, end), lists entered down to `depth`.
  void Walk(std::uint64_t begin, std::uint64_t end, int depth) {
    for (std::uint64_t at = begin; at + 8 <= end && !exif_;) {
      unsigned char h[12];
      if (!s_.Read(at, 8, h)) return;
      const std::uint32_t size = Le32(h + 4);
      if (size > end - at - 8) return;
      if (std::memcmp(h, "LIST", 4) == 0 && depth > 0 && size >= 4 && s_.Read(at + 8, 4, h + 8)) {
        // The header list holds IDIT; the movie data ("movi") never does.
        if (std::memcmp(h + 8, "movi", 4) != 0) Walk(at + 12, at + 8 + size, depth - 1);
      } else if (std::memcmp(h, "EXIF", 4) == 0) {
        PartSource exif(s_, at + 8, size);
        exif_ = ReadExifBlock(exif, camera_);
      } else if ((std::memcmp(h, "XMP ", 4) == 0) && !xmp_) {
        std::string packet;
        if (s_.ReadString(at + 8, size, packet)) xmp_ = XmpDate(packet);
      } else if (std::memcmp(h, "IDIT", 4) == 0 && !exif_) {
        std::string text;
        if (size <= 64 && s_.ReadString(at + 8, size, text)) exif_ = IditDate(text);
      }
      at += 8u + size + (size & 1u);
    }
  }

  std::optional<CalendarDate> Found() const { return exif_ ? exif_ : xmp_; }

 private:
  ByteSource& s_;
  Camera* camera_;
  std::optional<CalendarDate> exif_, xmp_;
};

}  // namespace

std::optional<CalendarDate> ReadRiff(ByteSource& s, Camera* camera) {
  unsigned char h[12];
  if (!s.Read(0, 12, h) || std::memcmp(h, "RIFF", 4) != 0) return std::nullopt;
  if (std::memcmp(h + 8, "WEBP", 4) != 0 && std::memcmp(h + 8, "AVI ", 4) != 0) return std::nullopt;
  // A size past the end is common in files cut short: the end of the file bounds it.
  std::uint64_t end = std::uint64_t{Le32(h + 4)} + 8;
  if (end > s.Size()) end = s.Size();
  Riff riff(s, camera);
  riff.Walk(12, end, 2);
  return riff.Found();
}

}  // namespace dates
