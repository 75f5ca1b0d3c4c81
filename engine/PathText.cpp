/*
 * Treats paths as text: it splits and joins them at separators and converts them to and from
 * UTF-8. Windows paths are handled as UTF-16 units, while elsewhere the bytes pass through
 * unchanged. Lengths and slices are counted in UTF-16 units on both sides, which outside Windows
 * means decoding the text first.
 */
#include "engine/PathText.h"

#include <cstdint>

namespace pathtext {

Path Number(std::uint64_t n) {
#ifdef _WIN32
  return std::to_wstring(n);
#else
  return std::to_string(n);
#endif
}

PathView LastPiece(PathView p, PathChar sep) {
  const auto pos = p.rfind(sep);
  return pos == PathView::npos ? p : p.substr(pos + 1);
}

// Works on the text alone: with '/' as separator, "a" gives ".", "/a" keeps the root "/", and
// "a/b/" gives "a/b".
Path Parent(PathView p) {
  const auto cut = p.find_last_of(kSep);
  if (cut == PathView::npos) return BC_PATH(".");
  return Path(cut == 0 ? p.substr(0, 1) : p.substr(0, cut));
}

Path Join(PathView folder, PathView name) {
  Path out(folder);
  // An empty folder adds no separator, as that would turn a relative name into one at the root.
  if (!out.empty() && out.back() != kSep) out += kSep;
  out += name;
  return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 if invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  // The smallest value that needs this many bytes; a lower result is an overlong form, such as C0
  // 80 for 0, and is refused at the end.
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is invalid rather than read past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

[[maybe_unused]] bool ValidUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const auto n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

[[maybe_unused]] void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

#ifdef _WIN32

std::string ToUtf8(PathView p) {
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    char32_t cp = p[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < p.size() && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(p[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, cp);
  }
  return out;
}

Path FromUtf8(std::string_view s) {
  Path out;
  out.reserve(s.size());
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    auto n = DecodeUtf8(s, i, cp);
    // Skipping a single byte resumes decoding right after the bad one, and setting `cp` discards
    // the partial value a failed decode may leave.
    if (n == 0) cp = 0xFFFD, n = 1;
    if (cp >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
    i += n;
  }
  return out;
}

std::size_t Utf16Length(PathView s) { return s.size(); }

bool Utf16Slice(PathView s, std::size_t first, std::size_t count, Path& out) {
  // True when a cut at `at` would separate a high surrogate from its low one.
  const auto inPair = [&](std::size_t at) {
    return at > 0 && at < s.size() && s[at - 1] >= 0xD800 && s[at - 1] <= 0xDBFF && s[at] >= 0xDC00 && s[at] <= 0xDFFF;
  };
  if (first + count > s.size() || inPair(first) || inPair(first + count)) return false;
  out.assign(s.substr(first, count));
  return true;
}

#else

std::string ToUtf8(PathView p) { return std::string(p); }

Path FromUtf8(std::string_view s) { return Path(s); }

std::size_t Utf16Length(PathView s) {
  // Invalid text counts one unit per byte; Utf16Slice falls back the same way, so its offsets
  // agree with this length.
  if (!ValidUtf8(s)) return s.size();
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    i += DecodeUtf8(s, i, cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool Utf16Slice(PathView s, std::size_t first, std::size_t count, Path& out) {
  if (!ValidUtf8(s)) {
    if (first + count > s.size()) return false;
    out.assign(s.substr(first, count));
    return true;
  }
  // Byte offsets of the two boundaries; a boundary inside a character fails.
  const std::size_t last = first + count;
  std::size_t units = 0, begin = std::string_view::npos, end = std::string_view::npos;
  char32_t cp;
  for (std::size_t i = 0;; ) {
    // Tested before the end, so a count of 0 yields an empty slice. In "a😀b" units go 0, 1, 3, 4:
    // first 1 and count 2 cut bytes 1 to 5.
    if (units == first && begin == std::string_view::npos) begin = i;
    if (units == last) {
      end = i;
      break;
    }
    if (units > last || i >= s.size()) return false;
    i += DecodeUtf8(s, i, cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  // `first` fell inside a pair: in the same text, first 2 and count 1 reach the end at 3 without
  // units ever being 2.
  if (begin == std::string_view::npos) return false;
  out.assign(s.substr(begin, end - begin));
  return true;
}

#endif

}  // namespace pathtext
