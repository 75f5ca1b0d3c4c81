#pragma once
// The boxes of the ISO base media file format, as the readers of HEIF and
// of QuickTime's movies step through them: each read through a ByteSource,
// every size checked against its container.
#include <cstdint>
#include <cstring>
#include <optional>

#include "engine/dates/ByteSource.h"
#include "engine/dates/CalendarDate.h"
#include "engine/dates/Camera.h"

namespace dates::isobmff {

// Boxes looked at in one container: real files have a few dozen.
inline constexpr int kMostBoxes = 1024;
// Items of a HEIF file, or a movie's keys, looked at: a burst or a grid has a few hundred.
inline constexpr std::uint32_t kMostItems = 4096;

struct Box {
  char type[4];
  std::uint64_t start;    // of its header
  std::uint64_t content;  // of what follows the header
  std::uint64_t end;
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes of [begin, end), until `each` returns true or one is malformed.
template <typename Each>
inline void Boxes(ByteSource& s, std::uint64_t begin, std::uint64_t end, Each each) {
  std::uint64_t at = begin;
  if (begin > end) return;
  for (int n = 0; n < kMostBoxes && end - at >= 8; ++n) {
    unsigned char h[16];
    if (!s.Read(at, 8, h)) return;
    Box b;
    std::memcpy(b.type, h + 4, 4);
    b.start = at;
    std::uint64_t size = Be32(h);
    b.content = at + 8;
    if (size == 1) {  // a 64-bit size follows
      if (!s.Read(at + 8, 8, h + 8)) return;
      size = Be64(h + 8);
      b.content = at + 16;
    } else if (size == 0) {  // to the end of its container
      size = end - at;
    }
    if (size < b.content - at || size > end - at) return;
    b.end = at + size;
    if (each(b)) return;
    at = b.end;
  }
}

// The content of a full box starts after its version and flags.
inline bool FullBoxHead(ByteSource& s, const Box& b, unsigned& version, std::uint64_t& content) {
  unsigned char v[4];
  if (b.end - b.content < 4 || !s.Read(b.content, 4, v)) return false;
  version = v[0];
  content = b.content + 4;
  return true;
}

// ISO's meta is a full box; QuickTime's (Apple's keys) has no version and
// flags, and starts with a box at once.
inline std::uint64_t MetaContent(ByteSource& s, const Box& meta) {
  unsigned char h[8];
  if (meta.end - meta.content >= 8 && s.Read(meta.content, 8, h) && std::memcmp(h + 4, "hdlr", 4) == 0)
    return meta.content;
  return meta.content + 4;
}

inline std::uint64_t Sized(const unsigned char*& p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | *p++;
  return v;
}

// A HEIF meta box's date taken: its Exif item's (else an XMP "mime"
// item's), and where asked the camera from that Exif (Heif.cpp).
std::optional<CalendarDate> HeifDate(ByteSource& s, const Box& meta, Camera* camera);

}  // namespace dates::isobmff
