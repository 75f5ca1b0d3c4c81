/*
 * Splits, joins and converts native path text, and measures or cuts it by UTF-16 units or whole
 * characters. On Windows the text already is UTF-16, so lengths are direct; elsewhere the UTF-8 is
 * decoded to count the units it would take. The functions keep no state, and a returned PathView
 * points into the caller's text, which must outlive it.
 */
#include "engine/fs/PathText.h"

#include <cstdint>

#include "base/Utf8.h"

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
  // Text ending in `sep` gives an empty piece.
  return pos == PathView::npos ? p : p.substr(pos + 1);
}

Path Parent(PathView p) {
  const auto cut = p.find_last_of(kSep);
  if (cut == PathView::npos) return BC_PATH(".");
  return Path(cut == 0 ? p.substr(0, 1) : p.substr(0, cut));
}

Path Join(PathView folder, PathView name) {
  Path out(folder);
  // An empty folder adds no separator, which would otherwise make the name start at the root.
  if (!out.empty() && out.back() != kSep) out += kSep;
  out += name;
  return out;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 if invalid.
[[maybe_unused]] std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const utf8::CodePoint c = utf8::Decode(s, i);
  cp = c.value;
  return c.valid ? c.length : 0;
}

}  // namespace

#ifdef _WIN32

std::string ToUtf8(PathView p) { return utf8::FromUtf16(p); }

Path FromUtf8(std::string_view s) { return utf8::ToUtf16<wchar_t>(s); }

std::size_t Utf16Length(PathView s) { return s.size(); }

PathView WholeCharsPrefix(PathView s, std::size_t most) {
  if (s.size() <= most) return s;
  // With most = 3 and a pair at units 2 and 3, the cut would split it, so 2 units are kept.
  const bool splitsPair = most > 0 && s[most - 1] >= 0xD800 && s[most - 1] <= 0xDBFF && s[most] >= 0xDC00 &&
                          s[most] <= 0xDFFF;
  return s.substr(0, splitsPair ? most - 1 : most);
}

bool Utf16Slice(PathView s, std::size_t first, std::size_t count, Path& out) {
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

PathView WholeCharsPrefix(PathView s, std::size_t most) {
  if (s.size() <= most) return s;
  // Walked from the start: where the text is not UTF-8, a continuation byte
  // may stand alone, and stepping back over such bytes would cut too much.
  std::size_t end = 0;
  // Steps while the next character still ends within `most`: for sequences of 2 and 3 bytes and
  // most = 4, it stops at 2.
  for (std::size_t next; (next = end + utf8::Decode(s, end).length) <= most;) end = next;
  return s.substr(0, end);
}

std::size_t Utf16Length(PathView s) {
  if (!utf8::Valid(s)) return s.size();
  std::size_t units = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    i += DecodeUtf8(s, i, cp);
    // Characters from 0x10000 up take a surrogate pair in UTF-16.
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool Utf16Slice(PathView s, std::size_t first, std::size_t count, Path& out) {
  if (!utf8::Valid(s)) {
    if (first + count > s.size()) return false;
    out.assign(s.substr(first, count));
    return true;
  }
  // Byte offsets of the two boundaries; a boundary inside a character fails.
  const std::size_t last = first + count;
  std::size_t units = 0, begin = std::string_view::npos, end = std::string_view::npos;
  char32_t cp;
  for (std::size_t i = 0;; ) {
    // Tested before the end, so that a count of 0 gives an empty slice.
    if (units == first && begin == std::string_view::npos) begin = i;
    if (units == last) {
      end = i;
      break;
    }
    // Stepping past `last` means the end falls inside a pair: one such character with first 0 and
    // count 1 goes from 0 to 2 units.
    if (units > last || i >= s.size()) return false;
    i += DecodeUtf8(s, i, cp);
    units += cp >= 0x10000 ? 2 : 1;
  }
  // The start was stepped over, as with first 1 and count 1 on that same character.
  if (begin == std::string_view::npos) return false;
  out.assign(s.substr(begin, end - begin));
  return true;
}

#endif

}  // namespace pathtext
