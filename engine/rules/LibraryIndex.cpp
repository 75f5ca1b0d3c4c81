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
      if (e.type == fsys::EntryType::Folder) {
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
  std::sort(bySize_.begin(), bySize_.end(),
            [&](std::uint32_t a, std::uint32_t b) { return entries_[a].size < entries_[b].size; });
}

void LibraryIndex::ExpectRun(const std::vector<Path>& sources) {
  sizes_.assign(sources.size(), kUnread);
  repeats_.assign(sources.size(), false);
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    fsys::FileState st;
    if (fs_.Stat(sources[i], st) || !st.regular) continue;
    sizes_[i] = st.size;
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

bool LibraryIndex::DigestOf(Id id, std::uint64_t& digest) {
  if (const auto known = digests_.find(id); known != digests_.end()) {
    digest = known->second;
    return true;
  }
  Path scratch;
  if (fs_.Digest(ContentOf(id, scratch), digest)) return false;
  digests_.emplace(id, digest);
  return true;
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
  std::vector<Id> candidates;
  const auto first = std::lower_bound(bySize_.begin(), bySize_.end(), sourceState.size,
                                      [&](std::uint32_t a, std::uint64_t size) { return entries_[a].size < size; });
  const auto last = std::upper_bound(first, bySize_.end(), sourceState.size,
                                     [&](std::uint64_t size, std::uint32_t b) { return size < entries_[b].size; });
  // The walk's order, as the listing gave it, so a plan and a run pick the
  // same.
  for (auto it = first; it != last; ++it) candidates.push_back(*it);
  std::sort(candidates.begin(), candidates.end());
  if (placedToo) {
    const auto [pf, pl] = placedBySize_.equal_range(sourceState.size);
    const std::size_t from = candidates.size();
    for (auto it = pf; it != pl; ++it) candidates.push_back(entries_.size() + it->second);
    std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(from), candidates.end());
  }
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return Confirm(candidates.front(), source, sourceState);
  std::uint64_t sourceDigest = 0;
  if (fs_.Digest(source, sourceDigest)) return std::nullopt;
  for (const Id id : candidates) {
    std::uint64_t d = 0;
    if (!DigestOf(id, d) || d != sourceDigest) continue;
    if (auto match = Confirm(id, source, sourceState)) return match;
  }
  return std::nullopt;
}

void LibraryIndex::AddPlaced(const Path& path, const Path& content, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  placed_.push_back(Placed{path, content});
  placedBySize_.emplace(size, placed_.size() - 1);
}
