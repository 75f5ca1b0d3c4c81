#pragma once
// UTF-8, once for every layer: decoding and checking it, replacing what is
// not UTF-8, the columns a terminal or a label gives a character, and the
// UTF-16 the Windows code speaks.
#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// The code point that starts at s[i]. A byte that starts no valid sequence
// (cut short, overlong, a surrogate, past U+10FFFF) stands alone: invalid,
// of length 1.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};
CodePoint DecodeMultibyte(std::string_view s, std::size_t i);
// Names are mostly ASCII: that byte is decoded where it is read.
inline CodePoint Decode(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1, true};
  return DecodeMultibyte(s, i);
}

bool Valid(std::string_view s);
void Append(std::string& out, char32_t cp);
// `s` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string Replaced(std::string_view s);

// Drawn with the character before it, in no column of its own: combining
// marks, zero-width spaces and joiners, variation selectors, emoji
// modifiers and tags.
bool ZeroWidth(char32_t c);
// Columns a terminal gives `c`: 0 for the above, 2 for wide East Asian
// characters and most emoji, 1 otherwise.
std::size_t Columns(char32_t c);
// Columns of `s`; a byte that is not UTF-8 takes one.
std::size_t Width(std::string_view s);

// Whether `b` continues a sequence rather than starting a character.
inline bool Continues(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// UTF-16 code units of `s` (invalid bytes as U+FFFD), in `Char` of 16 bits
// (wchar_t on Windows).
template <class Char = char16_t>
std::basic_string<Char> ToUtf16(std::string_view s) {
  static_assert(sizeof(Char) == 2);
  std::basic_string<Char> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = Decode(s, i);
    const char32_t c = cp.valid ? cp.value : 0xFFFD;
    if (c >= 0x10000) {
      out += static_cast<Char>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<Char>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<Char>(c);
    }
    i += cp.length;
  }
  return out;
}

// UTF-8 of UTF-16 code units; a lone surrogate, which has no UTF-8 form,
// becomes U+FFFD.
template <class Char>
std::string FromUtf16(std::basic_string_view<Char> s) {
  static_assert(sizeof(Char) == 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    const auto next = i + 1 < s.size() ? static_cast<char16_t>(s[i + 1]) : char16_t{0};
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(next) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    Append(out, c);
  }
  return out;
}

}  // namespace utf8
