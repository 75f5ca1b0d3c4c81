#include "engine/FileHandler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <ctime>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/EarlierCopies.h"
#include "engine/FileSystem.h"
#include "engine/Lookahead.h"
#include "worker/BackgroundWorker.h"

namespace {

using pathtext::kSep;

Path Join(const Path& folder, PathView name) {
  Path p;
  p.reserve(folder.size() + 1 + name.size());
  p += folder;
  if (p.empty() || p.back() != kSep) p += kSep;
  p += name;
  return p;
}

bool IsReservedDeviceName(PathView s) {
  auto upper = [](PathChar c) { return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c; };
  auto is = [&](const char* word) {
    std::size_t i = 0;
    for (; word[i]; ++i)
      if (i >= s.size() || upper(s[i]) != static_cast<PathChar>(word[i])) return false;
    return i == s.size();
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
  if (s.size() == 4 && s[3] >= '1' && s[3] <= '9') {
    const PathView head = s.substr(0, 3);
    auto headIs = [&](const char* w) {
      return upper(head[0]) == PathChar(w[0]) && upper(head[1]) == PathChar(w[1]) && upper(head[2]) == PathChar(w[2]);
    };
    return headIs("COM") || headIs("LPT");
  }
  return false;
}

// A year or month folder name that cannot leave its parent, name a device or
// be refused by Windows.
bool IsSafeFolderName(PathView s) {
  if (s.empty() || s == BC_PATH(".") || s == BC_PATH("..")) return false;
  for (PathChar c : s) {
    if (static_cast<std::make_unsigned_t<PathChar>>(c) < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
        c == '*' || c == kSep)
      return false;
  }
  if (s.back() == '.' || s.back() == ' ') return false;
  return !IsReservedDeviceName(s);
}

// "x.jpg" -> "x (2).jpg"; a name without "." gets the suffix at its end.
Path Numbered(PathView name, unsigned n) {
  const auto dot = name.rfind(PathChar('.'));
  const PathView stem = dot == PathView::npos ? name : name.substr(0, dot);
  const PathView ext = dot == PathView::npos ? PathView() : name.substr(dot);
  Path out(stem);
  out += BC_PATH(" (");
  out += pathtext::Number(n);
  out += BC_PATH(")");
  out += ext;
  return out;
}

}  // namespace

FileHandler::FileHandler(Path InPutDir, Path OutputDir, CollectOptions options)
    : in(std::move(InPutDir)), out(std::move(OutputDir)), options_(std::move(options)) {
  Directory.push(in);
}

std::optional<MediaKind> FileHandler::KindOf(PathView ext, const CollectOptions& options) {
  const auto ownKind = [](PathView e) -> std::optional<MediaKind> {
    if (e == BC_PATH("jpg") || e == BC_PATH("png")) return MediaKind::Image;
    if (e == BC_PATH("mp4") || e == BC_PATH("mov") || e == BC_PATH("avi") || e == BC_PATH("wmv"))
      return MediaKind::Video;
    return std::nullopt;
  };
  if (auto kind = ownKind(ext)) return kind;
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
    if (auto kind = ownKind(lower)) return kind;
  }
  for (const auto& [e, kind] : options.extra)
    if (lower == e) return kind;
  return std::nullopt;
}

void FileHandler::StartExplore() {
  while (!Directory.empty()) Explore();
  Directory.push(in);
}

void FileHandler::StartExplore(const BackgroundWorker& bw) {
  while (!Directory.empty()) {
    if (bw.CancellationPending()) {
      Directory = {};
      break;
    }
    Explore();
  }
  Directory.push(in);
}

void FileHandler::Explore() {
  const Path folder = std::move(Directory.top());
  Directory.pop();
  // Files are collected in listing order; sub-folders are pushed in listing
  // order once the listing is done, so the last listed is entered first.
  std::vector<Path> subfolders;
  const auto ec = fsys::Current().List(folder, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      // The text after the last "." of the full path; a name without "."
      // leaves a separator in it, so testing the name alone is the same test.
      const auto dot = e.name.rfind(PathChar('.'));
      if (dot != PathView::npos && KindOf(e.name.substr(dot + 1), options_))
        FileList.push_back(Join(folder, e.name));
      else {
        CountSkipped(dot == PathView::npos ? PathView() : e.name.substr(dot));
        if (keepSkipped_) skippedFiles_.push_back(Join(folder, e.name));
      }
    } else if (e.type == fsys::EntryType::Folder) {
      subfolders.push_back(Join(folder, e.name));
    }
    // Links are neither collected nor entered: the walk stays in the tree.
  });
  if (ec) throw FileOperationError(FileOperation::List, folder, ec);
  for (auto& s : subfolders) Directory.push(std::move(s));
}

