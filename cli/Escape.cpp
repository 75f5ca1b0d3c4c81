#include "cli/Escape.h"

#include <cstdio>

namespace cli {
namespace {

#ifdef _WIN32
constexpr bool kArrowInNames = false;
#else
constexpr bool kArrowInNames = true;
#endif

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t SequenceLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n;
  unsigned min;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) n = 2, min = 0x80;
  else if (c >= 0xe0 && c <= 0xef) n = 3, min = 0x800;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, min = 0x10000;
  else return 0;
  if (s.size() < n) return 0;
  unsigned cp = c & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

void Hex(std::string& out, const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string Escaped(std::string_view text, Arrow arrow) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Windows names cannot hold ">": there a line splits at " -> " as it is.
    if (kArrowInNames && arrow == Arrow::Escaped && text.substr(i, 4) == " -> ") {
      out += " -\\x3e ";
      i += 4;
      continue;
    }
    const std::size_t n = SequenceLength(text.substr(i));
    if (n == 0) {
      Hex(out, "\\x%02x", c);
      ++i;
    } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      Hex(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if (n > 1) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      switch (c) {
#ifndef _WIN32
        // On Windows the backslash is the separator and in no name.
        case '\\': out += "\\\\"; break;
#endif
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7f)
            Hex(out, "\\x%02x", c);
          else
            out += static_cast<char>(c);
      }
      ++i;
    }
  }
  return out;
}

std::string_view TailAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t start = text.size() - bytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace cli
