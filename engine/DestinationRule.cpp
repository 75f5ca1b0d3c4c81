#include "engine/DestinationRule.h"

#include <type_traits>

#include "engine/FileHandler.h"
#include "engine/dates/DateSources.h"

namespace {

using pathtext::kSep;

bool IsReservedDeviceName(PathView s) {
  auto upper = [](PathChar c) { return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c; };
  auto is = [&](const char* word) {
    std::size_t i = 0;
    for (; word[i]; ++i)
      if (i >= s.size() || upper(s[i]) != static_cast<PathChar>(word[i])) return false;
    return i == s.size();
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
  if (s.size() == 4 && s[3] >= '1' && s[3] <= '9') {
    const PathView head = s.substr(0, 3);
    auto headIs = [&](const char* w) {
      return upper(head[0]) == PathChar(w[0]) && upper(head[1]) == PathChar(w[1]) && upper(head[2]) == PathChar(w[2]);
    };
    return headIs("COM") || headIs("LPT");
  }
  return false;
}

bool SameAscii(PathView native, std::string_view ascii) {
  if (native.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i)
    if (native[i] != static_cast<PathChar>(ascii[i])) return false;
  return true;
}

// CollectedByDefault stops at the first extension not collected by default.
constexpr bool DefaultsFirst() {
  bool others = false;
  for (const auto& m : kMediaExtensions) {
    if (!m.collectedByDefault)
      others = true;
    else if (others)
      return false;
  }
  return true;
}
static_assert(DefaultsFirst());

}  // namespace

const MediaExtension* FindMediaExtension(std::string_view ext) {
  for (const auto& m : kMediaExtensions)
    if (m.ext == ext) return &m;
  return nullptr;
}

namespace destination {

const MediaExtension* CollectedByDefault(PathView ext) {
  for (const auto& m : kMediaExtensions) {
    if (!m.collectedByDefault) break;  // the table lists them first
    if (SameAscii(ext, m.ext)) return &m;
  }
  return nullptr;
}

bool NameRuleFolders(PathView name, Path& year, Path& month) {
  const auto dash1 = name.find(PathChar('-'));
  const auto dash2 = dash1 == PathView::npos ? PathView::npos : name.find(PathChar('-'), dash1 + 1);
  const bool threePieces = dash2 != PathView::npos && name.find(PathChar('-'), dash2 + 1) == PathView::npos;
  if (!threePieces) return false;
  const PathView middle = name.substr(dash1 + 1, dash2 - dash1 - 1);
  if (pathtext::Utf16Length(middle) == 8 && pathtext::Utf16Slice(middle, 0, 4, year) &&
      pathtext::Utf16Slice(middle, 4, 2, month) && IsSafeFolderName(year) && IsSafeFolderName(month))
    return true;
  year.clear();
  month.clear();
  return false;
}

bool IsSafeFolderName(PathView s) {
  if (s.empty() || s == BC_PATH(".") || s == BC_PATH("..")) return false;
  for (PathChar c : s) {
    if (static_cast<std::make_unsigned_t<PathChar>>(c) < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' ||
        c == '/' || c == '\\' || c == '|' || c == '?' || c == '*' || c == kSep)
      return false;
  }
  if (s.back() == '.' || s.back() == ' ') return false;
  return !IsReservedDeviceName(s);
}

}  // namespace destination

std::optional<MediaKind> FileHandler::KindOf(PathView ext, const CollectOptions& options) {
  if (const auto* own = destination::CollectedByDefault(ext)) return own->kind;
  if (!options.ignoreCase && options.extra.empty()) return std::nullopt;
  // Every extension either list knows is short: longer ones need no folding.
  constexpr std::size_t kLongest = 8;
  if (ext.size() > kLongest) return std::nullopt;
  PathChar folded[kLongest];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const PathChar c = ext[i];
    folded[i] = options.ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<PathChar>(c - 'A' + 'a') : c;
  }
  const PathView lower(folded, ext.size());
  if (options.ignoreCase) {
    if (const auto* own = destination::CollectedByDefault(lower)) return own->kind;
  }
  for (const auto& [e, kind] : options.extra)
    if (lower == e) return kind;
  return std::nullopt;
}

Path FileHandler::GetCorrectDir(const Path& filedir) { return GetCorrectDir(filedir, CollectOptions{}); }

Path FileHandler::GetCorrectDir(const Path& filedir, const CollectOptions& options) {
  return GetCorrectDir(filedir, options, nullptr);
}

Path FileHandler::GetCorrectDir(const Path& filedir, const CollectOptions& options, FileDate* date) {
  const PathView full(filedir);
  const PathView name = pathtext::LastPiece(full, kSep);
  const PathView ext = pathtext::LastPiece(name, PathChar('.'));
  Path result;
  const auto kind = KindOf(ext, options);
  if (kind == MediaKind::Image)
    result += BC_PATH("Images");
  else if (kind == MediaKind::Video)
    result += BC_PATH("Video");
  else
    result += BC_PATH("others");
  result += kSep;

  for (std::size_t start = 0;;) {
    const auto end = full.find(kSep, start);
    if (full.substr(start, end == PathView::npos ? PathView::npos : end - start) == BC_PATH("WhatsApp")) {
      result += BC_PATH("WhatsApp");
      result += kSep;
      break;
    }
    if (end == PathView::npos) break;
    start = end + 1;
  }

  auto folders = dates::FoldersFor(filedir, options.dateFrom);
  if (date) *date = std::move(folders.date);
  if (!folders.year.empty()) {
    result += folders.year;
    result += kSep;
    result += folders.month;
    result += kSep;
    return result;
  }
  result += BC_PATH("others");
  result += kSep;
  return result;
}
