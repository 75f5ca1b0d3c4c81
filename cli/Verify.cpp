#include "cli/Verify.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cli/HashList.h"
#include "cli/History.h"
#include "cli/Journal.h"

namespace cli {

namespace {

using State = VerifiedFile::State;

constexpr std::size_t kBlock = 1 << 20;

std::string Utf8Of(const Path& path) { return pathtext::ToUtf8(path); }

// True for a list's path that stays below OUTPUT and out of its own folder
// (no run writes another).
bool Below(const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return false;
  for (std::size_t at = 0; at <= relative.size();) {
    std::size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    const std::string_view piece = std::string_view(relative).substr(at, end - at);
    if (piece.empty() || piece == "." || piece == ".." || (at == 0 && piece == ".brindlecot")) return false;
    if constexpr (pathtext::kSep != '/')
      if (piece.find_first_of("\\:") != std::string_view::npos) return false;
    at = end + 1;
  }
  return true;
}

// A list's path (one Below accepted) as the platform names it.
Path PlaceOf(const Path& output, const std::string& relative) {
  Path native = pathtext::FromUtf8(relative);
  if constexpr (pathtext::kSep != '/') std::replace(native.begin(), native.end(), PathChar('/'), pathtext::kSep);
  return pathtext::Join(output, native);
}

// The sizes a run's journal gives those of its files in `wanted` (by path
// below OUTPUT). Read only where a file is not intact: a changed hash says
// "changed" without them; they tell a cut or grown file by its size, and
// the size to look for a missing one's content by.
void JournalSizes(const RecordedRun& run, std::unordered_map<std::string, VerifiedFile*>& wanted,
                  std::vector<ListTrouble>& troubles) {
  try {
    const Journal journal = ReadJournal(run.journal);
    Path prefix = journal.header.output;
    if (prefix.empty() || prefix.back() != pathtext::kSep) prefix += pathtext::kSep;
    for (const JournalRecord& r : journal.records) {
      if (r.kind != JournalRecord::Kind::File || r.destination.compare(0, prefix.size(), prefix) != 0) continue;
      Path relative = r.destination.substr(prefix.size());
      if constexpr (pathtext::kSep != '/') std::replace(relative.begin(), relative.end(), pathtext::kSep, PathChar('/'));
      if (const auto it = wanted.find(Utf8Of(relative)); it != wanted.end()) it->second->size = r.size;
    }
  } catch (const std::exception& e) {
    troubles.push_back({Utf8Of(run.journal), std::string(e.what()) + "; its files are checked by hash alone", false});
  }
}

enum class Read { Done, Failed, Stopped };

// The hash of the open file, read in blocks; its bytes counted.
Read HashOpen(fsys::ReadableFile& file, std::vector<char>& block, Hash128& hash, std::string& why,
              VerifyProgress& progress, const std::function<bool()>& stop) {
  ContentHasher hasher;
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if (auto ec = file.ReadAt(at, block.data(), block.size(), got)) {
      why = ec.message();
      return Read::Failed;
    }
    if (got == 0) break;
    hasher.Add(block.data(), got);
    at += got;
    progress.bytes.fetch_add(got, std::memory_order_relaxed);
    if (got < block.size()) break;
    if (stop()) return Read::Stopped;
  }
  hash = hasher.Value();
  return Read::Done;
}

// The hash of the regular file `path`.
Read HashFile(const Path& path, std::vector<char>& block, Hash128& hash, std::string& why, VerifyProgress& progress,
              const std::function<bool()>& stop) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fsys::Current().OpenToRead(path, file)) {
    why = ec.message();
    return Read::Failed;
  }
  return HashOpen(*file, block, hash, why, progress, stop);
}

