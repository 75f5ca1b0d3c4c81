// The ISO base media file format and QuickTime: HEIF and AVIF (the Exif
// item of the meta box), Canon's CR3 (its CMT boxes), and MP4, MOV, M4V, 3GP
// and 3G2 (the creation date key, else the movie header: UTC, or a GoPro's
// own wall time). Only box headers are read on the way: a movie's data,
// wherever it lies, is stepped over. Where asked, the camera: the Exif's
// (HEIF, CR3), a phone's QuickTime keys, else the movie's user data.
#include <cstring>
#include <string>
#include <vector>

#include "engine/dates/Containers.h"
#include "engine/dates/IsoBmffBoxes.h"

namespace dates {
namespace {

using namespace isobmff;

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

// The movie header's creation time: seconds since 1904, where they fit in
// any four-digit year.
std::optional<std::int64_t> MovieHeaderSeconds(ByteSource& s, const Box& mvhd) {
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
  return static_cast<std::int64_t>(created);
}

// A GoPro sets its movie header to its own wall time, not UTC. Only its
// firmware's own marks tell it: the user data's FIRM text ("HD9.01.01.60.00",
// "H21.01.01.30.00", "HX1.01.01.00.00"; "GP" on accessories' firmware) and
// the GPMF box beside it (HERO6 on), or a track of GPMF telemetry, whose
// sample description is "gpmd" (HERO5 on).
bool GoProFirmware(ByteSource& s, const Box& firm) {
  unsigned char t[2];
  if (firm.end - firm.content < 2 || !s.Read(firm.content, 2, t)) return false;
  const bool hero = t[0] == 'H' && (t[1] == 'D' || t[1] == 'X' || (t[1] >= '0' && t[1] <= '9'));
  return hero || (t[0] == 'G' && t[1] == 'P');
}

// The first box of `type` in `b`, given to `each`.
template <typename Each>
void Inside(ByteSource& s, const Box& b, const char* type, Each each) {
  Boxes(s, b.content, b.end, [&](const Box& c) {
    if (!c.Is(type)) return false;
    each(c);
    return true;
  });
}

bool GpmfTrack(ByteSource& s, const Box& trak) {
  bool found = false;
  Inside(s, trak, "mdia", [&](const Box& mdia) {
    Inside(s, mdia, "minf", [&](const Box& minf) {
      Inside(s, minf, "stbl", [&](const Box& stbl) {
        Inside(s, stbl, "stsd", [&](const Box& stsd) {
          // A full box, then the count of entries, then the entries.
          if (stsd.end - stsd.content < 8) return;
          Boxes(s, stsd.content + 8, stsd.end, [&](const Box& entry) {
            found = entry.Is("gpmd");
            return true;
          });
        });
      });
    });
  });
  return found;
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
  std::optional<CalendarDate> key, canon;
  std::optional<std::int64_t> header;
  bool gopro = false;
  // Where the date is found, a meta box is still entered for the camera.
  auto keys = [&](const Box& meta) {
    if (key && !Wants(camera)) return;
    auto k = CreationDateKey(s, meta, camera);
    if (!key) key = k;
  };
  Boxes(s, moov.content, moov.end, [&](const Box& b) {
    if (b.Is("uuid") && !canon) canon = CanonDate(s, b, camera);
    if (b.Is("mvhd") && !header) header = MovieHeaderSeconds(s, b);
    if (b.Is("meta")) keys(b);
    if (b.Is("udta") && (!key || Wants(camera))) {
      Boxes(s, b.content, b.end, [&](const Box& m) {
        if (m.Is("meta")) keys(m);
        if (m.Is("FIRM") && !gopro) gopro = GoProFirmware(s, m);
        if (m.Is("GPMF")) gopro = true;
        if (Wants(camera) && m.Is("\xA9mak")) UserDataText(s, m, camera->make);
        if (Wants(camera) && m.Is("\xA9mod")) UserDataText(s, m, camera->model);
        return key.has_value() && !Wants(camera);
      });
    }
    return false;
  });
  if (canon) return canon;
  if (key) return key;
  if (!header) return std::nullopt;
  // The tracks are looked at only where the header decides and the user
  // data told nothing: a HERO5 marks itself by its telemetry track alone.
  if (!gopro)
    Boxes(s, moov.content, moov.end, [&](const Box& b) {
      gopro = b.Is("trak") && GpmfTrack(s, b);
      return gopro;
    });
  if (gopro) return WallFromClock(*header, kEpoch1904);
  auto d = FromClock(*header, kEpoch1904);
  if (d && headerUtc) *headerUtc = kEpoch1904 + *header;
  return d;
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
    if (auto d = HeifDate(s, *meta, camera)) return d;
  }
  if (moov) return MovieDate(s, *moov, headerUtc, camera);
  return std::nullopt;
}

}  // namespace dates