void FileHandler::CountSkipped(PathView ext) {
  for (auto& [known, count] : commonSkipped_) {
    if (known == ext) {
      ++*count;
      return;
    }
  }
  std::size_t& count = skipped_[Path(ext)];  // map nodes stay put as it grows
  ++count;
  if (commonSkipped_.size() < 8) commonSkipped_.emplace_back(Path(ext), &count);
}

void FileHandler::SetOutcomeHook(OutcomeHook hook, bool sizes) {
  outcome_ = std::move(hook);
  outcomeSizes_ = sizes;
}

void FileHandler::CrateTxt() {
  for (const auto& p : FileList) std::cout << pathtext::ToUtf8(p) << '\n';
  std::cout.flush();
}

Path FileHandler::GetCorrectDir(const Path& filedir) { return GetCorrectDir(filedir, CollectOptions{}); }

Path FileHandler::GetCorrectDir(const Path& filedir, const CollectOptions& options) {
  const PathView full(filedir);
  const PathView name = pathtext::LastPiece(full, kSep);
  const PathView ext = pathtext::LastPiece(name, PathChar('.'));
  Path result;
  const auto kind = KindOf(ext, options);
  if (kind == MediaKind::Image)
    result += BC_PATH("Images");
  else if (kind == MediaKind::Video)
    result += BC_PATH("Video");
  else
    result += BC_PATH("others");
  result += kSep;

  for (std::size_t start = 0;;) {
    const auto end = full.find(kSep, start);
    if (full.substr(start, end == PathView::npos ? PathView::npos : end - start) == BC_PATH("WhatsApp")) {
      result += BC_PATH("WhatsApp");
      result += kSep;
      break;
    }
    if (end == PathView::npos) break;
    start = end + 1;
  }

  const auto dash1 = name.find(PathChar('-'));
  const auto dash2 = dash1 == PathView::npos ? PathView::npos : name.find(PathChar('-'), dash1 + 1);
  const bool threePieces = dash2 != PathView::npos && name.find(PathChar('-'), dash2 + 1) == PathView::npos;
  if (threePieces) {
    const PathView middle = name.substr(dash1 + 1, dash2 - dash1 - 1);
    Path year, month;
    if (pathtext::Utf16Length(middle) == 8 && pathtext::Utf16Slice(middle, 0, 4, year) &&
        pathtext::Utf16Slice(middle, 4, 2, month) && IsSafeFolderName(year) && IsSafeFolderName(month)) {
      result += year;
      result += kSep;
      result += month;
      result += kSep;
      return result;
    }
  }
  result += BC_PATH("others");
  result += kSep;
  return result;
}

int FileHandler::Percentage(std::size_t index, std::size_t total) {
  return static_cast<int>((static_cast<unsigned long long>(index) + 1) * 100ULL / total);
}

Path FileHandler::RunFolder() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char date[32];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
  Path folder = out;
  folder += kSep;
  folder += pathtext::FromUtf8(date);
  folder += kSep;
  return folder;
}

void FileHandler::CreateDirectory(const Path& dirName) {
  auto& fs = fsys::Current();
  if (fs.IsFolder(dirName)) return;
  // Without its trailing separators, then parents first.
  Path folder = dirName;
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  std::error_code ec = fs.MakeFolder(folder);
  if (ec == std::errc::no_such_file_or_directory) {
    const auto cut = folder.find_last_of(kSep);
    if (cut == Path::npos || cut == 0) throw FileOperationError(FileOperation::CreateFolder, folder, ec);
    CreateDirectory(folder.substr(0, cut + 1));
    ec = fs.MakeFolder(folder);
  }
  if (ec == std::errc::file_exists && fs.IsFolder(folder)) return;
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
    // Name what stands in the way, and say what it is, rather than "File
    // exists" or "Not a directory" on a folder below it.
    for (Path at = folder;;) {
      fsys::FileState st;
      if (!fs.Stat(at, st) && !fs.IsFolder(at))
        throw FileOperationError(FileOperation::CreateFolder, at,
                                 st.link ? FileProblem::LinkToNoFolder : FileProblem::NotAFolder);
      const auto cut = at.find_last_of(kSep);
      if (cut == Path::npos || cut == 0) break;
      at.resize(cut);
    }
  }
  if (ec) throw FileOperationError(FileOperation::CreateFolder, folder, ec);
}