bool Gone(std::error_code ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// What stands at a listed file's place, where it could not be opened
// (`failed`) or before it is: nothing, something other than a regular file,
// a file that cannot be opened (all three told), or a file of some size.
void Look(const Path& path, VerifiedFile& f, std::error_code failed) {
  fsys::FileState st;
  f.checked = true;
  if (auto ec = fsys::Current().Stat(path, st)) {
    f.state = Gone(ec) ? State::Missing : State::Unreadable;
    f.why = ec.message();
  } else if (!st.regular) {
    f.state = State::Unreadable;
    f.why = st.link ? "a link stands there" : "not a regular file";
  } else if (failed) {
    f.state = State::Unreadable;
    f.why = failed.message();
  } else {
    f.foundSize = st.size;
    f.checked = false;
  }
}

// Checks one listed file not checked yet: opened (a stat only where that
// fails, as most are there), read and its hash compared. False when stopped
// in it.
bool Check(const Path& output, VerifiedFile& f, std::vector<char>& block, VerifyProgress& progress,
           const std::function<bool()>& stop) {
  const Path path = PlaceOf(output, f.path);
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fsys::Current().OpenToRead(path, file)) {
    Look(path, f, ec);
    return true;
  }
  f.foundSize = file->Size();
  Hash128 hash;
  switch (HashOpen(*file, block, hash, f.why, progress, stop)) {
    case Read::Stopped: return false;
    case Read::Failed: f.state = State::Unreadable; break;
    case Read::Done:
      f.found = hash;
      f.state = hash == f.recorded ? State::Intact : State::Changed;
      break;
  }
  f.checked = true;
  return true;
}

