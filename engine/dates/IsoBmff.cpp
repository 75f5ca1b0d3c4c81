// The ISO base media file format and QuickTime: HEIF and AVIF (the Exif
// item of the meta box), Canon's CR3 (its CMT boxes), and MP4, MOV, M4V, 3GP
// and 3G2 (the creation date key, else the movie header). Only box headers are
// read on the way: a movie's data, wherever it lies, is stepped over. Where
// asked, the camera: the Exif's (HEIF, CR3), a phone's QuickTime keys, else
// the movie's user data.
#include <cstring>
#include <string>
#include <vector>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

// Boxes looked at in one container: real files have a few dozen.
constexpr int kMostBoxes = 1024;
// Items of a HEIF file looked at: a burst or a grid has a few hundred.
constexpr std::uint32_t kMostItems = 4096;

struct Box {
  char type[4];
  std::uint64_t start;    // of its header
  std::uint64_t content;  // of what follows the header
  std::uint64_t end;
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes of [begin, end), until `each` returns true or one is malformed.
template <typename Each>
void Boxes(ByteSource& s, std::uint64_t begin, std::uint64_t end, Each each) {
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
bool FullBoxHead(ByteSource& s, const Box& b, unsigned& version, std::uint64_t& content) {
  unsigned char v[4];
  if (b.end - b.content < 4 || !s.Read(b.content, 4, v)) return false;
  version = v[0];
  content = b.content + 4;
  return true;
}

// ISO's meta is a full box; QuickTime's (Apple's keys) has no version and
// flags, and starts with a box at once.
std::uint64_t MetaContent(ByteSource& s, const Box& meta) {
  unsigned char h[8];
  if (meta.end - meta.content >= 8 && s.Read(meta.content, 8, h) && std::memcmp(h + 4, "hdlr", 4) == 0)
    return meta.content;
  return meta.content + 4;
}

std::uint64_t Sized(const unsigned char*& p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | *p++;
  return v;
}

// A HEIF meta box: the item of type Exif (else an XMP "mime" item), found in
// iinf, placed by iloc.
class Heif {
 public:
  Heif(ByteSource& s, const Box& meta) : s_(s), meta_(meta) {}

  std::optional<CalendarDate> Date(Camera* camera) {
    Box iinf{}, iloc{}, idat{};
    bool haveInfo = false, haveLoc = false, haveData = false;
    Boxes(s_, MetaContent(s_, meta_), meta_.end, [&](const Box& b) {
      if (b.Is("iinf")) iinf = b, haveInfo = true;
      if (b.Is("iloc")) iloc = b, haveLoc = true;
      if (b.Is("idat")) idat = b, haveData = true;
      return false;
    });
    if (!haveInfo || !haveLoc) return std::nullopt;
    Items(iinf);
    if (!exifItem_ && !xmpItem_) return std::nullopt;
    idat_ = haveData ? &idat : nullptr;
    Locations(iloc);
    if (exifExtent_.length != 0) {
      // The Exif item begins with the offset of the TIFF header after it.
      unsigned char skip[4];
      if (exifExtent_.length >= 4 && s_.Read(exifExtent_.start, 4, skip)) {
        const std::uint64_t off = Be32(skip);
        if (off <= exifExtent_.length - 4) {
          PartSource exif(s_, exifExtent_.start + 4 + off, exifExtent_.length - 4 - off);
          if (auto d = ReadExifBlock(exif, camera)) return d;
        }
      }
    }
    if (xmpExtent_.length != 0) {
      std::string packet;
      if (s_.ReadString(xmpExtent_.start, xmpExtent_.length, packet)) return XmpDate(packet);
    }
    return std::nullopt;
  }

 private:
  void Items(const Box& iinf) {
    unsigned version;
    std::uint64_t at;
    if (!FullBoxHead(s_, iinf, version, at)) return;
    at += version == 0 ? 2 : 4;
    std::uint32_t seen = 0;
    Boxes(s_, at, iinf.end, [&](const Box& infe) {
      if (++seen > kMostItems) return true;
      unsigned v;
      std::uint64_t c;
      if (!infe.Is("infe") || !FullBoxHead(s_, infe, v, c) || v < 2) return false;
      // item_ID (16 or 32 bits), protection index (16), item type.
      unsigned char e[64];
      const std::size_t idBytes = v == 2 ? 2 : 4;
      const std::uint64_t room = infe.end - c;
      const std::size_t want = room < sizeof e ? static_cast<std::size_t>(room) : sizeof e;
      if (want < idBytes + 6 || !s_.Read(c, want, e)) return false;
      const std::uint32_t id = idBytes == 2 ? Be16(e) : Be32(e);
      const unsigned char* type = e + idBytes + 2;
      if (std::memcmp(type, "Exif", 4) == 0 && !exifItem_) exifItem_ = id;
      if (std::memcmp(type, "mime", 4) == 0 && !xmpItem_) {
        // name NUL content type NUL
        const std::string_view rest(reinterpret_cast<const char*>(type + 4), want - idBytes - 6);
        const auto nul = rest.find('\0');
        if (nul != std::string_view::npos && rest.substr(nul + 1).rfind("application/rdf+xml", 0) == 0) xmpItem_ = id;
      }
      return false;
    });
  }

  void Locations(const Box& iloc) {
    unsigned version;
    std::uint64_t at;
    if (!FullBoxHead(s_, iloc, version, at) || version > 2) return;
    unsigned char h[6];
    if (!s_.Read(at, version < 2 ? 4 : 6, h)) return;
    const unsigned offsetSize = h[0] >> 4, lengthSize = h[0] & 15, baseSize = h[1] >> 4;
    const unsigned indexSize = version == 0 ? 0 : h[1] & 15;
    auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
    if (!valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) || !valid(indexSize)) return;
    std::uint32_t count = version < 2 ? Be16(h + 2) : Be32(h + 2);
    at += version < 2 ? 4 : 6;
    if (count > kMostItems) count = kMostItems;
    for (std::uint32_t i = 0; i < count; ++i) {
      // item_ID, construction method, data reference, base offset, extent count.
      unsigned char item[2 + 4 + 2 + 2 + 8];
      const unsigned idBytes = version < 2 ? 2 : 4;
      const unsigned methodBytes = version == 0 ? 0 : 2;
      const unsigned headBytes = idBytes + methodBytes + 2 + baseSize + 2;
      if (at + headBytes > iloc.end || !s_.Read(at, headBytes, item)) return;
      const unsigned char* p = item;
      const auto id = static_cast<std::uint32_t>(Sized(p, idBytes));
      const unsigned method = methodBytes ? static_cast<unsigned>(Sized(p, 2)) & 15 : 0;
      p += 2;  // data reference index: 0, this file
      const std::uint64_t base = Sized(p, baseSize);
      const unsigned extents = static_cast<unsigned>(Sized(p, 2));
      at += headBytes;
      const unsigned extentBytes = indexSize + offsetSize + lengthSize;
      if (extentBytes * std::uint64_t{extents} > iloc.end - at) return;
      if ((id == exifItem_ || id == xmpItem_) && id != 0 && extents == 1) {
        unsigned char e[24];
        if (!s_.Read(at, extentBytes, e)) return;
        const unsigned char* q = e + indexSize;
        const std::uint64_t offset = Sized(q, offsetSize);
        const std::uint64_t length = Sized(q, lengthSize);
        std::uint64_t from = 0, limit = s_.Size();
        bool known = method == 0;
        if (method == 1 && idat_) {  // inside the idat box
          from = idat_->content;
          limit = idat_->end;
          known = true;
        }
        const std::uint64_t start = from + base + offset;
        if (known && base <= limit && offset <= limit && start >= from && start <= limit && length != 0 &&
            length <= limit - start) {
          (id == exifItem_ ? exifExtent_ : xmpExtent_) = Extent{start, length};
        }
      }
      at += extentBytes * std::uint64_t{extents};
    }
  }

  ByteSource& s_;
  const Box& meta_;
  const Box* idat_ = nullptr;
  std::uint32_t exifItem_ = 0, xmpItem_ = 0;
  // Where an item's bytes lie; a length of 0 where none was placed (an
  // extent of no bytes is never taken). Plain numbers, not an optional:
  // GCC 12 takes an empty optional pair for one read uninitialized.
  struct Extent {
    std::uint64_t start = 0, length = 0;
  };
  Extent exifExtent_, xmpExtent_;
};

bool Wants(const Camera* camera) { return camera && (camera->make.empty() || camera->model.empty()); }

// A make or a model as a data box holds it (type indicator, locale, then the
// text), its first Camera::kMostBytes read.
void CameraField(ByteSource& s, const Box& data, std::string& field) {
  std::string text;
  const std::uint64_t n = data.end - data.content - 8;
  if (field.empty() && s.ReadString(data.content + 8, n < Camera::kMostBytes ? n : Camera::kMostBytes, text))
    field = CameraText(text);
}

// QuickTime's keys: the value of com.apple.quicktime.creationdate in ilst;
// where `camera` is given, those of .make and .model too.
std::optional<CalendarDate> CreationDateKey(ByteSource& s, const Box& meta, Camera* camera) {
  static constexpr std::string_view kKeys[] = {"com.apple.quicktime.creationdate", "com.apple.quicktime.make",
                                               "com.apple.quicktime.model"};
  constexpr std::size_t kLongest = kKeys[0].size();
  const std::size_t wanted = Wants(camera) ? std::size(kKeys) : 1;
  std::uint32_t index[std::size(kKeys)] = {};
  std::optional<Box> ilst;
  Boxes(s, MetaContent(s, meta), meta.end, [&](const Box& b) {
    if (b.Is("ilst")) ilst = b;
    if (!b.Is("keys")) return false;
    unsigned char h[8];
    if (b.end - b.content < 8 || !s.Read(b.content, 8, h)) return false;
    const std::uint32_t count = Be32(h + 4);
    std::uint64_t at = b.content + 8;
    std::size_t left = wanted;
    for (std::uint32_t i = 1; i <= count && i <= kMostItems && b.end - at >= 8 && left > 0; ++i) {
      unsigned char k[8 + kLongest];
      if (!s.Read(at, 8, k)) break;
      const std::uint32_t size = Be32(k);
      if (size < 8 || size > b.end - at) break;
      // A key's name is read only where its length is a wanted one's.
      bool named = false;
      for (std::size_t w = 0; w < wanted; ++w) {
        if (index[w] != 0 || size != 8 + kKeys[w].size() || std::memcmp(k + 4, "mdta", 4) != 0) continue;
        if (!named && !s.Read(at + 8, size - 8, k + 8)) break;
        named = true;
        if (std::memcmp(k + 8, kKeys[w].data(), kKeys[w].size()) == 0) {
          index[w] = i;
          --left;
        }
      }
      at += size;
    }
    return false;
  });
  std::optional<CalendarDate> found;
  std::size_t left = 0;
  for (std::size_t w = 0; w < wanted; ++w) left += index[w] != 0;
  if (left == 0 || !ilst) return std::nullopt;
  Boxes(s, ilst->content, ilst->end, [&](const Box& item) {
    const std::uint32_t i = Be32(reinterpret_cast<const unsigned char*>(item.type));
    std::size_t w = 0;
    while (w < wanted && (index[w] == 0 || index[w] != i)) ++w;
    if (w == wanted) return false;
    index[w] = 0;
    --left;
    Boxes(s, item.content, item.end, [&](const Box& data) {
      // type indicator, locale, then the text.
      if (!data.Is("data") || data.end - data.content < 8) return false;
      if (w > 0) {
        CameraField(s, data, w == 1 ? camera->make : camera->model);
        return true;
      }
      std::string text;
      if (data.end - data.content - 8 > 64 || !s.ReadString(data.content + 8, data.end - data.content - 8, text))
        return true;
      found = FromIsoText(text);
      if (!found) found = FromExifText(text);
      return true;
    });
    return left == 0;
  });
  return found;
}

// A QuickTime user data text (©mak, ©mod): its first entry, a 16-bit length
// and a language then the text; or, as some writers put it, a data box.
void UserDataText(ByteSource& s, const Box& b, std::string& field) {
  unsigned char h[8];
  if (!field.empty() || b.end - b.content < 4 || !s.Read(b.content, 4, h)) return;
  if (b.end - b.content >= 16 && s.Read(b.content + 4, 4, h + 4) && std::memcmp(h + 4, "data", 4) == 0) {
    Boxes(s, b.content, b.end, [&](const Box& data) {
      if (data.Is("data") && data.end - data.content >= 8) CameraField(s, data, field);
      return true;
    });
    return;
  }
  std::uint64_t n = Be16(h);
  if (n > b.end - b.content - 4) n = b.end - b.content - 4;
  std::string text;
  if (s.ReadString(b.content + 4, n < Camera::kMostBytes ? n : Camera::kMostBytes, text)) field = CameraText(text);
}

// The movie header's creation time: seconds since 1904 in UTC, kept in
// `utc` (seconds since 1970) when it is a date.
std::optional<CalendarDate> MovieHeaderDate(ByteSource& s, const Box& mvhd, std::int64_t& utc) {
  unsigned version;
  std::uint64_t at;
  unsigned char t[8];
  if (!FullBoxHead(s, mvhd, version, at)) return std::nullopt;
  std::uint64_t created;
  if (version == 1) {
    if (!s.Holds(at, 8) || at + 8 > mvhd.end || !s.Read(at, 8, t)) return std::nullopt;
    created = Be64(t);
  } else {
    if (at + 4 > mvhd.end || !s.Read(at, 4, t)) return std::nullopt;
    created = Be32(t);
  }
  if (created > (std::uint64_t{1} << 40)) return std::nullopt;
  auto d = FromClock(static_cast<std::int64_t>(created), kEpoch1904);
  if (d) utc = kEpoch1904 + static_cast<std::int64_t>(created);
  return d;
}

// Canon's CR3: a uuid box in moov holds CMT1 (IFD0) and CMT2 (the Exif IFD).
std::optional<CalendarDate> CanonDate(ByteSource& s, const Box& uuid, Camera* camera) {
  static constexpr unsigned char kCanon[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                               0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  unsigned char id[16];
  if (uuid.end - uuid.content < 16 || !s.Read(uuid.content, 16, id) || std::memcmp(id, kCanon, 16) != 0)
    return std::nullopt;
  std::optional<CalendarDate> exif, ifd0;
  Boxes(s, uuid.content + 16, uuid.end, [&](const Box& b) {
    if (b.Is("CMT2") || b.Is("CMT1")) {
      PartSource tiff(s, b.content, b.end - b.content);
      if (b.Is("CMT2"))
        exif = ReadTiff(tiff);
      else
        ifd0 = ReadTiff(tiff, camera);
    }
    return false;
  });
  return exif ? exif : ifd0;
}

std::optional<CalendarDate> MovieDate(ByteSource& s, const Box& moov, std::optional<std::int64_t>* headerUtc,
                                      Camera* camera) {
  std::optional<CalendarDate> key, header, canon;
  std::int64_t utc = 0;
  // Where the date is found, a meta box is still entered for the camera.
  auto keys = [&](const Box& meta) {
    if (key && !Wants(camera)) return;
    auto k = CreationDateKey(s, meta, camera);
    if (!key) key = k;
  };
  Boxes(s, moov.content, moov.end, [&](const Box& b) {
    if (b.Is("uuid") && !canon) canon = CanonDate(s, b, camera);
    if (b.Is("mvhd") && !header) header = MovieHeaderDate(s, b, utc);
    if (b.Is("meta")) keys(b);
    if (b.Is("udta") && (!key || Wants(camera))) {
      Boxes(s, b.content, b.end, [&](const Box& m) {
        if (m.Is("meta")) keys(m);
        if (Wants(camera) && m.Is("\xA9mak")) UserDataText(s, m, camera->make);
        if (Wants(camera) && m.Is("\xA9mod")) UserDataText(s, m, camera->model);
        return key.has_value() && !Wants(camera);
      });
    }
    return false;
  });
  if (canon) return canon;
  if (key) return key;
  if (header && headerUtc) *headerUtc = utc;
  return header;
}

}  // namespace

std::optional<CalendarDate> ReadIsoBmff(ByteSource& s, Camera* camera) { return ReadIsoBmff(s, nullptr, camera); }

std::optional<CalendarDate> ReadIsoBmff(ByteSource& s, std::optional<std::int64_t>* headerUtc, Camera* camera) {
  std::optional<Box> meta, moov;
  bool first = true, boxes = false;
  Boxes(s, 0, s.Size(), [&](const Box& b) {
    // The first box names the format: ftyp, or a QuickTime movie's own.
    if (first && !b.Is("ftyp") && !b.Is("moov") && !b.Is("mdat") && !b.Is("wide") && !b.Is("free") &&
        !b.Is("skip") && !b.Is("pnot"))
      return true;
    first = false;
    boxes = true;
    if (b.Is("meta") && !meta) meta = b;
    if (b.Is("moov") && !moov) moov = b;
    return meta && moov;
  });
  if (!boxes) return std::nullopt;
  if (meta) {
    Heif heif(s, *meta);
    if (auto d = heif.Date(camera)) return d;
  }
  if (moov) return MovieDate(s, *moov, headerUtc, camera);
  return std::nullopt;
}

}  // namespace dates