namespace {

// Where entry i goes: its sub-folder and its name under the run folder.
struct Placement {
  Path ownFolder;  // run folder + the file's sub-folder, made for every file
  Path folder;     // where it goes: ownFolder, or its twin in the Copy tree
  Path name;
};

// Whether each file is the first of its name in the list: the first goes to
// its own folder, later ones to the Copy tree.
std::vector<bool> FirstOfName(const std::vector<Path>& files) {
  std::vector<bool> first(files.size());
  std::unordered_set<PathView> seen;
  seen.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) first[i] = seen.insert(pathtext::LastPiece(files[i], kSep)).second;
  return first;
}

Placement Place(const Path& runFolder, const Path& source, std::size_t index, bool firstOfName,
                const CollectOptions& options) {
  const PathView name = pathtext::LastPiece(source, kSep);
  Placement p;
  p.ownFolder = runFolder + FileHandler::GetCorrectDir(source, options);
  if (firstOfName) {
    p.folder = p.ownFolder;
    p.name.assign(name);
  } else {
    p.folder = runFolder + BC_PATH("Copy") + kSep + FileHandler::GetCorrectDir(source, options);
    p.name = BC_PATH("Copy") + pathtext::Number(index) + Path(name);
  }
  return p;
}

// Where attempt n (1 = the plain name) puts the file.
Path Candidate(const Placement& p, unsigned n) { return p.folder + (n == 1 ? p.name : Numbered(p.name, n)); }

// The Copy-tree twin of a file's own folder, where an earlier run may have
// put it as a repeat.
Path CopyTwin(const Path& runFolder, const Placement& p) {
  return runFolder + BC_PATH("Copy") + kSep + p.ownFolder.substr(runFolder.size());
}

FileOutcome::Action PlacedAction(unsigned attempt, bool erase) {
  if (attempt > 1) return FileOutcome::Action::Renamed;
  return erase ? FileOutcome::Action::Moved : FileOutcome::Action::Copied;
}

// A candidate name of `source` that exists holds the file: a regular file
// with its content, or the source itself.
struct Holding {
  fsys::Sameness same;
  fsys::FileState source, existing;
};

// What stands at `existing` when it holds `source`, else nothing: another
// file, a link, a FIFO or a folder (never the copy), or nothing any more
// (moved away meanwhile: the input lying inside the output). The real run
// and the plan both decide by this, so that a plan shows what a run does.
std::optional<Holding> Holds(fsys::FileSystem& fs, const Path& existing, const Path& source) {
  Holding h{};
  std::error_code ec = fs.Stat(existing, h.existing);
  if (!ec && !h.existing.regular) return std::nullopt;
  if (!ec) ec = fs.Stat(source, h.source);
  if (!ec) ec = fs.Compare(existing, source, h.same);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    throw FileOperationError(FileOperation::Compare, existing, ec);
  }
  if (h.same == fsys::Sameness::Different) return std::nullopt;
  return h;
}

}  // namespace

void FileHandler::Plan(const std::function<void(const Path&, const Path&)>& each) const {
  const Path runFolder = RunFolder();
  const std::vector<bool> first = FirstOfName(FileList);
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const Placement p = Place(runFolder, FileList[i], i, first[i], options_);
    each(FileList[i], Candidate(p, 1));
  }
}

