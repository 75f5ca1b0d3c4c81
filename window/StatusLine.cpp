#include "window/StatusLine.h"

#include <vector>

#include "engine/FileOperationError.h"
#include "engine/PathText.h"

namespace Brindlecot {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};

// The code point that starts at s[i]; a byte that starts no valid sequence
// stands alone.
CodePoint Decode(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1, true};
  // Length, bits of the lead byte, least value not written shorter.
  struct Form {
    std::size_t length;
    unsigned bits;
    char32_t least;
  };
  Form form{};
  if ((lead & 0xE0) == 0xC0)
    form = {2, 0x1F, 0x80};
  else if ((lead & 0xF0) == 0xE0)
    form = {3, 0x0F, 0x800};
  else if ((lead & 0xF8) == 0xF0)
    form = {4, 0x07, 0x10000};
  else
    return {};
  const std::size_t length = form.length;
  const char32_t least = form.least;
  char32_t value = lead & form.bits;
  if (s.size() - i < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length, true};
}

// Code points drawn together with the one before them: combining marks,
// variation selectors, emoji modifiers and tags, the zero-width joiner.
bool Extends(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
         c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

bool RegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Byte offsets where the characters of `s` start, then s.size().
std::vector<std::size_t> Starts(std::string_view s) {
  std::vector<std::size_t> starts;
  bool afterJoiner = false;  // the code point after a joiner is joined to the one before
  bool openFlag = false;     // a first regional indicator waits for its pair
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = Decode(s, i);
    const bool joins = cp.valid && !starts.empty() &&
                       (Extends(cp.value) || afterJoiner || (openFlag && RegionalIndicator(cp.value)));
    if (!joins) starts.push_back(i);
    openFlag = cp.valid && RegionalIndicator(cp.value) && !(joins && openFlag);
    afterJoiner = cp.valid && cp.value == 0x200D;
    i += cp.length;
  }
  starts.push_back(s.size());
  return starts;
}

// Control characters would break the line or show nothing.
std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = Decode(s, i);
    if (cp.valid && (cp.value < 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F)))
      out += kReplacement;
    else
      out.append(s.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

// The platform's reason without the line end and final full stop some
// systems give it.
std::string Reason(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string Line(const Failure& f, std::string_view shownPath) {
  std::string line = "failed";
  if (!f.reason.empty()) line += ": " + f.reason;
  if (!f.operation.empty() || !f.path.empty()) {
    line += " (" + f.operation;
    if (!f.path.empty()) {
      if (!f.operation.empty()) line += ' ';
      line += "'";
      line += shownPath;
      line += "'";
    }
    line += ")";
  }
  return line;
}

Failure Printable(const Failure& f) { return {Printable(f.reason), Printable(f.operation), Printable(f.path)}; }

// The largest n in [low, high] for which ok(n) holds, given ok(low).
template <typename Ok>
std::size_t Largest(std::size_t low, std::size_t high, const Ok& ok) {
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (ok(mid))
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

}  // namespace

Failure DescribeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileOperationError& f) {
    return {Reason(f.Reason().message()), OperationName(f.Operation()), pathtext::ToUtf8(f.FilePath())};
  } catch (const std::exception& x) {
    return {Reason(x.what()), {}, {}};
  } catch (...) {
    return {};
  }
}

std::string FailureText(const Failure& failure) {
  const Failure f = Printable(failure);
  return Line(f, f.path);
}

std::string FittedFailureText(const Failure& failure, const FitsLine& fits) {
  const Failure f = Printable(failure);
  std::string line = Line(f, f.path);
  if (fits(line)) return line;
  if (!f.path.empty()) {
    const std::size_t length = CharacterCount(f.path);
    const auto shortened = [&](std::size_t keep) { return Line(f, ShortenMiddle(f.path, keep)); };
    line = shortened(0);
    if (fits(line)) return shortened(Largest(0, length - 1, [&](std::size_t keep) { return fits(shortened(keep)); }));
  }
  // Not even the reason fits: the line is cut at its end.
  const std::vector<std::size_t> starts = Starts(line);
  const auto cut = [&](std::size_t keep) { return line.substr(0, starts[keep]) + std::string(kEllipsis); };
  if (!fits(cut(0))) return cut(0);
  return cut(Largest(0, starts.size() - 2, [&](std::size_t keep) { return fits(cut(keep)); }));
}

std::size_t CharacterCount(std::string_view text) { return Starts(text).size() - 1; }

std::string ShortenMiddle(std::string_view text, std::size_t keep) {
  const std::vector<std::size_t> starts = Starts(text);
  const std::size_t count = starts.size() - 1;
  if (count <= keep) return std::string(text);
  const std::size_t head = keep / 3;
  const std::size_t tail = keep - head;
  std::string out(text.substr(0, starts[head]));
  out += kEllipsis;
  out += text.substr(starts[count - tail]);
  return out;
}

}  // namespace Brindlecot
