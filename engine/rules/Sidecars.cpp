#include "engine/rules/Sidecars.h"

#include <algorithm>

#include "engine/rules/Names.h"

namespace sidecars {
namespace {

Path Folded(PathView s) { return pathtext::AsciiFolded(s); }

// Where the extension starts (its dot), or the size where there is none.
std::size_t StemEnd(PathView name) {
  const auto dot = name.rfind(PathChar('.'));
  return dot == PathView::npos || dot == 0 ? name.size() : dot;
}

bool EndsWith(PathView s, PathView tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }
bool StartsWith(PathView s, PathView head) { return s.size() >= head.size() && s.substr(0, head.size()) == head; }

bool IsDigit(PathChar c) { return c >= PathChar('0') && c <= PathChar('9'); }

constexpr PathView kXmp = BC_PATH(".xmp"), kAae = BC_PATH(".aae"), kThm = BC_PATH(".thm"), kJson = BC_PATH(".json"),
                   kXml = BC_PATH(".xml"), kSrt = BC_PATH(".srt");
constexpr PathView kSupplemental = BC_PATH(".supplemental-metadata");

// Takeout cuts a JSON's whole name to 51 characters; a name shorter than
// this was not cut, and matching it by a prefix could pair it wrongly.
constexpr std::size_t kTakeoutCut = 46;

// "IMG_O1234" -> "IMG_1234": iOS 16 on names the adjustments of the
// original so.
std::optional<Path> OriginalOfO(const Path& folded) {
  const auto o = folded.rfind(BC_PATH("_o"));
  if (o == Path::npos || o + 2 >= folded.size()) return std::nullopt;
  for (std::size_t i = o + 2; i < folded.size(); ++i)
    if (!IsDigit(folded[i])) return std::nullopt;
  return folded.substr(0, o + 1) + folded.substr(o + 2);
}

// Sony's clip XML, "C0001M01.XML" beside "C0001.MP4": the size of its
// "M01.XML" tail (M and two digits), else 0.
std::size_t ClipXmlTail(const Path& folded) {
  constexpr std::size_t kTail = 3 + 4;
  if (folded.size() <= kTail || PathView(folded).substr(folded.size() - 4) != kXml) return 0;
  const std::size_t m = folded.size() - kTail;
  return folded[m] == PathChar('m') && IsDigit(folded[m + 1]) && IsDigit(folded[m + 2]) ? kTail : 0;
}

}  // namespace

bool MayBeOne(PathView name) {
  const Path ext = Folded(name.substr(StemEnd(name)));
  return ext == kXmp || ext == kAae || ext == kThm || ext == kJson || ext == kXml || ext == kSrt;
}

void FolderMedia::Add(PathView name, MediaKind kind) {
  const std::size_t index = names_.size();
  Path folded = Folded(name);
  const Path stem = folded.substr(0, StemEnd(folded));
  byName_.emplace(folded, index);
  (kind == MediaKind::Image ? imageStem_ : videoStem_).emplace(stem, index);
  names_.emplace_back(std::move(folded), kind);
}

std::optional<std::size_t> FolderMedia::ByName(const Path& folded) const {
  const auto it = byName_.find(folded);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> FolderMedia::ByStem(const Path& folded, bool images, bool videos) const {
  std::optional<std::size_t> first;
  const auto look = [&](const std::unordered_map<Path, std::size_t>& stems) {
    const auto it = stems.find(folded);
    if (it != stems.end() && (!first || it->second < *first)) first = it->second;
  };
  if (images) look(imageStem_);
  if (videos) look(videoStem_);
  return first;
}

std::optional<std::size_t> FolderMedia::TakeoutOwner(const Path& core, std::size_t nameSize) const {
  // "NAME.EXT(1)" belongs to "NAME(1).EXT": Takeout numbers the JSON after
  // the whole name.
  Path plain = core;
  Path number;
  if (!plain.empty() && plain.back() == PathChar(')')) {
    const auto open = plain.rfind(PathChar('('));
    if (open != Path::npos && open + 2 < plain.size() &&
        std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(open) + 1, plain.end() - 1, IsDigit)) {
      number = plain.substr(open);
      plain.resize(open);
    }
  }
  const auto numbered = [&](const Path& name) -> Path {
    if (number.empty()) return name;
    const std::size_t end = StemEnd(name);
    return name.substr(0, end) + number + name.substr(end);
  };
  // The whole name, then the same with ".supplemental-metadata" after it,
  // that suffix maybe cut.
  if (auto owner = ByName(numbered(plain))) return owner;
  if (EndsWith(plain, kSupplemental))
    if (auto owner = ByName(numbered(plain.substr(0, plain.size() - kSupplemental.size())))) return owner;
  if (nameSize < kTakeoutCut) return std::nullopt;
  const auto dot = plain.rfind(PathChar('.'));
  if (dot != Path::npos && dot > 0 && StartsWith(kSupplemental, PathView(plain).substr(dot)))
    if (auto owner = ByName(numbered(plain.substr(0, dot)))) return owner;
  // A long media name cut itself: the first media whose name goes on from it.
  if (!number.empty() || plain.empty()) return std::nullopt;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < names_.size() && !first; ++i)
    if (names_[i].first.size() > plain.size() && StartsWith(names_[i].first, plain)) first = i;
  return first;
}