// Calls `each` for every file, `threads` at a time, each thread with a block
// of its own to read into; false once `each` or `stop` said stop.
bool EachFile(std::vector<VerifiedFile>& files, unsigned threads, const std::function<bool()>& stop,
              const std::function<bool(VerifiedFile&, std::vector<char>&)>& each, bool reads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  auto work = [&] {
    std::vector<char> block(reads ? kBlock : 0);
    for (std::size_t i; !stopped && (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();)
      if (stop() || !each(files[i], block)) stopped = true;
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::max(threads, 1u); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads only read slower
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  return !stopped;
}

struct HashKey {
  std::size_t operator()(const Hash128& h) const { return static_cast<std::size_t>(h.low ^ (h.high * 31)); }
};

// One walk of OUTPUT (its own folder left out, links not followed) for the
// content of the missing files: only files of a missing file's size are read.
void FindMoved(const Path& output, Verification& v, VerifyProgress& progress, const std::function<bool()>& stop) {
  std::unordered_map<Hash128, std::vector<VerifiedFile*>, HashKey> wanted;
  std::unordered_set<std::uint64_t> sizes;
  for (VerifiedFile& f : v.files)
    if (f.state == State::Missing && f.size) {
      wanted[f.recorded].push_back(&f);
      sizes.insert(*f.size);
    }
  if (wanted.empty()) return;
  progress.walking = true;
  // The listed files already read need no second read.
  std::unordered_map<std::string, Hash128> known;
  for (const VerifiedFile& f : v.files)
    if (f.found) known.emplace(f.path, *f.found);
  const Path own = HistoryFolder(output);
  std::vector<char> block(kBlock);
  std::vector<std::pair<Path, std::string>> folders{{output, ""}};
  while (!folders.empty() && !wanted.empty()) {
    if (stop()) {
      v.stopped = true;
      return;
    }
    auto [folder, relative] = std::move(folders.back());
    folders.pop_back();
    std::vector<std::pair<Path, std::string>> found;
    (void)fsys::Current().ListSized(folder, [&](const fsys::DirEntry& e, std::uint64_t size) {
      const Path path = pathtext::Join(folder, Path(e.name));
      const std::string name = relative + (relative.empty() ? "" : "/") + Utf8Of(Path(e.name));
      if (e.type == fsys::EntryType::Folder && path != own) folders.emplace_back(path, name);
      if (e.type == fsys::EntryType::File && sizes.count(size)) found.emplace_back(path, name);
    });
    for (const auto& [path, name] : found) {
      Hash128 hash;
      if (const auto it = known.find(name); it != known.end()) {
        hash = it->second;
      } else {
        std::string why;
        if (HashFile(path, block, hash, why, progress, stop) != Read::Done) continue;
      }
      const auto it = wanted.find(hash);
      if (it == wanted.end()) continue;
      for (VerifiedFile* f : it->second) f->movedTo = name;
      wanted.erase(it);
    }
  }
}

}  // namespace

unsigned VerifyThreads() {
  if (!fsys::Current().Concurrent()) return 1;
  // A disk keeps up with more reads at once than a few: one a core.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

namespace {

// Whether the run's journal records no file it placed (only the files found
// already there, or none): its hash list holds no line.
bool PlacedNothing(const RecordedRun& run) {
  try {
    for (const JournalRecord& r : ReadJournal(run.journal).records)
      if (r.kind == JournalRecord::Kind::File && r.action != FileOutcome::Action::Identical) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Verification VerifyLibrary(const Path& output, unsigned threads, VerifyProgress& progress,
                           const std::function<bool()>& stop) {
  Verification v;
  // A later run's line for a path stands over an earlier one's: the file
  // there now is the one it placed.
  std::unordered_map<std::string, std::size_t> at;
  std::vector<RecordedRun> runs = RecordedRuns(output);
  runs.erase(std::remove_if(runs.begin(), runs.end(), [](const RecordedRun& r) { return r.undone; }), runs.end());
  v.runs = runs.size();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const RecordedRun& run = runs[r];
    const std::string list = Utf8Of(run.hashList);
    std::size_t outside = 0;
    try {
      // A run that placed nothing leaves no list; one that placed files and
      // lost its list is told.
      fsys::FileState st;
      if (fsys::Current().Stat(run.hashList, st) == std::errc::no_such_file_or_directory && PlacedNothing(run))
        continue;
      const HashListFaults faults = ReadHashList(run.hashList, [&](HashListEntry&& e) {
        if (!Below(e.path)) {
          ++outside;
          return;
        }
        VerifiedFile f;
        f.recorded = e.hash;
        f.run = r;
        f.path = std::move(e.path);
        const auto [it, fresh] = at.try_emplace(f.path, v.files.size());
        if (fresh)
          v.files.push_back(std::move(f));
        else
          v.files[it->second] = std::move(f);
      });
      if (faults.junk)
        v.troubles.push_back({list, std::to_string(faults.junk) + (faults.junk == 1 ? " line" : " lines") +
                                        " not of a hash list passed over, the first line " +
                                        std::to_string(faults.firstJunk), false});
      if (outside)
        v.troubles.push_back({list, std::to_string(outside) + (outside == 1 ? " line names" : " lines name") +
                                        " a path outside the library, passed over", false});
      if (faults.cutShort)
        v.troubles.push_back({list, "its last line was cut short (its run stopped while writing it) and is left out: "
                                    "that file's place was not yet durable", false});
    } catch (const std::exception& e) {
      v.troubles.push_back({list, e.what(), true});
    }
  }
  std::sort(v.files.begin(), v.files.end(), [](const VerifiedFile& a, const VerifiedFile& b) { return a.path < b.path; });

  // For a progress line, what stands at each place first, so that the
  // bytes to read are known; then the files read.
  bool looked = true;
  if (progress.sized) {
    looked = EachFile(v.files, threads, stop, [&](VerifiedFile& f, std::vector<char>&) {
      Look(PlaceOf(output, f.path), f, {});
      return true;
    }, false);
    std::uint64_t totalBytes = 0;
    for (const VerifiedFile& f : v.files)
      if (!f.checked) totalBytes += f.foundSize;
    progress.totalBytes = totalBytes;
  }
  progress.total = v.files.size();
  v.stopped = !looked || !EachFile(v.files, threads, stop, [&](VerifiedFile& f, std::vector<char>& block) {
    if (!f.checked && !Check(output, f, block, progress, stop)) return false;
    progress.done.fetch_add(1, std::memory_order_relaxed);
    return true;
  }, true);
  if (!looked)
    for (VerifiedFile& f : v.files) f.checked = false;

  // The journals of the runs whose files are not all intact, for their sizes.
  std::vector<std::unordered_map<std::string, VerifiedFile*>> wanted(runs.size());
  for (VerifiedFile& f : v.files)
    if (f.checked && f.state != State::Intact) wanted[f.run].emplace(f.path, &f);
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!wanted[r].empty()) JournalSizes(runs[r], wanted[r], v.troubles);
  // A file whose size differs from its journal's is told by its sizes.
  for (VerifiedFile& f : v.files)
    if (f.state == State::Changed && f.size && *f.size != f.foundSize) f.found.reset();

  if (!v.stopped) FindMoved(output, v, progress, stop);
  v.bytes = progress.bytes;
  return v;
}

}  // namespace cli
