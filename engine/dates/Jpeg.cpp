// JPEG: the markers up to the start of the scan, reading the Exif APP1,
// the XMP APP1 and the pieces of Extended XMP only; the image data is
// never read.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

constexpr char kXmpId[] = "http://ns.adobe.com/xap/1.0/";             // with its NUL: 29 bytes
constexpr char kExtendedId[] = "http://ns.adobe.com/xmp/extension/";  // with its NUL: 35 bytes
// After the extension's id: the GUID (32 hex digits), the whole
// extension's length and this piece's offset in it (big-endian).
constexpr std::size_t kExtendedHead = sizeof kExtendedId + 32 + 4 + 4;

// A piece of Extended XMP: a packet too large for one APP1, cut into
// segments that name it by the GUID the main packet gives.
struct Piece {
  std::string guid;
  std::uint32_t whole;
  std::uint32_t offset;
  std::uint64_t at;  // its bytes in the file
  std::uint32_t size;
};

// The pieces of `guid` joined in order of their offsets, as far as they
// follow one another from the start without a gap, up to kLargestPiece: a
// missing or hostile piece ends the packet there, and what is kept is only
// what the file really holds.
std::optional<CalendarDate> ExtendedXmpDate(ByteSource& s, std::vector<Piece>& pieces, const std::string& guid) {
  const auto first = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.guid == guid; });
  if (first == pieces.end()) return std::nullopt;
  const std::uint32_t whole = first->whole;
  std::erase_if(pieces, [&](const Piece& p) { return p.guid != guid || p.whole != whole; });
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  const std::uint64_t end = std::min<std::uint64_t>(whole, ByteSource::kLargestPiece);
  std::string packet;
  for (const auto& p : pieces) {
    const std::uint64_t covered = packet.size();
    if (covered >= end || p.offset > covered) break;
    const std::uint64_t pieceEnd = std::min<std::uint64_t>(std::uint64_t{p.offset} + p.size, end);
    if (pieceEnd <= covered) continue;  // a piece written twice
    const auto n = static_cast<std::size_t>(pieceEnd - covered);
    packet.resize(static_cast<std::size_t>(covered) + n);
    if (!s.Read(p.at + (covered - p.offset), n, reinterpret_cast<unsigned char*>(packet.data() + covered))) {
      packet.resize(static_cast<std::size_t>(covered));
      break;
    }
  }
  return XmpDate(packet);
}

}  // namespace

std::optional<CalendarDate> ReadJpeg(ByteSource& s, Camera* camera) {
  unsigned char soi[2];
  if (!s.Read(0, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
  std::optional<CalendarDate> xmp;
  bool xmpRead = false;
  std::string guid;
  std::vector<Piece> pieces;
  std::uint64_t at = 2;
  // Every step moves on by at least two bytes, and the source's read budget
  // ends a file of endless markers.
  for (;;) {
    unsigned char m[4];
    if (!s.Read(at, 2, m)) break;
    if (m[0] != 0xFF) break;
    if (m[1] == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Markers without a length; the scan (SOS) or the end (EOI) ends the metadata.
    if (m[1] == 0xD8 || (m[1] >= 0xD0 && m[1] <= 0xD7) || m[1] == 0x01) {
      at += 2;
      continue;
    }
    if (m[1] == 0xDA || m[1] == 0xD9) break;
    if (!s.Read(at + 2, 2, m + 2)) break;
    const std::uint16_t length = Be16(m + 2);
    if (length < 2 || !s.Holds(at + 2, length)) break;
    if (m[1] == 0xE1 && length >= 2 + 6) {
      unsigned char id[kExtendedHead];
      const std::size_t idSize = std::min<std::size_t>(length - 2u, sizeof id);
      if (s.Read(at + 4, idSize, id)) {
        if (std::memcmp(id, "Exif\0\0", 6) == 0) {
          PartSource exif(s, at + 4 + 6, length - 2u - 6u);
          if (auto d = ReadTiff(exif, camera)) return d;
        } else if (idSize >= sizeof kXmpId && std::memcmp(id, kXmpId, sizeof kXmpId) == 0 && !xmpRead) {
          std::string packet;
          if (s.ReadString(at + 4 + sizeof kXmpId, length - 2u - sizeof kXmpId, packet)) {
            xmpRead = true;
            xmp = XmpDate(packet);
            if (!xmp) guid = XmpExtendedGuid(packet);
          }
        } else if (idSize == kExtendedHead && std::memcmp(id, kExtendedId, sizeof kExtendedId) == 0) {
          const unsigned char* head = id + sizeof kExtendedId;
          pieces.push_back({std::string(reinterpret_cast<const char*>(head), 32), Be32(head + 32), Be32(head + 36),
                            at + 4 + kExtendedHead, static_cast<std::uint32_t>(length - 2u - kExtendedHead)});
        }
      }
    }
    at += 2u + length;
  }
  if (xmp || guid.empty()) return xmp;
  return ExtendedXmpDate(s, pieces, guid);
}

}  // namespace dates
