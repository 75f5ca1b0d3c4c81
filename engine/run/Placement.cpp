#include "engine/run/Placement.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/fs/FileOperationError.h"
#include "engine/rules/Groups.h"
#include "engine/rules/Names.h"
#include "engine/rules/Sidecars.h"

using pathtext::kSep;

std::vector<bool> FirstOfName(const std::vector<Path>& files, bool foldCase) {
  std::vector<bool> first(files.size());
  if (foldCase) {
    std::unordered_set<Path> seen;
    seen.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      first[i] = seen.insert(pathtext::AsciiFolded(pathtext::LastPiece(files[i], kSep))).second;
    }
    return first;
  }
  std::unordered_set<PathView> seen;
  seen.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) first[i] = seen.insert(pathtext::LastPiece(files[i], kSep)).second;
  return first;
}

std::vector<bool> SharesName(const std::vector<Path>& files) {
  // By the names' hashes, not the names: a collision only marks a file
  // that shares nothing, which costs a look and says no more.
  std::unordered_map<std::size_t, std::size_t> first;  // a name's first file
  first.reserve(files.size());
  std::vector<bool> shares(files.size());
  Path name, plain;
  for (std::size_t i = 0; i < files.size(); ++i) {
    name.assign(pathtext::LastPiece(files[i], kSep));
    if (names::Unnumbered(name, plain)) name.swap(plain);
    for (auto& c : name) c = pathtext::AsciiLower(c);
    const auto [at, fresh] = first.emplace(std::hash<Path>{}(name), i);
    if (!fresh) shares[i] = shares[at->second] = true;
  }
  return shares;
}

Placement Place(const Path& runFolder, const Path& source, std::size_t index, bool firstOfName,
                const CollectOptions& options, PathView runDay, std::span<const Path> sidecars) {
  const PathView name = pathtext::LastPiece(source, kSep);
  Placement p;
  destination::GivenName given;
  destination::GivenName* const naming = options.name ? &given : nullptr;
  // In its own folder, under its own name or the one --name gives.
  const auto named = [&] {
    p.folder = p.ownFolder;
    if (!naming) {
      p.name.assign(name);
    } else {
      p.name = std::move(given.name);
      p.named = {given.own ? NameOrigin::From::Own : NameOrigin::From::Template, given.missing};
    }
    return p;
  };
  if (options.layout) {
    p.ownFolder = runFolder + destination::LayoutFolder(source, options, runDay, &p.date, sidecars, naming);
    return named();
  }
  // Once per file: a date source may read the file.
  const Path sub = destination::Folder(source, options, &p.date, sidecars, runDay, naming);
  p.ownFolder = runFolder + sub;
  if (naming) return named();
  if (firstOfName) {
    p.folder = p.ownFolder;
    p.name.assign(name);
  } else {
    p.folder = runFolder + Path(names::kCopyFolder) + kSep + sub;
    p.name = names::CopyName(index, name);
  }
  p.twin = CopyTwin(runFolder, p);
  return p;
}


Placement BesidePlaced(const Path& placed, const Path& sidecar, const Path& media, const FileDate& date) {
  const PathView name = pathtext::LastPiece(placed, kSep);
  Placement p;
  p.ownFolder = placed.substr(0, placed.size() - name.size());
  p.folder = p.ownFolder;
  p.name = sidecars::NameBeside(pathtext::LastPiece(sidecar, kSep), pathtext::LastPiece(media, kSep), name);
  p.date = date;
  return p;
}

namespace {

// The attempt n >= 2 at which some name became `placed`, that name in
// `base`; else 1. A name cut to fit is read back only where it reads as
// names::Numbered writes it.
unsigned NumberOf(PathView placed, Path& base) {
  unsigned n = 0;
  if (!names::Unnumbered(placed, base, &n) || n < 2 || names::Numbered(base, n) != placed) return 1;
  return n;
}

}  // namespace

unsigned AttemptOf(PathView placed, PathView base) {
  Path plain;
  const unsigned n = NumberOf(placed, plain);
  return plain == base ? n : 1;
}

Path MemberPlaced(PathView member, PathView leader, PathView leaderPlaced) {
  if (leaderPlaced == leader) return Path(member);
  Path base;
  const unsigned n = NumberOf(leaderPlaced, base);
  if (n == 1) return groups::MemberName(member, leader, leaderPlaced);
  return names::Numbered(base == leader ? Path(member) : groups::MemberName(member, leader, base), n);
}

Placement WithMedia(const Path& placed, const std::vector<Path>& files, const sidecars::Links& links,
                    std::size_t entry, const FileDate& date) {
  const std::size_t leader = *links.MediaOf(entry);
  const PathView placedName = pathtext::LastPiece(placed, kSep);
  const PathView leaderName = pathtext::LastPiece(files[leader], kSep);
  const PathView name = pathtext::LastPiece(files[entry], kSep);
  const auto beside = links.BesideOf(entry);
  if (beside && *beside == leader) return BesidePlaced(placed, files[entry], files[leader], date);
  Placement p;
  p.ownFolder = placed.substr(0, placed.size() - placedName.size());
  p.folder = p.ownFolder;
  p.date = date;
  if (!beside) {
    p.name = MemberPlaced(name, leaderName, placedName);
  } else {
    // A sidecar of a file of the shot: beside the name that file takes.
    const PathView media = pathtext::LastPiece(files[*beside], kSep);
    p.name = sidecars::NameBeside(name, media, MemberPlaced(media, leaderName, placedName));
  }
  return p;
}

unsigned TakenNumbers::From(const Path& plain) const {
  const auto it = known_.find(plain);
  return it == known_.end() ? 2 : it->second.next;
}

std::vector<unsigned> TakenNumbers::OfSize(const Path& plain, std::uint64_t size) const {
  std::vector<unsigned> numbers;
  const auto it = known_.find(plain);
  if (it == known_.end()) return numbers;
  const auto [first, last] = it->second.bySize.equal_range(size);
  for (auto at = first; at != last; ++at) numbers.push_back(at->second);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void TakenNumbers::Refused(const Path& plain, unsigned n, std::uint64_t size) {
  if (n < 2) return;
  Known& k = known_[plain];
  // Only the next one: below it all are known, past it one may be free.
  if (n != k.next) return;
  k.bySize.emplace(size, n);
  k.next = n + 1;
}

Path Candidate(const Placement& p, unsigned n) { return p.folder + (n == 1 ? p.name : names::Numbered(p.name, n)); }

Path CopyTwin(const Path& runFolder, const Placement& p) {
  return runFolder + Path(names::kCopyFolder) + kSep + p.ownFolder.substr(runFolder.size());
}

FileOutcome::Action PlacedAction(unsigned attempt, bool erase) {
  if (attempt > 1) return FileOutcome::Action::Renamed;
  return erase ? FileOutcome::Action::Moved : FileOutcome::Action::Copied;
}

std::optional<Identical> IdenticalAt(fsys::FileSystem& fs, const Path& existing, const Path& source) {
  Identical found{existing, fsys::Sameness::Different, {}, {}};
  std::error_code ec = fs.Stat(existing, found.existing);
  if (!ec && !found.existing.regular) return std::nullopt;
  if (!ec) ec = fs.Stat(source, found.source);
  if (!ec) ec = fs.Compare(existing, source, found.same);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    throw FileOperationError(FileOperation::Compare, existing, ec);
  }
  if (found.same == fsys::Sameness::Different) return std::nullopt;
  return found;
}
