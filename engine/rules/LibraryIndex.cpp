#include "engine/rules/LibraryIndex.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "engine/fs/FileOperationError.h"

using pathtext::kSep;

bool LibraryIndex::PrivateName(PathView name) {
  const PathView prefix = BC_PATH(".brindlecot-"), suffix = BC_PATH(".tmp");
  return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

void LibraryIndex::Walk(const Path& root, const Path& input, const Path& journal, const std::function<bool()>& stop) {
  std::optional<fsys::FileState> skip;
  fsys::FileState st;
  if (!input.empty() && !fs_.Stat(input, st)) skip = st;
  if (!journal.empty() && !fs_.Stat(journal, st)) journal_ = st;
  const auto skipped = [&](const Path& folder) {
    fsys::FileState f;
    return skip && !fs_.Stat(folder, f) && f.SameFile(*skip);
  };
  if (skipped(root)) return;
  std::vector<Path> pending{pathtext::Join(root, PathView())};
  for (bool atRoot = true; !pending.empty() && !(stop && stop()); atRoot = false) {
    const Path folder = std::move(pending.back());
    pending.pop_back();
    if (folders_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("library index");
    const auto folderId = static_cast<std::uint32_t>(folders_.size());
    bool any = false;
    const std::error_code ec = fs_.ListSized(folder, [&](const fsys::DirEntry& e, std::uint64_t size) {
      if (e.type == fsys::EntryType::Folder && e.name != kLibraryFolder) {
        Path sub = folder;
        sub += e.name;
        sub += kSep;
        // The input is found by identity: one stat per folder, none per file.
        if (!skipped(sub)) pending.push_back(std::move(sub));
      }
      if (e.type != fsys::EntryType::File || PrivateName(e.name)) return;
      any = true;
      entries_.push_back(Entry{size, names_.size(), folderId, static_cast<std::uint32_t>(e.name.size())});
      names_ += e.name;
    });
    if (ec && atRoot && ec != std::errc::no_such_file_or_directory)
      throw FileOperationError(FileOperation::List, root, ec);
    if (ec && !atRoot && ++unlisted_ <= kNamedUnlisted) firstUnlisted_.push_back(folder);
    if (any) folders_.push_back(folder);
  }
  if (entries_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("library index");
  bySize_.resize(entries_.size());
  for (std::uint32_t i = 0; i < bySize_.size(); ++i) bySize_[i] = i;
  // Within a size, the walk's order, as the listing gave it, so that a plan
  // and a run pick the same.
  std::sort(bySize_.begin(), bySize_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries_[a].size < entries_[b].size || (entries_[a].size == entries_[b].size && a < b);
  });
}

void LibraryIndex::ExpectRun(const std::vector<Path>& sources) {
  sourceSizes_.assign(sources.size(), kUnread);
  repeats_.assign(sources.size(), false);
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    fsys::FileState st;
    if (fs_.Stat(sources[i], st) || !st.regular) continue;
    sourceSizes_[i] = st.size;
    repeats_[i] = !seen.insert(st.size).second;
  }
}

Path LibraryIndex::PathOf(Id id) const {
  if (id >= entries_.size()) return placed_[id - entries_.size()].path;
  const Entry& e = entries_[id];
  return folders_[e.folder] + names_.substr(e.nameAt, e.nameLength);
}

const Path& LibraryIndex::ContentOf(Id id, Path& scratch) const {
  if (id >= entries_.size()) return placed_[id - entries_.size()].content;
  scratch = PathOf(id);
  return scratch;
}

std::uint64_t LibraryIndex::SizeOfId(Id id) const {
  return id < entries_.size() ? entries_[id].size : placed_[id - entries_.size()].size;
}

bool LibraryIndex::Hash(Id id, std::uint64_t& digest) {
  Path scratch;
  // One that cannot be read is no candidate for the rest of the run.
  Hash128 full;
  if (fs_.Digest(ContentOf(id, scratch), full)) return false;
  digest = full.low;
  Join(id, digest);
  return true;
}

void LibraryIndex::Join(Id id, std::uint64_t digest) {
  const auto [alike, fresh] = byDigest_.try_emplace(digest, Alike{id, id});
  if (fresh) return;
  nextAlike_.emplace(alike->second.last, id);
  alike->second.last = id;
}

std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
LibraryIndex::OfSize(std::uint64_t size) const {
  const auto first = std::lower_bound(bySize_.begin(), bySize_.end(), size,
                                      [&](std::uint32_t a, std::uint64_t s) { return entries_[a].size < s; });
  const auto last = std::upper_bound(first, bySize_.end(), size,
                                     [&](std::uint64_t s, std::uint32_t b) { return s < entries_[b].size; });
  return {first, last};
}

std::optional<LibraryIndex::Match> LibraryIndex::Confirm(Id id, const Path& source,
                                                         const fsys::FileState& sourceState) {
  Path scratch;
  const Path& content = ContentOf(id, scratch);
  // Links not followed; a file changed since the walk has another size, and
  // the run's own journal grows as the run goes.
  fsys::FileState st;
  if (fs_.Stat(content, st) || !st.regular || st.size != sourceState.size) return std::nullopt;
  if (journal_ && st.SameFile(*journal_)) return std::nullopt;
  fsys::Sameness same = fsys::Sameness::Different;
  if (fs_.Compare(content, source, same) || same == fsys::Sameness::Different) return std::nullopt;
  const bool placed = id >= entries_.size();
  return Match{placed ? placed_[id - entries_.size()].path : content, st, same, placed};
}

std::optional<LibraryIndex::Match> LibraryIndex::Find(const Path& source, const fsys::FileState& sourceState,
                                                      bool placedToo) {
  std::lock_guard lock(mutex_);
  std::optional<std::uint64_t> ahead;
  if (const auto known = sourceDigests_.find(source); known != sourceDigests_.end()) {
    ahead = known->second;
    sourceDigests_.erase(known);
  }
  const std::uint64_t size = sourceState.size;
  const auto [first, last] = OfSize(size);
  const auto walkCount = static_cast<std::size_t>(last - first);
  const auto known = sizes_.find(size);
  const std::size_t placedCount = placedToo && known != sizes_.end() ? known->second.placedCount : 0;
  if (walkCount + placedCount == 0) return std::nullopt;
  if (walkCount + placedCount == 1)
    return Confirm(walkCount ? Id{*first} : entries_.size() + known->second.placedFirst, source, sourceState);
  std::uint64_t sourceDigest = ahead.value_or(0);
  if (!ahead) {
    Hash128 full;
    if (fs_.Digest(source, full)) return std::nullopt;
    sourceDigest = full.low;
  }
  const auto candidate = [&](Id id) { return SizeOfId(id) == size && (placedToo || id < entries_.size()); };
  // Candidates are hashed in their order, so the files of this digest hashed
  // so far come before any not hashed yet.
  if (const auto alike = byDigest_.find(sourceDigest); alike != byDigest_.end()) {
    for (Id id = alike->second.first;; id = nextAlike_.at(id)) {
      if (candidate(id))
        if (auto match = Confirm(id, source, sourceState)) return match;
      if (id == alike->second.last) break;
    }
  }
  SizeState& state = known != sizes_.end() ? known->second : sizes_[size];
  std::uint64_t d = 0;
  while (state.walkHashed < walkCount) {
    const Id id = first[state.walkHashed++];
    if (Hash(id, d) && d == sourceDigest)
      if (auto match = Confirm(id, source, sourceState)) return match;
  }
  while (placedToo && state.placedNext != kNone) {
    const Id id = entries_.size() + state.placedNext;
    state.placedNext = placed_[state.placedNext].next;
    if (Hash(id, d) && d == sourceDigest)
      if (auto match = Confirm(id, source, sourceState)) return match;
  }
  // Placed next, most likely: its digest is known. Those never placed (a
  // failed copy, a name holding the content already) are let go in bulk.
  if (sourceDigests_.size() >= kKeptSourceDigests) sourceDigests_.clear();
  sourceDigests_.insert_or_assign(source, sourceDigest);
  return std::nullopt;
}

void LibraryIndex::HashAhead(const Path& source) {
  Hash128 digest;
  if (fs_.Digest(source, digest)) return;
  std::lock_guard lock(mutex_);
  if (sourceDigests_.size() >= kKeptSourceDigests) sourceDigests_.clear();
  sourceDigests_.insert_or_assign(source, digest.low);
}

void LibraryIndex::AddPlaced(const Path& path, const Path& content, std::uint64_t size, const Path& source) {
  std::lock_guard lock(mutex_);
  if (placed_.size() >= kNone) throw std::length_error("library index");
  std::optional<std::uint64_t> digest;
  if (const auto known = sourceDigests_.find(source); known != sourceDigests_.end()) {
    digest = known->second;
    sourceDigests_.erase(known);
  }
  const auto at = static_cast<std::uint32_t>(placed_.size());
  placed_.push_back(Placed{path, content, size});
  SizeState& state = sizes_[size];
  (state.placedLast == kNone ? state.placedFirst : placed_[state.placedLast].next) = at;
  state.placedLast = at;
  ++state.placedCount;
  if (state.placedNext != kNone) return;  // an earlier one is not hashed yet
  // Candidates are hashed in order: it joins hashed only after all others
  // of its size.
  const auto [first, last] = OfSize(size);
  if (digest && state.walkHashed == static_cast<std::size_t>(last - first))
    Join(entries_.size() + at, *digest);
  else
    state.placedNext = at;
}
