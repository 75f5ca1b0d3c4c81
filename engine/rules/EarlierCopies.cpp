#include "engine/rules/EarlierCopies.h"

#include "engine/rules/Names.h"

namespace {

// `entry` stands for itself and, without a " (n)" before its extension, for
// the plain name.
template <class Add>
void PlainNames(PathView entry, const Add& add) {
  add(Path(entry));
  Path plain;
  if (names::Unnumbered(entry, plain)) add(std::move(plain));
}

}  // namespace

EarlierCopies::Listing& EarlierCopies::Listed(const Path& folder, bool inCopyTree) {
  const auto found = folders_.find(folder);
  if (found != folders_.end()) return found->second;
  Listing& listing = folders_[folder];
  // A folder that cannot be listed holds nothing to reuse.
  fs_.List(folder, [&](const fsys::DirEntry& e) {
    if (e.type != fsys::EntryType::File) return;
    const Path full = folder + Path(e.name);
    const auto add = [&](Path plain) {
      if (const auto room = names::CutRoom(e.name, plain)) listing.cut[*room][plain].unstated.push_back(full);
      listing.whole[std::move(plain)].unstated.push_back(full);
    };
    if (!inCopyTree) return PlainNames(e.name, add);
    names::CopyNameSources(e.name, [&](PathView name) { PlainNames(name, add); });
  });
  return listing;
}

template <class Each>
void EarlierCopies::ForGroups(Listing& listing, PathView name, const Each& each) {
  if (const auto g = listing.whole.find(Path(name)); g != listing.whole.end()) each(g->second);
  for (auto& [room, cut] : listing.cut) {
    // Rooms go up: from here on, the name fits whole.
    if (name.size() <= room) break;
    if (const auto g = cut.find(names::Fit(name, room)); g != cut.end()) each(g->second);
  }
}

bool EarlierCopies::MayHold(const Path& ownFolder, const Path& copyFolder, PathView name) {
  bool any = false;
  // Both listed, as Find lists both before it can find anything.
  for (const Path* folder : {&ownFolder, &copyFolder})
    if (!folder->empty()) ForGroups(Listed(*folder, folder == &copyFolder), name, [&](Group&) { any = true; });
  return any;
}

std::optional<EarlierCopies::Match> EarlierCopies::Find(const Path& ownFolder, const Path& copyFolder, PathView name,
                                                         const Path& source, const fsys::FileState& sourceState) {
  std::optional<std::uint64_t> sourceDigest;
  std::optional<Match> match;
  for (const Path* folder : {&ownFolder, &copyFolder}) {
    if (folder->empty()) continue;
    ForGroups(Listed(*folder, folder == &copyFolder), name, [&](Group& g) {
      if (!match) match = FindInGroup(g, source, sourceState, sourceDigest);
    });
    if (match) return match;
  }
  return std::nullopt;
}

std::optional<EarlierCopies::Match> EarlierCopies::FindInGroup(Group& g, const Path& source,
                                                                const fsys::FileState& sourceState,
                                                                std::optional<std::uint64_t>& sourceDigest) {
  for (Path& p : g.unstated) {
    fsys::FileState st;
    if (!fs_.Stat(p, st) && st.regular) g.bySize[st.size].files.push_back(Candidate{std::move(p), st});
  }
  g.unstated.clear();
  const auto bucket = g.bySize.find(sourceState.size);
  if (bucket == g.bySize.end()) return std::nullopt;
  return FindIn(bucket->second, source, sourceDigest);
}

std::optional<EarlierCopies::Match> EarlierCopies::FindIn(SameSize& bucket, const Path& source,
                                                           std::optional<std::uint64_t>& sourceDigest) {
  if (bucket.files.size() == 1) return Confirm(bucket.files.front(), source);
  if (!sourceDigest) {
    Hash128 d;
    if (fs_.Digest(source, d)) return std::nullopt;
    sourceDigest = d.low;
  }
  if (!bucket.hashed) {
    bucket.hashed = true;
    for (std::size_t i = 0; i < bucket.files.size(); ++i) {
      Hash128 d;
      if (!fs_.Digest(bucket.files[i].path, d)) bucket.byDigest.emplace(d.low, i);
    }
  }
  const auto [first, last] = bucket.byDigest.equal_range(*sourceDigest);
  for (auto it = first; it != last; ++it)
    if (auto match = Confirm(bucket.files[it->second], source)) return match;
  return std::nullopt;
}

std::optional<EarlierCopies::Match> EarlierCopies::Confirm(const Candidate& c, const Path& source) {
  fsys::Sameness same = fsys::Sameness::Different;
  if (fs_.Compare(c.path, source, same) || same == fsys::Sameness::Different) return std::nullopt;
  return Match{c.path, c.state, same};
}
