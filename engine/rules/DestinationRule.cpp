#include "engine/rules/DestinationRule.h"

#include <algorithm>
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

namespace {

PathView KindFolder(std::optional<MediaKind> kind) {
  if (kind == MediaKind::Image) return BC_PATH("Images");
  if (kind == MediaKind::Video) return BC_PATH("Video");
  return BC_PATH("others");
}

// Whether a piece of the path is exactly "WhatsApp".
bool FromWhatsApp(PathView full) {
  for (std::size_t start = 0;;) {
    const auto end = full.find(kSep, start);
    if (full.substr(start, end == PathView::npos ? PathView::npos : end - start) == BC_PATH("WhatsApp")) return true;
    if (end == PathView::npos) return false;
    start = end + 1;
  }
}

PathView Extension(const Path& filedir) {
  return pathtext::LastPiece(pathtext::LastPiece(filedir, kSep), PathChar('.'));
}

}  // namespace

bool CollectOptions::LooksForSidecars() const {
  return sidecars || std::find(dateFrom.begin(), dateFrom.end(), DateSource::Taken) != dateFrom.end();
}

Path destination::Folder(const Path& filedir, const CollectOptions& options, FileDate* date,
                         std::span<const Path> sidecars) {
  Path result(KindFolder(KindOf(Extension(filedir), options)));
  result += kSep;
  if (FromWhatsApp(filedir)) {
    result += BC_PATH("WhatsApp");
    result += kSep;
  }
  auto folders = dates::FoldersFor(filedir, options.dateFrom, false, sidecars);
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

Path destination::LayoutFolder(const Path& filedir, const CollectOptions& options, PathView runDay, FileDate* date,
                               std::span<const Path> sidecars) {
  const layout::Layout& l = *options.layout;
  auto folders = dates::FoldersFor(filedir, options.dateFrom, l.usesDay, sidecars);
  const Path result = layout::Expand(l, {runDay, KindFolder(KindOf(Extension(filedir), options)),
                                         FromWhatsApp(filedir), folders.year, folders.month, folders.day});
  if (date) *date = std::move(folders.date);
  return result;
}