void FileHandler::PlanRun(bool Erase, const BackgroundWorker* bw) const {
  auto& fs = fsys::Current();
  const Path runFolder = RunFolder();
  const std::vector<bool> first = FirstOfName(FileList);
  EarlierCopies earlier(fs);
  // A move renames where the source and the output share a file system; the
  // output's nearest existing folder tells which one it will be on.
  std::optional<std::uint64_t> outDevice;
  if (Erase) {
    for (Path at = runFolder;;) {
      fsys::FileState st;
      if (!fs.Stat(at, st)) {
        outDevice = st.device;
        break;
      }
      while (!at.empty() && at.back() == kSep) at.pop_back();
      const auto cut = at.find_last_of(kSep);
      if (cut == Path::npos) {
        if (!fs.Stat(BC_PATH("."), st)) outDevice = st.device;
        break;
      }
      at.resize(cut + 1);
    }
  }
  // Names this plan gave, and the source each went to: a run would find
  // that source's file there.
  std::unordered_map<Path, std::size_t> given;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    if (bw && bw->CancellationPending()) return;
    const Path& source = FileList[i];
    const Placement target = Place(runFolder, source, i, first[i], options_);
    FileOutcome o;
    o.index = i;
    fsys::FileState state;
    if (auto ec = fs.Stat(source, state)) throw FileOperationError(FileOperation::Copy, source, ec);
    o.size = state.size;
    const bool renames = Erase && outDevice && *outDevice == state.device;
    std::optional<EarlierCopies::Match> match;
    if (!renames)
      match = earlier.Find(target.ownFolder, CopyTwin(runFolder, target), pathtext::LastPiece(source, kSep), source,
                           state);
    if (match) {
      o.action = FileOutcome::Action::Identical;
      o.destination = match->path;
    } else {
      for (unsigned n = 1;; ++n) {
        Path candidate = Candidate(target, n);
        const auto taken = given.find(candidate);
        fsys::FileState st;
        const bool exists = taken != given.end() || !fs.Stat(candidate, st);
        if (!exists) {
          o.action = PlacedAction(n, Erase);
        } else if (Holds(fs, taken != given.end() ? FileList[taken->second] : candidate, source)) {
          o.action = FileOutcome::Action::Identical;
        } else {
          continue;
        }
        o.destination = std::move(candidate);
        break;
      }
    }
    if (o.action != FileOutcome::Action::Identical) given.emplace(o.destination, i);
    if (outcome_) outcome_(o);
  }
}

namespace {

bool CrossDevice(std::error_code ec) {
  return ec == std::errc::cross_device_link || ec == std::errc::not_supported;
}

// What was done for one file ahead of its turn, on any thread: where it goes,
// its folders, the rename of a move, or else a copy that has no name yet.
struct Ahead {
  Placement target;
  std::optional<std::error_code> renamed;  // once a move's rename was tried
  std::error_code copyError;               // a copy was tried: this or `copy` is set
  std::unique_ptr<fsys::UnnamedCopy> copy;
  fsys::FileState source;  // the source as the copy read it
  std::exception_ptr failure;  // placing it or making its folders failed
};

// The write side of one copy run: places files without ever replacing one,
// and holds back the deletes and reports that must wait for a flush.
//
// Helper threads work on the next files while the job thread finishes one:
// a move's rename, or a copy into a file with no name. Everything that can
// clash or be seen (publishing a copy, flushing, deleting, reporting) stays
// on the job thread, in list order.
class CopyRun {
 public:
  CopyRun(Path runFolder, bool erase, BackgroundWorker& bw, const std::vector<Path>& files,
          std::function<void(const Path&)> makeFolder, const CollectOptions& options, const OutcomeHook& outcome,
          bool outcomeSizes)
      : runFolder_(std::move(runFolder)),
        erase_(erase),
        bw_(bw),
        files_(files),
        options_(options),
        outcome_(outcome),
        outcomeSizes_(outcomeSizes),
        fs_(fsys::Current()),
        earlier_(fs_),
        makeFolder_(std::move(makeFolder)),
        first_(FirstOfName(files)),
        helpers_(Helpers(fs_)),
        slots_(std::size_t{4} * (helpers_ + 1)),
        ahead_(files.size(), slots_.size(), helpers_, [this](std::size_t i) { Prepare(i); }) {}

