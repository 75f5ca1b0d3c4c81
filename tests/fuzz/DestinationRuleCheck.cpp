#include "DestinationRuleCheck.h"

#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/FileHandler.h"

namespace fuzzcheck {
namespace {

using pathtext::kSep;

std::vector<PathView> Split(PathView s, PathChar sep) {
  std::vector<PathView> pieces;
  for (std::size_t start = 0;;) {
    const auto end = s.find(sep, start);
    pieces.push_back(s.substr(start, end == PathView::npos ? PathView::npos : end - start));
    if (end == PathView::npos) return pieces;
    start = end + 1;
  }
}

bool Is(PathView s, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i]; ++i)
    if (i >= s.size() || s[i] != static_cast<PathChar>(ascii[i])) return false;
  return i == s.size();
}

bool IsReserved(PathView s) {
  Path up(s);
  for (auto& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<PathChar>(c - 'a' + 'A');
  for (const char* d : {"CON", "PRN", "AUX", "NUL"})
    if (Is(up, d)) return true;
  for (const char* d : {"COM", "LPT"})
    for (char n = '1'; n <= '9'; ++n)
      if (Is(up, (std::string(d) + n).c_str())) return true;
  return false;
}

// A folder name that stays in its parent, names no device and that Windows accepts.
std::string FolderProblem(PathView s) {
  if (s.empty()) return "empty piece";
  if (Is(s, ".") || Is(s, "..")) return "piece '.' or '..'";
  for (PathChar c : s) {
    const auto u = static_cast<std::make_unsigned_t<PathChar>>(c);
    if (u < 0x20) return "control character in a piece";
    for (char f : std::string("<>:\"/\\|?*"))
      if (c == static_cast<PathChar>(f)) return std::string("forbidden character '") + f + "' in a piece";
  }
  if (s.back() == '.' || s.back() == ' ') return "piece ends with a dot or space";
  if (IsReserved(s)) return "reserved device name";
  return "";
}

[[maybe_unused]] bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? b : static_cast<char32_t>(b & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

Path SourceFromBytes(const unsigned char* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
#ifdef _WIN32
  Path p = pathtext::FromUtf8(bytes);
  for (auto& c : p)
    if (c == L'/') c = kSep;
  return p;
#else
  return bytes;
#endif
}

std::string CheckDestinationRule(const Path& source) {
  const Path result = FileHandler::GetCorrectDir(source);
  if (FileHandler::GetCorrectDir(source) != result) return "not the same result twice";
  if (result.empty() || result.front() == kSep) return "not relative";
  if (result.back() != kSep) return "does not end with the separator";
  auto pieces = Split(PathView(result).substr(0, result.size() - 1), kSep);
  if (pieces.size() < 2 || pieces.size() > 4) return "wrong number of pieces";
  for (PathView p : pieces)
    if (auto why = FolderProblem(p); !why.empty()) return why;
  if (pathtext::ToUtf8(result).find('\0') != std::string::npos) return "NUL in the result";

  // Kind, from the text after the last "." of the name.
  const auto sourcePieces = Split(source, kSep);
  const PathView name = sourcePieces.back();
  const auto dot = name.rfind(PathChar('.'));
  const PathView ext = dot == PathView::npos ? name : name.substr(dot + 1);
  const char* kind = "others";
  for (const char* e : {"jpg", "png"})
    if (Is(ext, e)) kind = "Images";
  for (const char* e : {"mp4", "mov", "avi", "wmv"})
    if (Is(ext, e)) kind = "Video";
  if (!Is(pieces[0], kind)) return "wrong kind folder";
  std::size_t next = 1;

  // WhatsApp: exactly when a whole piece of the source is "WhatsApp".
  bool whatsapp = false;
  for (PathView p : sourcePieces) whatsapp = whatsapp || Is(p, "WhatsApp");
  if (whatsapp != (next < pieces.size() && Is(pieces[next], "WhatsApp"))) return "WhatsApp folder wrong";
  if (whatsapp) ++next;

  // Date: "others", or the year and month sliced from an 8-unit middle piece.
  const auto dashes = Split(name, PathChar('-'));
  const bool eight = dashes.size() == 3 && pathtext::Utf16Length(dashes[1]) == 8;
  Path year, month;
  const bool usable = eight && pathtext::Utf16Slice(dashes[1], 0, 4, year) &&
                      pathtext::Utf16Slice(dashes[1], 4, 2, month) && FolderProblem(year).empty() &&
                      FolderProblem(month).empty();
  const std::size_t left = pieces.size() - next;
  if (left == 1) {
    if (!Is(pieces[next], "others")) return "date part neither others nor year/month";
    if (usable) return "a usable date was not used";
  } else if (left == 2) {
    if (!usable) return "year/month made from a name without a usable date";
    if (pieces[next] != year || pieces[next + 1] != month) return "year/month not the slices of the middle piece";
    // Text that is not valid UTF-8 is measured and sliced in bytes.
#ifdef _WIN32
    const bool bytes = false;
#else
    const bool bytes = !ValidUtf8(dashes[1]);
#endif
    const auto length = [&](PathView s) { return bytes ? s.size() : pathtext::Utf16Length(s); };
    if (length(year) != 4 || length(month) != 2) return "year/month of wrong length";
  } else {
    return "wrong number of pieces";
  }
#ifndef _WIN32
  // Valid UTF-8 in, valid UTF-8 out: no character cut in two.
  if (ValidUtf8(source) && !ValidUtf8(result)) return "a character cut in two";
#endif
  return "";
}

}  // namespace fuzzcheck
