// MPEG transport streams as AVCHD camcorders write them (.MTS of 188-byte
// packets, .M2TS of 192 with a 4-byte timestamp first): the container holds
// no date; the camera puts it in the H.264 stream, in the MDPM data of an
// SEI user-data-unregistered message of the first frames. Only the first
// 2 MiB are looked at: the data comes with the first picture, and a stream
// that has none by then (or loses its sync) has no date.
#include <cstring>
#include <string>
#include <vector>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

constexpr std::uint64_t kScanned = std::uint64_t{2} << 20;
// Packets are read this many at a time: the scan costs a few dozen reads.
constexpr std::size_t kPacketsPerRead = 256;
// A video PES past this size is not a frame's head: its start is enough.
constexpr std::size_t kLargestPes = std::size_t{512} << 10;

// The user data's UUID, then "MDPM" (Sony and Panasonic's DV pack metadata).
constexpr unsigned char kMdpm[20] = {0x17, 0xee, 0x8c, 0x60, 0xf8, 0x4d, 0x11, 0xd9, 0x8c, 0xd6,
                                     0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66, 'M',  'D',  'P',  'M'};

bool Bcd(unsigned char b, int& v) {
  if ((b >> 4) > 9 || (b & 0x0f) > 9) return false;
  v = (b >> 4) * 10 + (b & 0x0f);
  return true;
}

// MDPM: a count, then entries of a tag and 4 bytes. Tag 0x18 holds a zone
// byte, the year in two BCD bytes and the month; 0x19 the day and the time.
// The zone is left out: the date is the camera's wall time, used as written.
std::optional<CalendarDate> MdpmDate(const unsigned char* p, std::size_t n) {
  if (n < 1) return std::nullopt;
  const std::size_t count = p[0];
  const unsigned char *ymd = nullptr, *hms = nullptr;
  for (std::size_t i = 0; i < count && 1 + 5 * i + 5 <= n; ++i) {
    const unsigned char* e = p + 1 + 5 * i;
    if (e[0] == 0x18) ymd = e + 1;
    if (e[0] == 0x19) hms = e + 1;
  }
  if (!ymd || !hms) return std::nullopt;
  CalendarDate d;
  int hi, lo;
  if (!Bcd(ymd[1], hi) || !Bcd(ymd[2], lo) || !Bcd(ymd[3], d.month) || !Bcd(hms[0], d.day) || d.day == 0 ||
      !Bcd(hms[1], d.hour) || !Bcd(hms[2], d.minute) || !Bcd(hms[3], d.second))
    return std::nullopt;
  d.year = hi * 100 + lo;
  d.timeKnown = true;
  return Checked(d);
}

// An SEI NAL unit's messages (emulation prevention already taken out).
std::optional<CalendarDate> SeiDate(const std::vector<unsigned char>& sei) {
  std::size_t at = 0;
  while (at < sei.size()) {
    std::size_t type = 0, size = 0;
    while (at < sei.size() && sei[at] == 0xff) type += sei[at++];
    if (at >= sei.size()) return std::nullopt;
    type += sei[at++];
    while (at < sei.size() && sei[at] == 0xff) size += sei[at++];
    if (at >= sei.size()) return std::nullopt;
    size += sei[at++];
    if (size > sei.size() - at) return std::nullopt;
    if (type == 5 && size > sizeof kMdpm && std::memcmp(sei.data() + at, kMdpm, sizeof kMdpm) == 0)
      if (auto d = MdpmDate(sei.data() + at + sizeof kMdpm, size - sizeof kMdpm)) return d;
    at += size;
  }
  return std::nullopt;
}

// The SEI NAL units of an H.264 byte stream (a video PES's payload).
std::optional<CalendarDate> H264Date(const std::string& es) {
  const auto* b = reinterpret_cast<const unsigned char*>(es.data());
  const std::size_t n = es.size();
  std::size_t at = 0;
  while (at + 3 < n) {
    if (!(b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1)) {
      ++at;
      continue;
    }
    at += 3;
    if ((b[at] & 0x1f) != 6) continue;
    // The unit runs to the next start code; 00 00 03 stands for 00 00.
    std::vector<unsigned char> sei;
    std::size_t i = at + 1;
    for (; i < n; ++i) {
      if (i + 2 < n && b[i] == 0 && b[i + 1] == 0 && b[i + 2] <= 1) break;
      if (i + 2 < n && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 3) {
        sei.push_back(0);
        sei.push_back(0);
        i += 2;
        continue;
      }
      sei.push_back(b[i]);
    }
    if (auto d = SeiDate(sei)) return d;
    at = i;
  }
  return std::nullopt;
}

class Stream {
 public:
  // One 188-byte packet; true once a date is found.
  bool Packet(const unsigned char* p) {
    const unsigned pid = ((p[1] & 0x1fu) << 8) | p[2];
    const bool start = (p[1] & 0x40) != 0;
    const unsigned control = (p[3] >> 4) & 3u;
    if (pid == 0x1fff || !(control & 1u)) return false;  // stuffing, or no payload
    std::size_t at = 4;
    if (control & 2u) at += 1u + p[4];
    if (at >= 188) return false;
    const unsigned char* payload = p + at;
    std::size_t size = 188 - at;
    if (start) {
      if (video_ && pid == *video_ && Flush()) return true;
      // A PES of a video stream (ids 0xE0-0xEF): its header, then the frames.
      if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || (payload[3] & 0xf0) != 0xe0)
        return false;
      if (video_ && pid != *video_) return false;
      const std::size_t header = 9u + payload[8];
      if (header > size) return false;
      video_ = pid;
      open_ = true;
      payload += header;
      size -= header;
    }
    if (!open_ || pid != *video_) return false;
    if (pes_.size() + size > kLargestPes) return Flush();
    pes_.append(reinterpret_cast<const char*>(payload), size);
    return false;
  }

  // The PES gathered so far, looked through; true once it gives a date.
  bool Flush() {
    if (!found_) found_ = H264Date(pes_);
    pes_.clear();
    open_ = false;
    return found_.has_value();
  }

  std::optional<CalendarDate> Found() const { return found_; }

 private:
  std::optional<unsigned> video_;
  bool open_ = false;
  std::string pes_;
  std::optional<CalendarDate> found_;
};

}  // namespace

std::optional<CalendarDate> ReadTransportStream(ByteSource& s, Camera*) {
  unsigned char head[5];
  if (!s.Read(0, 5, head)) return std::nullopt;
  // 188-byte packets start with the sync byte; 192-byte ones four bytes on.
  const std::size_t packet = head[0] == 0x47 ? 188 : 192;
  const std::size_t sync = packet - 188;
  if (head[sync] != 0x47) return std::nullopt;
  const std::uint64_t end = s.Size() < kScanned ? s.Size() : kScanned;
  const std::uint64_t most = std::uint64_t{packet} * kPacketsPerRead;
  std::vector<unsigned char> block(static_cast<std::size_t>(end < most ? end : most));
  Stream stream;
  for (std::uint64_t at = 0; at + packet <= end;) {
    std::size_t packets = static_cast<std::size_t>((end - at) / packet);
    if (packets > kPacketsPerRead) packets = kPacketsPerRead;
    if (!s.Read(at, packets * packet, block.data())) return std::nullopt;
    for (std::size_t i = 0; i < packets; ++i) {
      const unsigned char* p = block.data() + i * packet + sync;
      if (p[0] != 0x47) return std::nullopt;  // the sync lost: not a stream we can follow
      if (stream.Packet(p)) return stream.Found();
    }
    at += packets * packet;
  }
  stream.Flush();
  return stream.Found();
}

}  // namespace dates
