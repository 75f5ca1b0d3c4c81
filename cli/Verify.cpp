#include "cli/Verify.h"

#include <algorithm>
#include <exception>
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

// A list's path as the platform names it below OUTPUT; nothing for one that
// would lead out of OUTPUT or into its own folder (no run writes such a line).
std::optional<Path> Below(const Path& output, const std::string& relative) {
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  for (std::size_t at = 0; at <= relative.size();) {
    std::size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    const std::string_view piece = std::string_view(relative).substr(at, end - at);
    if (piece.empty() || piece == "." || piece == ".." || (at == 0 && piece == ".brindlecot")) return std::nullopt;
    if constexpr (pathtext::kSep != '/')
      if (piece.find_first_of("\\:") != std::string_view::npos) return std::nullopt;
    at = end + 1;
  }
  Path native = pathtext::FromUtf8(relative);
  if constexpr (pathtext::kSep != '/') std::replace(native.begin(), native.end(), PathChar('/'), pathtext::kSep);
  return pathtext::Join(output, native);
}

// The sizes a run's journal gives its files, by path below its OUTPUT.
std::unordered_map<std::string, std::uint64_t> JournalSizes(const RecordedRun& run, std::vector<ListTrouble>& troubles) {
  std::unordered_map<std::string, std::uint64_t> sizes;
  try {
    const Journal journal = ReadJournal(run.journal);
    Path prefix = journal.header.output;
    if (prefix.empty() || prefix.back() != pathtext::kSep) prefix += pathtext::kSep;
    for (const JournalRecord& r : journal.records) {
      if (r.kind != JournalRecord::Kind::File || r.destination.compare(0, prefix.size(), prefix) != 0) continue;
      Path relative = r.destination.substr(prefix.size());
      if constexpr (pathtext::kSep != '/') std::replace(relative.begin(), relative.end(), pathtext::kSep, PathChar('/'));
      sizes[Utf8Of(relative)] = r.size;
    }
  } catch (const std::exception& e) {
    troubles.push_back({Utf8Of(run.journal), std::string(e.what()) + "; its files are checked by hash alone", false});
  }
  return sizes;
}

enum class Read { Done, Failed, Stopped };

// The hash of the regular file `path`, read in blocks; its bytes counted.
Read HashFile(const Path& path, std::vector<char>& block, Hash128& hash, std::string& why, VerifyProgress& progress,
              const std::function<bool()>& stop) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fsys::Current().OpenToRead(path, file)) {
    why = ec.message();
    return Read::Failed;
  }
  ContentHasher hasher;
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if (auto ec = file->ReadAt(at, block.data(), block.size(), got)) {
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

bool Gone(std::error_code ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Checks one listed file.
bool Check(const Path& output, VerifiedFile& f, std::vector<char>& block, VerifyProgress& progress,
           const std::function<bool()>& stop) {
  const Path path = *Below(output, f.path);
  f.checked = true;
  fsys::FileState st;
  if (auto ec = fsys::Current().Stat(path, st)) {
    f.state = Gone(ec) ? State::Missing : State::Unreadable;
    f.why = ec.message();
    return true;
  }
  if (!st.regular) {
    f.state = State::Unreadable;
    f.why = st.link ? "a link stands there" : "not a regular file";
    return true;
  }
  f.foundSize = st.size;
  if (f.size && *f.size != st.size) {
    f.state = State::Changed;
    return true;
  }
  Hash128 hash;
  switch (HashFile(path, block, hash, f.why, progress, stop)) {
    case Read::Stopped: f.checked = false; return false;
    case Read::Failed: f.state = State::Unreadable; return true;
    case Read::Done: break;
  }
  f.found = hash;
  f.state = hash == f.recorded ? State::Intact : State::Changed;
  return true;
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
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

Verification VerifyLibrary(const Path& output, unsigned threads, VerifyProgress& progress,
                           const std::function<bool()>& stop) {
  Verification v;
  // A later run's line for a path stands over an earlier one's: the file
  // there now is the one it placed.
  std::unordered_map<std::string, std::size_t> at;
  for (const RecordedRun& run : RecordedRuns(output)) {
    if (run.undone) continue;
    ++v.runs;
    const auto sizes = JournalSizes(run, v.troubles);
    const std::string list = Utf8Of(run.hashList);
    std::size_t outside = 0;
    try {
      const HashListFaults faults = ReadHashList(run.hashList, [&](HashListEntry&& e) {
        if (!Below(output, e.path)) {
          ++outside;
          return;
        }
        VerifiedFile f;
        f.recorded = e.hash;
        if (const auto s = sizes.find(e.path); s != sizes.end()) f.size = s->second;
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
  std::uint64_t totalBytes = 0;
  for (const VerifiedFile& f : v.files) totalBytes += f.size.value_or(0);
  progress.totalBytes = totalBytes;
  progress.total = v.files.size();

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  auto work = [&] {
    std::vector<char> block(kBlock);
    for (std::size_t i; !stopped && (i = next.fetch_add(1)) < v.files.size();) {
      if (stop() || !Check(output, v.files[i], block, progress, stop)) {
        stopped = true;
        return;
      }
      progress.done.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < std::max(threads, 1u); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  v.stopped = stopped;
  if (!v.stopped) FindMoved(output, v, progress, stop);
  v.bytes = progress.bytes;
  return v;
}

}  // namespace cli