  // Handles every file in order until the end, a stop request or a failure.
  void Run() {
    std::size_t i = 0;
    try {
      for (; i < files_.size(); ++i) {
        if (bw_.CancellationPending()) break;
        ahead_.Take(i);
        Ahead& a = Slot(i);
        Finish(i, a);
        a = Ahead{};
        ahead_.Release(i);
        if (BatchFull()) FlushBatch();
      }
    } catch (...) {
      // Files handled before the failure are finished; the first error wins.
      try {
        Settle(i + 1, AheadMoves::Unreported);
        FlushBatch();
      } catch (...) {
      }
      throw;
    }
    Settle(i, AheadMoves::Report);
    FlushBatch();
  }

 private:
  static unsigned Helpers(const fsys::FileSystem& fs) {
    if (!fs.Concurrent()) return 0;
    // The job thread works ahead too while it would wait, so one helper per
    // further core; one at least, as waiting for a slow card or disk overlaps
    // even on one core; more than three only queue on one disk.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
  }

  Ahead& Slot(std::size_t index) { return slots_[index % slots_.size()]; }

  // Runs ahead of the file's turn; records failures for the turn to raise.
  void Prepare(std::size_t index) noexcept {
    Ahead& a = Slot(index);
    try {
      const Path& source = files_[index];
      a.target = Place(runFolder_, source, index, first_[index], options_);
      MakeFolder(a.target.ownFolder);
      if (a.target.folder != a.target.ownFolder) MakeFolder(a.target.folder);
      if (erase_) {
        // A move within one file system is a rename: nothing copied or flushed.
        a.renamed = fs_.RenameNoReplace(source, Candidate(a.target, 1));
        if (!CrossDevice(*a.renamed)) return;
      }
      a.copyError = fs_.CopyUnnamed(source, a.target.folder, a.copy, a.source);
    } catch (...) {
      a.failure = std::current_exception();
    }
  }

  void MakeFolder(const Path& folder) {
    std::lock_guard lock(foldersMutex_);
    if (madeFolders_.find(folder) != madeFolders_.end()) return;
    makeFolder_(folder);
    madeFolders_.insert(folder);
  }

  // Puts entry `index` at its place, going on from what was done ahead. A
  // failure with work held ahead may come from that work (a disk filled by
  // copies not yet published, by helpers still copying): the helpers are
  // stopped, what they hold is dropped, and the file is tried again alone,
  // so that working ahead never fails a run sooner than one file at a time.
  void Finish(std::size_t index, Ahead& a) {
    if (helpers_ == 0) return PlaceAtTurn(index, a);
    try {
      return PlaceAtTurn(index, a);
    } catch (...) {
    }
    const std::size_t end = ahead_.Pause();
    for (std::size_t j = index + 1; j < end; ++j) {
      Ahead& b = Slot(j);
      b.copy.reset();
      b.copyError.clear();
    }
    a = Ahead{};
    Prepare(index);
    PlaceAtTurn(index, a);  // a failure now is the file's own; Run stops the helpers
    ahead_.Resume();
  }

  // Places entry `index` (or a free numbered name beside it).
  void PlaceAtTurn(std::size_t index, Ahead& a) {
    if (a.failure) std::rethrow_exception(a.failure);
    const Path& source = files_[index];
    if (a.renamed) {
      for (unsigned n = 1;; ++n) {
        const Path candidate = Candidate(a.target, n);
        const std::error_code ec = n == 1 ? *a.renamed : fs_.RenameNoReplace(source, candidate);
        if (!ec) return Renamed(index, n, candidate);
        if (CrossDevice(ec)) break;
        // A name too long is the destination's: the source has its name.
        if (ec == std::errc::filename_too_long) throw FileOperationError(FileOperation::Rename, candidate, ec);
        if (ec != std::errc::file_exists) throw FileOperationError(FileOperation::Rename, source, ec);
        if (AlreadyThere(index, candidate)) return;
      }
    }
    CopyThenPublish(index, a);
  }

  // No more files. Work ahead is dropped unpublished, except the renames of
  // a move: those files are done, and after a stop request they get their
  // reports too; after a failure the reports end before the failed file.
  enum class AheadMoves { Report, Unreported };
  void Settle(std::size_t from, AheadMoves moves) {
    const std::size_t end = ahead_.Stop();
    for (std::size_t j = from; j < end; ++j) {
      Ahead& a = Slot(j);
      if (moves == AheadMoves::Report && a.renamed && !*a.renamed) Renamed(j, 1, Candidate(a.target, 1));
      a = Ahead{};
    }
  }

