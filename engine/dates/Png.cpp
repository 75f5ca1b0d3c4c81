// PNG: the eXIf chunk, else an uncompressed XMP iTXt chunk. Chunks are
// stepped over by their lengths; the image data is never read.
#include <cstring>
#include <string>

#include "engine/dates/Containers.h"

namespace dates {

std::optional<CalendarDate> ReadPng(ByteSource& s) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";  // with its NUL
  unsigned char sig[8];
  if (!s.Read(0, 8, sig) || std::memcmp(sig, kSignature, 8) != 0) return std::nullopt;
  std::optional<CalendarDate> xmp;
  // Each step moves on by 12 bytes at least; the read budget ends the rest.
  for (std::uint64_t at = 8;;) {
    unsigned char h[8];
    if (!s.Read(at, 8, h)) break;
    const std::uint32_t length = Be32(h);
    if (length > 0x7FFFFFFFu || !s.Holds(at + 8, length)) break;
    if (std::memcmp(h + 4, "eXIf", 4) == 0) {
      PartSource exif(s, at + 8, length);
      if (auto d = ReadExifBlock(exif)) return d;
    } else if (std::memcmp(h + 4, "iTXt", 4) == 0 && !xmp && length > sizeof kXmpKeyword + 2) {
      // Keyword, NUL, compression flag, method, language NUL, translated keyword NUL, text.
      unsigned char head[sizeof kXmpKeyword + 2];
      if (s.Read(at + 8, sizeof head, head) && std::memcmp(head, kXmpKeyword, sizeof kXmpKeyword) == 0 &&
          head[sizeof kXmpKeyword] == 0) {
        std::string rest;
        if (s.ReadString(at + 8 + sizeof head, length - sizeof head, rest)) {
          const auto lang = rest.find('\0');
          const auto translated = lang == std::string::npos ? lang : rest.find('\0', lang + 1);
          if (translated != std::string::npos) xmp = XmpDate(std::string_view(rest).substr(translated + 1));
        }
      }
    } else if (std::memcmp(h + 4, "IEND", 4) == 0) {
      break;
    }
    at += 12u + length;
  }
  return xmp;
}

}  // namespace dates
