#include "engine/rules/DestinationRule.h"

#include <algorithm>
#include <type_traits>

#include "engine/dates/DateSources.h"
#include "engine/rules/Groups.h"
#include "engine/rules/Names.h"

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

// Two digits of "HHMMSS" from `at`, or nothing where the time is unknown.
Path TimePart(const std::string& time, std::size_t at) {
  return time.size() == 6 ? pathtext::FromUtf8(time.substr(at, 2)) : Path();
}

// The name options.name gives `filedir`, from what dated it: the
// template's stem and what follows the shot's stem in its own name.
void GiveName(const Path& filedir, const CollectOptions& options, PathView runDay, PathView kind,
              const dates::YearMonthFolders& folders, const dates::Camera& camera, destination::GivenName& given) {
  const PathView own = pathtext::LastPiece(filedir, kSep);
  const PathView rest = groups::Rest(own);
  const FileDate& d = folders.date;
  const Path hour = TimePart(d.time, 0), minute = TimePart(d.time, 2), second = TimePart(d.time, 4);
  const Path subsec = pathtext::FromUtf8(d.subsec), make = pathtext::FromUtf8(camera.make),
             model = pathtext::FromUtf8(camera.model);
  layout::Values v{runDay, kind, FromWhatsApp(filedir), folders.year, folders.month, folders.day};
  v.hour = hour;
  v.minute = minute;
  v.second = second;
  v.subsec = subsec;
  v.name = own.substr(0, own.size() - rest.size());
  v.make = make;
  v.model = model;
  // {run-day} always has a value: left so, the template left nothing of a name.
  layout::Token missing = layout::Token::RunDay;
  const auto stem = layout::ExpandName(*options.name, v, &missing);
  given.own = !stem;
  if (!stem) {
    given.name.assign(own);
    if (missing != layout::Token::RunDay) given.missing = missing;
    return;
  }
  given.name = names::Fit(*stem + Path(rest), names::kNameMax);
}

}  // namespace

bool CollectOptions::LooksForSidecars() const {
  return sidecars || std::find(dateFrom.begin(), dateFrom.end(), DateSource::Taken) != dateFrom.end();
}

Path destination::Folder(const Path& filedir, const CollectOptions& options, FileDate* date,
                         std::span<const Path> sidecars, PathView runDay, GivenName* given) {
  const PathView kind = KindFolder(KindOf(Extension(filedir), options));
  Path result(kind);
  result += kSep;
  if (FromWhatsApp(filedir)) {
    result += BC_PATH("WhatsApp");
    result += kSep;
  }
  const bool naming = given && options.name;
  dates::Camera camera;
  auto folders = dates::FoldersFor(filedir, options.dateFrom, false, sidecars,
                                   naming && options.name->usesCamera ? &camera : nullptr);
  if (naming) GiveName(filedir, options, runDay, kind, folders, camera, *given);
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
                               std::span<const Path> sidecars, GivenName* given) {
  const layout::Layout& l = *options.layout;
  const bool naming = given && options.name;
  dates::Camera camera;
  auto folders = dates::FoldersFor(filedir, options.dateFrom, l.usesDay, sidecars,
                                   naming && options.name->usesCamera ? &camera : nullptr);
  const PathView kind = KindFolder(KindOf(Extension(filedir), options));
  if (naming) GiveName(filedir, options, runDay, kind, folders, camera, *given);
  const Path result =
      layout::Expand(l, {runDay, kind, FromWhatsApp(filedir), folders.year, folders.month, folders.day});
  if (date) *date = std::move(folders.date);
  return result;
}
