// HEIF and AVIF: the date taken from the Exif item of the meta box (else
// its XMP item), found in iinf and placed by iloc, every offset and length
// checked against the box that holds it.
#include <cstring>
#include <string>
#include <vector>

#include "engine/dates/Containers.h"
#include "engine/dates/IsoBmffBoxes.h"

namespace dates::isobmff {
namespace {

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

}  // namespace

std::optional<CalendarDate> HeifDate(ByteSource& s, const Box& meta, Camera* camera) {
  Heif heif(s, meta);
  return heif.Date(camera);
}

}  // namespace dates::isobmff