std::optional<std::size_t> FolderMedia::OwnerOf(PathView sidecar) const {
  const Path folded = Folded(sidecar);
  const std::size_t end = StemEnd(folded);
  const PathView ext = PathView(folded).substr(end);
  const Path core = folded.substr(0, end);
  if (ext == kXmp) {
    if (auto owner = ByName(core)) return owner;
    // A Live Photo's IMG_1.xmp beside IMG_1.HEIC and IMG_1.MOV holds the
    // still's edits, whatever the listing order.
    if (auto owner = ByStem(core, true, false)) return owner;
    return ByStem(core, false, true);
  }
  if (ext == kAae) {
    if (auto owner = ByName(core); owner && names_[*owner].second == MediaKind::Image) return owner;
    if (auto owner = ByStem(core, true, false)) return owner;
    if (const auto original = OriginalOfO(core)) return ByStem(*original, true, false);
    return std::nullopt;
  }
  if (ext == kThm || ext == kSrt) return ByStem(core, false, true);
  if (ext == kJson) return TakeoutOwner(core, folded.size());
  if (const std::size_t tail = ClipXmlTail(folded)) return ByStem(folded.substr(0, folded.size() - tail), false, true);
  return std::nullopt;
}

void Links::Add(std::size_t media, Path path, std::optional<std::size_t> entry, std::optional<std::size_t> leader) {
  media_.push_back(media);
  paths_.push_back(std::move(path));
  if (entry) {
    entries_.push_back(*entry);
    entryMedia_.push_back(leader.value_or(media));
    entryBeside_.push_back(media);
  }
}

void Links::AddCompanion(std::size_t leader, std::size_t entry) {
  entries_.push_back(entry);
  entryMedia_.push_back(leader);
  entryBeside_.push_back(kCompanion);
}

std::span<const Path> Links::Of(std::size_t media) const {
  const auto [first, last] = std::equal_range(media_.begin(), media_.end(), media);
  return {paths_.data() + (first - media_.begin()), static_cast<std::size_t>(last - first)};
}

std::optional<std::size_t> Links::Listed(std::size_t entry) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), entry);
  if (it == entries_.end() || *it != entry) return std::nullopt;
  return static_cast<std::size_t>(it - entries_.begin());
}

std::optional<std::size_t> Links::MediaOf(std::size_t entry) const {
  const auto at = Listed(entry);
  if (!at) return std::nullopt;
  return entryMedia_[*at];
}

std::optional<std::size_t> Links::BesideOf(std::size_t entry) const {
  const auto at = Listed(entry);
  if (!at || entryBeside_[*at] == kCompanion) return std::nullopt;
  return entryBeside_[*at];
}

bool Links::IsCompanion(std::size_t entry) const {
  const auto at = Listed(entry);
  return at && entryBeside_[*at] == kCompanion;
}

Path NameBeside(PathView sidecar, PathView media, PathView placed) {
  if (placed == media) return Path(sidecar);
  const Path foldedSidecar = Folded(sidecar), foldedMedia = Folded(media);
  const PathView stem = media.substr(0, StemEnd(media));
  const PathView placedStem = placed.substr(0, StemEnd(placed));
  const PathView tail = sidecar.substr(StemEnd(sidecar));  // its own extension, as written
  Path name;
  if (StartsWith(foldedSidecar, foldedMedia) && sidecar.size() > media.size() && sidecar[media.size()] == '.') {
    // NAME.EXT.xmp, NAME.EXT.supplemental-metadata.json: the whole new name.
    name = Path(placed) + Path(sidecar.substr(media.size()));
  } else if (StartsWith(foldedSidecar, Folded(stem)) && sidecar.size() > stem.size() && sidecar[stem.size()] == '.') {
    // NAME.xmp, NAME.AAE, NAME.THM: the new name's stem.
    name = Path(placedStem) + Path(sidecar.substr(stem.size()));
  } else if (const std::size_t clip = ClipXmlTail(foldedSidecar);
             clip != 0 && sidecar.size() == stem.size() + clip && StartsWith(foldedSidecar, Folded(stem))) {
    // C0001M01.XML: its tail after the new name's stem, "C0001 (2)M01.XML".
    name = Path(placedStem) + Path(sidecar.substr(stem.size()));
  } else if (EndsWith(foldedSidecar, kJson)) {
    // A Takeout name cut short or numbered after the extension: the
    // plain form Takeout writes for a name that fits.
    name = Path(placed) + Path(tail);
  } else if (const auto at = placedStem.find(stem);
             at != PathView::npos && placed.substr(placedStem.size()) == media.substr(stem.size())) {
    // IMG_O1234.AAE: what the run put around the media's stem ("Copy7",
    // " (2)") goes around the sidecar's.
    name = Path(placedStem.substr(0, at)) + Path(sidecar.substr(0, StemEnd(sidecar))) +
           Path(placedStem.substr(at + stem.size())) + Path(tail);
  } else {
    name = Path(placedStem) + Path(tail);
  }
  return names::Fit(name, names::kNameMax);
}

}  // namespace sidecars
