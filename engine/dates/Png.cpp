// PNG: the eXIf chunk, else an XMP packet in a text chunk: tEXt, zTXt or
// iTXt (compressed or not) under the XMP keyword, or ImageMagick's "Raw
// profile type xmp" (the packet in hex). Chunks are stepped over by their
// lengths; the image data is never read. The tIME chunk is the image's last
// edit, not when it was taken, and is never a date here.
#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";
constexpr std::string_view kRawXmpKeyword = "Raw profile type xmp";
// A packet is at most this once inflated; what is past it is not read.
constexpr std::size_t kInflateCap = std::size_t{1} << 20;
// All the chunks of one file inflate at most this much together, so that
// a file of many small bombs costs no more than one large read.
constexpr std::size_t kInflateBudget = std::size_t{8} << 20;

// Inflates the zlib stream `in` into `out`, at most `cap` bytes of it: a
// stream that is cut or broken keeps what came before. `out` grows with
// what the stream really gives, never to the cap at once.
void Inflate(std::string_view in, std::size_t cap, std::string& out) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());  // a chunk read is at most kLargestPiece
  constexpr std::size_t kStep = std::size_t{64} << 10;
  std::size_t produced = 0;
  // Each turn either fills its step or ends: at most cap / kStep + 1 turns.
  while (produced < cap) {
    const std::size_t step = cap - produced < kStep ? cap - produced : kStep;
    out.resize(produced + step);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(step);
    const int r = inflate(&z, Z_NO_FLUSH);
    produced += step - z.avail_out;
    if (r != Z_OK || z.avail_out != 0) break;
  }
  inflateEnd(&z);
  out.resize(produced);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ImageMagick's raw profile: "\nxmp\n   <length>\n" then the bytes in hex,
// in lines. The length given is trusted only as far as the text holds.
std::string FromRawProfile(std::string_view text) {
  std::size_t i = 0;
  const auto space = [&] {
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t')) ++i;
  };
  space();
  while (i < text.size() && text[i] != '\n') ++i;  // the profile's name
  space();
  std::size_t length = 0;
  for (int digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9; ++i, ++digits)
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
  std::string out;
  out.reserve(length < text.size() / 2 ? length : text.size() / 2);
  int high = -1;
  for (; i < text.size() && out.size() < length; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) continue;  // line breaks between the hex lines
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>(high << 4 | d));
      high = -1;
    }
  }
  return out;
}

// The XMP packet a text chunk holds, or empty: "keyword\0" then, by type,
// the text (tEXt), a method and zlib data (zTXt), or a compression flag,
// a method, a language and a translated keyword, each ended by NUL, then
// the text, compressed or not (iTXt).
std::string XmpOfText(std::string_view type, std::string_view data, std::size_t& inflateLeft) {
  const auto nul = data.find('\0');
  if (nul == std::string_view::npos) return {};
  const auto keyword = data.substr(0, nul);
  if (keyword != kXmpKeyword && keyword != kRawXmpKeyword) return {};
  auto rest = data.substr(nul + 1);
  bool compressed = false;
  if (type == "zTXt") {
    if (rest.empty() || rest[0] != 0) return {};
    rest.remove_prefix(1);
    compressed = true;
  } else if (type == "iTXt") {
    if (rest.size() < 2 || rest[1] != 0) return {};
    compressed = rest[0] == 1;
    rest.remove_prefix(2);
    const auto lang = rest.find('\0');
    const auto translated = lang == std::string_view::npos ? lang : rest.find('\0', lang + 1);
    if (translated == std::string_view::npos) return {};
    rest.remove_prefix(translated + 1);
  }
  std::string text;
  if (compressed) {
    Inflate(rest, inflateLeft < kInflateCap ? inflateLeft : kInflateCap, text);
    inflateLeft -= text.size();
  } else {
    text.assign(rest);
  }
  return keyword == kRawXmpKeyword ? FromRawProfile(text) : text;
}

}  // namespace

std::optional<CalendarDate> ReadPng(ByteSource& s, Camera* camera) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char sig[8];
  if (!s.Read(0, 8, sig) || std::memcmp(sig, kSignature, 8) != 0) return std::nullopt;
  std::optional<CalendarDate> xmp;
  std::size_t inflateLeft = kInflateBudget;
  // Each step moves on by 12 bytes at least; the read budget ends the rest.
  for (std::uint64_t at = 8;;) {
    unsigned char h[8];
    if (!s.Read(at, 8, h)) break;
    const std::uint32_t length = Be32(h);
    if (length > 0x7FFFFFFFu || !s.Holds(at + 8, length)) break;
    const std::string_view type(reinterpret_cast<const char*>(h + 4), 4);
    if (type == "eXIf") {
      PartSource exif(s, at + 8, length);
      if (auto d = ReadExifBlock(exif, camera)) return d;
    } else if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && !xmp) {
      // The keyword first (at most 79 bytes and its NUL), the rest only
      // for one that may hold XMP.
      unsigned char head[sizeof "Raw profile type xmp"];
      const std::size_t n = length < sizeof head ? length : sizeof head;
      std::string data;
      if (s.Read(at + 8, n, head) &&
          (std::memcmp(head, kXmpKeyword.data(), n < kXmpKeyword.size() ? n : kXmpKeyword.size()) == 0 ||
           std::memcmp(head, kRawXmpKeyword.data(), n < kRawXmpKeyword.size() ? n : kRawXmpKeyword.size()) == 0) &&
          s.ReadString(at + 8, length, data)) {
        const auto packet = XmpOfText(type, data, inflateLeft);
        if (!packet.empty()) xmp = XmpDate(packet);
      }
    } else if (type == "IEND") {
      break;
    }
    at += 12u + length;
  }
  return xmp;
}

}  // namespace dates
