#include "cli/Escape.h"

#include <cstdio>

#include "base/Utf8.h"
#include "engine/fs/PathText.h"

namespace cli {
namespace {

// Where names cannot hold ">", a line splits at " -> " as it is.
constexpr bool kArrowInNames = pathtext::NameMayHold('>');

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
std::size_t SequenceLength(std::string_view s) {
  const utf8::CodePoint cp = utf8::Decode(s, 0);
  return cp.valid ? cp.length : 0;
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
      // A backslash that a name can hold is doubled, so that the escapes stay
      // unambiguous; where it separates, it stays as it is.
      if (c == '\\' && pathtext::NameMayHold('\\')) {
        out += "\\\\";
        ++i;
        continue;
      }
      switch (c) {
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

bool ValidUtf8(std::string_view text) { return utf8::Valid(text); }

std::string Utf8Replaced(std::string_view text) { return utf8::Replaced(text); }

std::size_t DisplayWidth(std::string_view text) { return utf8::Width(text); }

std::string_view TailByWidth(std::string_view text, std::size_t columns) {
  // Characters from the end while they fit; a zero-width mark stays with
  // the character it follows.
  std::size_t start = text.size(), width = 0;
  while (start > 0) {
    std::size_t at = start - 1;
    while (at > 0 && utf8::Continues(text[at])) --at;
    const utf8::CodePoint cp = utf8::Decode(text.substr(0, start), at);
    const std::size_t w = cp.valid ? utf8::Columns(cp.value) : 1;
    if (width + w > columns) break;
    width += w;
    start = at;
  }
  while (start > 0 && start < text.size()) {
    const utf8::CodePoint cp = utf8::Decode(text, start);
    if (!cp.valid || !utf8::ZeroWidth(cp.value)) break;
    start += cp.length;
  }
  return text.substr(start);
}

std::string_view TailAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t start = text.size() - bytes;
  while (start < text.size() && utf8::Continues(text[start])) ++start;
  return text.substr(start);
}

}  // namespace cli