  // Flushes what was written and lets the waiting deletes and reports go.
  void FlushBatch() {
    if (!unflushed_.empty()) {
      if (auto ec = fs_.Flush(runFolder_, unflushed_)) throw FileOperationError(FileOperation::Flush, runFolder_, ec);
      unflushed_.clear();
    }
    while (!waiting_.empty()) {
      Waiting& w = waiting_.front();
      if (w.deleteSource) DeleteVerified(w);
      const std::size_t index = w.index;
      const FileOutcome::Action action = w.action;
      const std::uint64_t size = w.source.size;
      const std::uint64_t written = w.published ? size : 0;
      Path destination = std::move(w.destination);
      waiting_.pop_front();
      Report(index, action, std::move(destination), size, written);
    }
    batchBytes_ = 0;
  }

  bool BatchFull() const {
    if (unflushed_.empty() && waiting_.empty()) return false;
    // With nothing waiting for it, the flush can wait for the end of the run
    // (one flush instead of one per batch); the bound only caps the list.
    if (waiting_.empty()) return unflushed_.size() >= kCopyOnlyBatchFiles;
    return unflushed_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes ||
           std::chrono::steady_clock::now() - batchStart_ >= kBatchTime;
  }

  // A placed file whose delete or report waits for the flush.
  struct Waiting {
    std::size_t index;
    FileOutcome::Action action;
    bool deleteSource;
    Path destination;
    fsys::FileState source;  // what was copied or compared
    fsys::FileState placed;  // what stands at `destination`
    bool published;          // `destination` is this run's copy
  };

  static constexpr std::size_t kBatchFiles = 4096;
  static constexpr std::size_t kCopyOnlyBatchFiles = 65536;
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{512} << 20;
  static constexpr std::chrono::milliseconds kBatchTime{1000};

  // The candidate name exists. True when the file counts as placed there.
  bool AlreadyThere(std::size_t index, const Path& existing) {
    const auto h = Holds(fs_, existing, files_[index]);
    if (!h) return false;
    PlacedAs(index, existing, h->same, h->source, h->existing);
    return true;
  }

  // A move's rename put the file at attempt `n`.
  void Renamed(std::size_t index, unsigned n, const Path& destination) {
    fsys::FileState placed;
    if (outcome_ && outcomeSizes_) fs_.Stat(destination, placed);
    Done(index, PlacedAction(n, true), destination, false, placed);
  }

  // `existing` holds the file's content: it counts as placed there.
  void PlacedAs(std::size_t index, const Path& existing, fsys::Sameness same, const fsys::FileState& source,
                const fsys::FileState& placed) {
    // The source itself already stands where it belongs.
    if (same == fsys::Sameness::SameFile) return Done(index, FileOutcome::Action::Identical, existing, false, source);
    // Identical content already there, maybe not yet on disk.
    Wrote(existing, 0);
    Done(index, FileOutcome::Action::Identical, existing, erase_, source, placed, false);
  }

  // An interrupted run of today may have published this file and been
  // stopped before deleting its source.
  bool PlacedEarlier(std::size_t index, const Ahead& a) {
    const Path& source = files_[index];
    const Placement& target = a.target;
    fsys::FileState state = a.source;
    if (!a.copy && fs_.Stat(source, state)) return false;
    const auto match =
        earlier_.Find(target.ownFolder, CopyTwin(runFolder_, target), pathtext::LastPiece(source, kSep), source, state);
    if (!match) return false;
    PlacedAs(index, match->path, match->same, state, match->state);
    return true;
  }

  void CopyThenPublish(std::size_t index, Ahead& a) {
    const Path& source = files_[index];
    const Placement& target = a.target;
    // A copy made ahead is dropped unpublished if an earlier one counts.
    if (PlacedEarlier(index, a)) return;
    if (!a.copy && !a.copyError) a.copyError = fs_.CopyUnnamed(source, target.folder, a.copy, a.source);
    if (a.copyError) {
      const auto op = a.copyError == FileProblem::SourceChanged ? FileOperation::Verify : FileOperation::Copy;
      throw FileOperationError(op, source, a.copyError);
    }
    for (unsigned n = 1;; ++n) {
      const Path candidate = Candidate(target, n);
      bool linked = false;
      const auto ec = a.copy->Publish(candidate, linked);
      if (!ec) {
        Wrote(candidate, a.source.size);
        return Done(index, PlacedAction(n, erase_), candidate, erase_, a.source, a.copy->State(), true);
      }
      if (ec != std::errc::file_exists)
        throw FileOperationError(linked ? FileOperation::Link : FileOperation::Rename, candidate, ec);
      if (AlreadyThere(index, candidate)) return;
    }
  }

