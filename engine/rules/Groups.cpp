#include "engine/rules/Groups.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "engine/rules/Names.h"

namespace groups {
namespace {

using pathtext::AsciiLower;

PathChar Upper(PathChar c) {
  return c >= PathChar('a') && c <= PathChar('z') ? static_cast<PathChar>(c - PathChar('a') + PathChar('A')) : c;
}

Path Folded(PathView s) { return pathtext::AsciiFolded(s); }

bool FoldedEqual(PathView a, PathView b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](PathChar x, PathChar y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool IsDigit(PathChar c) { return c >= PathChar('0') && c <= PathChar('9'); }

bool AllDigits(PathView s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }

unsigned Digits(PathView s) {
  unsigned n = 0;
  for (const PathChar c : s) n = n * 10 + static_cast<unsigned>(c - PathChar('0'));
  return n;
}

bool StartsWith(PathView s, PathView head) { return s.size() >= head.size() && s.substr(0, head.size()) == head; }

// Where the extension starts (its dot), or the size where there is none.
std::size_t StemEnd(PathView name) {
  const auto dot = name.rfind(PathChar('.'));
  return dot == PathView::npos || dot == 0 ? name.size() : dot;
}

// Pixel's ".RAW-" marker, digits and a "." after them: where it starts, or
// npos. Any letter case.
std::size_t MarkerAt(PathView name) {
  constexpr PathView kRaw = BC_PATH("raw-");
  for (std::size_t dot = name.find(PathChar('.'), 1); dot != PathView::npos; dot = name.find(PathChar('.'), dot + 1)) {
    std::size_t i = dot + 1;
    if (name.size() - i < kRaw.size() || !FoldedEqual(name.substr(i, kRaw.size()), kRaw)) continue;
    i += kRaw.size();
    const std::size_t digits = i;
    while (i < name.size() && IsDigit(name[i])) ++i;
    if (i > digits && i < name.size() && name[i] == PathChar('.')) return dot;
  }
  return PathView::npos;
}

PathView StemOf(PathView name) { return name.substr(0, name.size() - Rest(name).size()); }

// A file's name as a chapter of a recording: which recording (a folded key)
// and its order in it, from 1. Each maker's naming is one row.
struct ChapterScheme {
  PathView prefix;          // folded
  std::size_t chapterDigits;  // 0: the row names the first chapter alone
  unsigned ordinalOffset;   // its order: the chapter digits plus this
  std::size_t recordingDigits;
  PathView recording;       // the family the recording's number counts in
  PathView ext;             // folded, with its dot
};

constexpr ChapterScheme kChapterSchemes[] = {
    // GoPro from HERO6 on: GX (HEVC) or GH (AVC), chapter 01..99, then the
    // recording's number; the letters stay through one recording.
    {BC_PATH("gx"), 2, 0, 4, BC_PATH("gx"), BC_PATH(".mp4")},
    {BC_PATH("gh"), 2, 0, 4, BC_PATH("gh"), BC_PATH(".mp4")},
    // Older HEROs: GOPR is the first chapter, GP01 the second, and so on.
    {BC_PATH("gopr"), 0, 1, 4, BC_PATH("gopr"), BC_PATH(".mp4")},
    {BC_PATH("gp"), 2, 1, 4, BC_PATH("gopr"), BC_PATH(".mp4")},
};

struct Chapter {
  Path recording;
  unsigned ordinal;
};

std::optional<Chapter> ChapterOf(PathView foldedStem, PathView foldedRest) {
  for (const ChapterScheme& s : kChapterSchemes) {
    if (foldedRest != s.ext || foldedStem.size() != s.prefix.size() + s.chapterDigits + s.recordingDigits ||
        !StartsWith(foldedStem, s.prefix))
      continue;
    const PathView chapter = foldedStem.substr(s.prefix.size(), s.chapterDigits);
    const PathView number = foldedStem.substr(s.prefix.size() + s.chapterDigits);
    if (!AllDigits(number) || (s.chapterDigits > 0 && (!AllDigits(chapter) || Digits(chapter) == 0))) continue;
    return Chapter{Path(s.recording) + Path(number), Digits(chapter) + s.ordinalOffset};
  }
  return std::nullopt;
}

// "img_e1234" -> "img_1234": the stem Apple's edit was made from.
std::optional<Path> OriginalOfEdit(PathView foldedStem) {
  const auto under = foldedStem.rfind(PathChar('_'));
  if (under == PathView::npos || under == 0 || under + 1 >= foldedStem.size() || foldedStem[under + 1] != 'e' ||
      !AllDigits(foldedStem.substr(under + 2)))
    return std::nullopt;
  return Path(foldedStem.substr(0, under + 1)) + Path(foldedStem.substr(under + 2));
}

bool OneOf(PathView ext, std::initializer_list<PathView> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

PathView Rest(PathView name) {
  const std::size_t marker = MarkerAt(name);
  return name.substr(marker != PathView::npos ? marker : StemEnd(name));
}

FolderGroups::Unit& FolderGroups::UnitOf(UnitKind kind, Path key) {
  auto& units = kind == UnitKind::Stem ? stems_ : kind == UnitKind::Pixel ? pixels_ : chapters_;
  auto [it, fresh] = units.try_emplace(std::move(key));
  if (fresh) it->second.kind = kind;
  return it->second;
}

void FolderGroups::Add(PathView name, MediaKind kind) {
  const std::size_t index = items_.size();
  const Path folded = Folded(name);
  Item item{Role::Other};
  if (const auto [it, fresh] = byName_.emplace(folded, index); !fresh) {
    items_[it->second].duplicate = true;
    item.duplicate = true;
  }
  const PathView rest = Rest(folded);
  const PathView stem = PathView(folded).substr(0, folded.size() - rest.size());
  const bool image = kind == MediaKind::Image, video = kind == MediaKind::Video;
  Unit* unit = nullptr;
  if (const auto chapter = video ? ChapterOf(stem, rest) : std::nullopt) {
    item.role = Role::Video;
    item.chapter = chapter->ordinal;
    unit = &UnitOf(UnitKind::Chapters, chapter->recording);
  } else if (rest.size() > PathView(folded).substr(StemEnd(folded)).size()) {
    item.role = image ? Role::Still : Role::Video;
    item.cover = rest.find(BC_PATH(".cover.")) != PathView::npos;
    unit = &UnitOf(UnitKind::Pixel, Path(stem));
  } else {
    const PathView ext = rest.empty() ? rest : rest.substr(1);
    if (image && OneOf(ext, {BC_PATH("dng"), BC_PATH("cr2"), BC_PATH("cr3"), BC_PATH("nef"), BC_PATH("arw"),
                             BC_PATH("orf"), BC_PATH("rw2"), BC_PATH("raf"), BC_PATH("pef"), BC_PATH("srw")}))
      item.role = Role::Raw;
    else if (image && OneOf(ext, {BC_PATH("jpg"), BC_PATH("jpeg"), BC_PATH("heic"), BC_PATH("heif")}))
      item.role = Role::Still;
    else if (video && OneOf(ext, {BC_PATH("mov"), BC_PATH("mp4")}))
      item.role = Role::Video;
    unit = &UnitOf(UnitKind::Stem, Path(stem));
    if (unit->members.empty()) unit->original = OriginalOfEdit(stem);
  }
  unit->members.push_back(index);
  items_.push_back(item);
}

std::optional<std::size_t> FolderGroups::Settle(const Unit& unit, std::vector<std::size_t>* leaders,
                                                std::optional<std::size_t> to) const {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t alone = 0, single = kNone;
  for (const std::size_t m : unit.members)
    if (!items_[m].duplicate) {
      ++alone;
      single = m;
    }
  if (alone == 0) return std::nullopt;
  std::size_t leader = kNone;
  const auto in = [&](std::size_t m) { return !items_[m].duplicate; };
  const auto write = [&](const auto& inGroup) {
    if (leaders)
      for (const std::size_t m : unit.members)
        if (inGroup(m)) (*leaders)[m] = to.value_or(leader);
  };
  switch (unit.kind) {
    case UnitKind::Stem: {
      std::size_t count[4] = {}, first[4] = {kNone, kNone, kNone, kNone};
      for (const std::size_t m : unit.members) {
        if (!in(m)) continue;
        const auto r = static_cast<std::size_t>(items_[m].role);
        if (count[r]++ == 0) first[r] = m;
      }
      const auto raw = static_cast<std::size_t>(Role::Raw), still = static_cast<std::size_t>(Role::Still),
                 video = static_cast<std::size_t>(Role::Video);
      if (count[still] != 1) {
        // No one still for the others to go with: only a stem of one file
        // is still a unit an edit may join.
        if (alone != 1) return std::nullopt;
        leader = single;
        write([&](std::size_t m) { return m == single; });
        return leader;
      }
      leader = count[raw] == 1 ? std::min(first[raw], first[still]) : first[still];
      write([&](std::size_t m) {
        if (!in(m)) return false;
        const auto r = static_cast<std::size_t>(items_[m].role);
        return r == still || ((r == raw || r == video) && count[r] == 1);
      });
      return leader;
    }
    case UnitKind::Pixel: {
      std::size_t cover = kNone, stillFirst = kNone, any = kNone;
      for (const std::size_t m : unit.members) {
        if (!in(m)) continue;
        if (items_[m].cover && cover == kNone) cover = m;
        if (items_[m].role != Role::Video && stillFirst == kNone) stillFirst = m;
        if (any == kNone) any = m;
      }
      leader = cover != kNone ? cover : stillFirst != kNone ? stillFirst : any;
      break;
    }
    case UnitKind::Chapters:
      for (const std::size_t m : unit.members)
        if (in(m) && (leader == kNone || items_[m].chapter < items_[leader].chapter)) leader = m;
      break;
  }
  write(in);
  return leader;
}

std::vector<std::size_t> FolderGroups::Leaders() const {
  std::vector<std::size_t> leaders(items_.size());
  for (std::size_t i = 0; i < leaders.size(); ++i) leaders[i] = i;
  for (const auto* units : {&stems_, &pixels_, &chapters_})
    for (const auto& [key, unit] : *units) Settle(unit, &leaders, std::nullopt);
  // Apple's edits join their original's group, or its one file, once those
  // are known; an edit of a raw, a PNG or the like is not Apple's.
  for (const auto& [key, unit] : stems_) {
    if (!unit.original) continue;
    const auto original = stems_.find(*unit.original);
    if (original == stems_.end()) continue;
    const bool edits = std::all_of(unit.members.begin(), unit.members.end(), [&](std::size_t m) {
      return items_[m].duplicate || items_[m].role == Role::Still || items_[m].role == Role::Video;
    });
    if (!edits) continue;
    if (const auto leader = Settle(original->second, nullptr, std::nullopt)) Settle(unit, &leaders, leader);
  }
  return leaders;
}

Path MemberName(PathView member, PathView leader, PathView leaderBase) {
  const PathView leaderRest = Rest(leader), leaderStem = StemOf(leader);
  const PathView baseRest = leaderBase.size() >= leaderRest.size() &&
                                    FoldedEqual(leaderBase.substr(leaderBase.size() - leaderRest.size()), leaderRest)
                                ? leaderBase.substr(leaderBase.size() - leaderRest.size())
                                : Rest(leaderBase);
  const PathView stem = leaderBase.substr(0, leaderBase.size() - baseRest.size());
  if (stem == leaderStem) return Path(member);
  const PathView memberRest = Rest(member), memberStem = StemOf(member);
  const Path foldedMember = Folded(memberStem), foldedLeader = Folded(leaderStem);
  Path mark;  // nothing for a member of the leader's stem
  if (foldedMember == foldedLeader) {
    // its own Rest after the new stem
  } else if (const auto original = OriginalOfEdit(foldedMember); original && *original == foldedLeader) {
    mark = BC_PATH("_E");
  } else if (const auto chapter = ChapterOf(foldedMember, Folded(memberRest)),
             first = ChapterOf(foldedLeader, Folded(leaderRest));
             chapter && first && chapter->recording == first->recording) {
    const Path n = pathtext::Number(chapter->ordinal);
    mark = Path(BC_PATH("_")) + (n.size() < 2 ? BC_PATH("0") : BC_PATH("")) + n;
  } else {
    return Path(member);
  }
  const Path tail = mark + Path(memberRest);
  const PathView kept = tail.size() < names::kNameMax ? pathtext::WholeCharsPrefix(stem, names::kNameMax - tail.size())
                                                      : stem;
  return Path(kept) + tail;
}

namespace {

// Whether `text` is `written` as a tool writes it, or all lower or upper case.
bool AsWritten(PathView text, PathView written) {
  if (text.size() != written.size()) return false;
  const auto same = [&](auto change) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] != change(written[i])) return false;
    return true;
  };
  return same([](PathChar c) { return c; }) || same(AsciiLower) || same(Upper);
}

bool EndsAsWritten(PathView s, PathView written) {
  return s.size() >= written.size() && AsWritten(s.substr(s.size() - written.size()), written);
}

// `s` less a trailing run of digits, where it has one.
std::optional<PathView> LessNumber(PathView s) {
  std::size_t end = s.size();
  while (end > 0 && IsDigit(s[end - 1])) --end;
  if (end == s.size()) return std::nullopt;
  return s.substr(0, end);
}

// The stem a copy-shaped stem was made from.
std::optional<PathView> PlainStem(PathView stem) {
  constexpr PathView kWindows = BC_PATH(" - Copy"), kMac = BC_PATH(" copy");
  // "x - Copy (2)" (Windows) before "x (2)" (a browser's).
  if (!stem.empty() && stem.back() == PathChar(')'))
    if (const auto open = LessNumber(stem.substr(0, stem.size() - 1)); open && EndsAsWritten(*open, BC_PATH(" ("))) {
      const PathView numberless = open->substr(0, open->size() - 2);
      return EndsAsWritten(numberless, kWindows) ? numberless.substr(0, numberless.size() - kWindows.size())
                                                 : numberless;
    }
  if (EndsAsWritten(stem, kWindows)) return stem.substr(0, stem.size() - kWindows.size());
  if (EndsAsWritten(stem, kMac)) return stem.substr(0, stem.size() - kMac.size());
  if (const auto less = LessNumber(stem)) {
    if (EndsAsWritten(*less, BC_PATH(" copy "))) return less->substr(0, less->size() - kMac.size() - 1);
    if (EndsAsWritten(*less, BC_PATH("-"))) return less->substr(0, less->size() - 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Path> PlainOfCopy(PathView name) {
  const std::size_t end = StemEnd(name);
  if (const auto plain = PlainStem(name.substr(0, end)); plain && !plain->empty())
    return Path(*plain) + Path(name.substr(end));
  constexpr PathView kDrive = BC_PATH("Copy of ");
  if (name.size() > kDrive.size() && AsWritten(name.substr(0, kDrive.size()), kDrive) &&
      name[kDrive.size()] != PathChar('.'))
    return Path(name.substr(kDrive.size()));
  return std::nullopt;
}

}  // namespace groups
