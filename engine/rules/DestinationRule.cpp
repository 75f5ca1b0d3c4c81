#include "engine/rules/DestinationRule.h"

#include <type_traits>

#include "engine/dates/DateSources.h"

namespace {

using pathtext::kSep;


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

const MediaExtension* FindMediaExtensionAnyCase(std::string_view ext) {
  for (const auto& m : kMediaExtensions) {
    if (m.ext.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      const char c = ext[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == m.ext[i];
    }
    if (same) return &m;
  }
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

}  // namespace destination

std::optional<MediaKind> destination::KindOf(PathView ext, const CollectOptions& options) {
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

Path destination::Folder(const Path& filedir, const CollectOptions& options, FileDate* date) {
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