  void Wrote(const Path& destination, std::uint64_t bytes) {
    if (unflushed_.empty() && waiting_.empty()) batchStart_ = std::chrono::steady_clock::now();
    unflushed_.push_back(destination);
    batchBytes_ += bytes;
  }

  // The file is placed; its report follows its delete, which follows the
  // flush, and reports keep their order.
  // `source` gives the size told to the outcome hook.
  void Done(std::size_t index, FileOutcome::Action action, const Path& destination, bool deleteSource,
            const fsys::FileState& source, const fsys::FileState& placed = {}, bool published = false) {
    if (!deleteSource && waiting_.empty())
      return Report(index, action, outcome_ ? destination : Path(), source.size, published ? source.size : 0);
    if (unflushed_.empty() && waiting_.empty()) batchStart_ = std::chrono::steady_clock::now();
    waiting_.push_back(Waiting{index, action, deleteSource, destination, source, placed, published});
  }

  // Deletes a source only while its copy is still the file placed, whole,
  // and the source still the file that was copied, unchanged since: a source
  // edited or grown meanwhile keeps its new content, and this run's stale
  // copy is taken away so that no name holds it.
  void DeleteVerified(const Waiting& w) {
    const Path& source = files_[w.index];
    fsys::FileState copy, now;
    if (auto ec = fs_.Stat(w.destination, copy)) throw FileOperationError(FileOperation::Verify, w.destination, ec);
    if (!copy.regular || !copy.SameFile(w.placed) || copy.size != w.source.size)
      throw FileOperationError(FileOperation::Verify, w.destination, FileProblem::CopyMismatch);
    if (auto ec = fs_.Stat(source, now)) throw FileOperationError(FileOperation::Verify, source, ec);
    if (!now.Unchanged(w.source)) {
      if (w.published) fs_.Remove(w.destination);
      throw FileOperationError(FileOperation::Verify, source, FileProblem::SourceChanged);
    }
    if (auto ec = fs_.Remove(source)) throw FileOperationError(FileOperation::Delete, source, ec);
  }

  void Report(std::size_t index, FileOutcome::Action action, Path destination, std::uint64_t size,
              std::uint64_t written) {
    if (outcome_) outcome_(FileOutcome{index, action, std::move(destination), size, written});
    // Built in place: one allocation per report, which a move makes per file.
    const std::string path = pathtext::ToUtf8(files_[index]);
    std::string text;
    text.reserve(path.size() + 9);
    text += "coping '";  // spelt so on purpose: users and scripts rely on that spelling
    text += path;
    text += '\'';
    bw_.ReportProgress(FileHandler::Percentage(index, files_.size()), std::move(text));
  }

  const Path runFolder_;
  const bool erase_;
  BackgroundWorker& bw_;
  const std::vector<Path>& files_;
  const CollectOptions& options_;
  const OutcomeHook& outcome_;
  const bool outcomeSizes_;
  fsys::FileSystem& fs_;
  std::vector<Path> unflushed_;
  std::deque<Waiting> waiting_;
  EarlierCopies earlier_;
  std::uint64_t batchBytes_ = 0;
  std::chrono::steady_clock::time_point batchStart_{};
  const std::function<void(const Path&)> makeFolder_;
  std::mutex foldersMutex_;
  std::unordered_set<Path> madeFolders_;
  const std::vector<bool> first_;
  const unsigned helpers_;
  // Few files ahead: a stop or failure waits for, or drops, no more than these.
  std::vector<Ahead> slots_;
  Lookahead ahead_;  // last: its helpers use all of the above
};

}  // namespace

void FileHandler::CopyFiles(bool Erase, BackgroundWorker& bw) {
  CopyRun run(RunFolder(), Erase, bw, FileList, [this](const Path& folder) { CreateDirectory(folder); }, options_,
              outcome_, outcomeSizes_);
  run.Run();
}
