#include "engine/undo/Undo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <vector>

#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"
#include "engine/run/Lookahead.h"
#include "engine/undo/Look.h"
#include "engine/undo/PathSet.h"
#include "engine/undo/SetAside.h"
#include "engine/undo/UndoFolders.h"

namespace {

using pathtext::kSep;
using undo::AsPlaced;
using undo::CopyAhead;
using undo::Exists;
using undo::Look;
using undo::LookAt;
using undo::Removal;
using undo::Same;
using Result = UndoStep::Result;
using Why = UndoStep::Why;

// Copies back are flushed together, as a run flushes its copies: one flush
// per file system for a batch this large, then each sorted file goes.
constexpr std::size_t kBatchFiles = 4096;
constexpr std::uint64_t kBatchBytes = std::uint64_t{512} << 20;
constexpr std::chrono::milliseconds kBatchTime{1000};

class Undoer {
 public:
  Undoer(bool copyRun, bool dryRun, const std::function<bool(const UndoStep&)>& step)
      : fs_(fsys::Current()), copyRun_(copyRun), dryRun_(dryRun), step_(step) {}

  // Undoes one record now, or holds it for the batch's flush, from what
  // `look` found at its paths; the record is kept until its step is told.
  // False once `step` asked to stop.
  bool File(JournalRecord&& record, Look& look) {
    // A deque's elements stay put as it grows and shrinks at its ends.
    Entry& e = queue_.emplace_back();
    e.record = std::move(record);
    const JournalRecord& r = e.record;
    e.step.record = &r;
    try {
      // A dry run looks at a sorted file set aside as if at its name.
      JournalRecord aside;
      const JournalRecord& seen = undo::RecoverSetAside(fs_, r, dryRun_, look, aside) ? aside : r;
      if (r.action == FileOutcome::Action::Identical)
        Identical(seen, e, look);
      else if (copyRun_)
        Copied(seen, e.step, look);
      else
        Moved(seen, e, look);
    } catch (const FileOperationError& x) {
      Fail(e.step, x.what());
    }
    if (e.waits) {
      if (waiting_ == 0) batchStart_ = std::chrono::steady_clock::now();
      ++waiting_;
      batchBytes_ += r.size;
    }
    // The steps held back behind a wait count too: what is kept stays
    // bounded however many records are quick to decide.
    if (waiting_ > 0 && (queue_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes ||
                         std::chrono::steady_clock::now() - batchStart_ >= kBatchTime))
      FinishBatch();
    return Tell();
  }

  // Dry run: the sorted files this undo takes away.
  const undo::PathSet& TakenAway() const { return gone_; }

  // Whether a rename back crossed file systems: helpers then copy ahead.
  bool AcrossSeen() const { return acrossSeen_.load(std::memory_order_relaxed); }

  // Finishes what waits for a flush and tells every step not yet told.
  bool Finish() {
    FinishBatch();
    return Tell();
  }

 private:
  struct Entry {
    JournalRecord record;
    UndoStep step;
    bool waits = false;      // its source stands; its sorted file goes after the flush
    fsys::FileState placed;  // the sorted file, as found
    fsys::FileState back;    // what stands at the source
    fsys::Abilities placedAt, backAt;  // of their file systems
  };

  static void Set(UndoStep& s, Result result, Why why = Why::None) {
    s.result = result;
    s.why = why;
  }

  static void Fail(UndoStep& s, const std::string& error) {
    Set(s, Result::Left, Why::Failed);
    s.error = error;
  }

  // Moved by rename or by copy, maybe under a numbered name.
  void Moved(const JournalRecord& r, Entry& e, Look& look) {
    UndoStep& s = e.step;
    const fsys::FileState& d = look.destination;
    const fsys::FileState& src = look.source;
    const bool there = Exists(r.destination, look.destinationError);
    const bool sourceThere = Exists(r.source, look.sourceError);
    if (!there) return Set(s, sourceThere ? Result::NothingToDo : Result::Left, sourceThere ? Why::None : Why::DestinationGone);
    // One file reached by both paths (a link or a mount put in the source
    // folder's place): nothing to put back, and never one to remove.
    if (sourceThere && d.SameFile(src)) return Set(s, Result::NothingToDo);
    const fsys::Abilities& at = At(r.destination, d.device);
    if (!AsPlaced(d, r, at)) {
      // Another file at the name while the source stands: the record was
      // an attempt that found the name taken (told by the inode where the
      // file system keeps one).
      if (sourceThere && (d.inode != r.fileId || !at.keepsIdentity)) return Set(s, Result::NothingToDo);
      return Set(s, Result::Left, Why::DestinationChanged);
    }
    if (sourceThere) {
      // A run stopped between placing the file and deleting its source, or
      // an undo between copying it back and deleting the sorted one: that
      // copy may not be on disk yet, and must be before the sorted one goes.
      if (Same(fs_, r.source, r.destination) != fsys::Sameness::SameContent) return Set(s, Result::Left, Why::SourceTaken);
      Set(s, Result::SortedRemoved);
      if (!dryRun_) Wait(e, d, src, r);
      return Gone(r);
    }
    Restore(r, e, look, true);
  }

  // Copied by a copy run: its copy goes only while the source stands as it
  // was and the copy still holds the source's content, byte for byte: an
  // edit that kept the size and the time is an edit.
  void Copied(const JournalRecord& r, UndoStep& s, const Look& look) {
    const fsys::FileState& d = look.destination;
    const fsys::FileState& src = look.source;
    if (!Exists(r.destination, look.destinationError)) return Set(s, Result::NothingToDo);
    const fsys::Abilities& at = At(r.destination, d.device);
    if (!AsPlaced(d, r, at)) return Set(s, Result::Left, Why::DestinationChanged);
    if (!Exists(r.source, look.sourceError) || !AsPlaced(src, r, At(r.source, src.device)))
      return Set(s, Result::Left, Why::SourceChanged);
    if (d.SameFile(src)) return Set(s, Result::NothingToDo);
    if (dryRun_) {
      if (Same(fs_, r.destination, r.source) != fsys::Sameness::SameContent)
        return Set(s, Result::Left, Why::DestinationChanged);
    } else {
      switch (undo::RemoveAsChecked(fs_, r, d, at)) {
        case Removal::Removed: break;
        case Removal::Gone: return Set(s, Result::NothingToDo);
        case Removal::Changed:
        case Removal::Differs: return Set(s, Result::Left, Why::DestinationChanged);
      }
    }
    Set(s, Result::CopyRemoved);
    Gone(r);
  }

  // The file's content stood there before: never removed. A move run
  // deleted the source, which gets a copy back.
  void Identical(const JournalRecord& r, Entry& e, Look& look) {
    UndoStep& s = e.step;
    const fsys::FileState& d = look.destination;
    // Left where it stood by a run into its own INPUT: nothing was done to it.
    if (copyRun_ || r.source == r.destination || Exists(r.source, look.sourceError)) return Set(s, Result::NothingToDo);
    if (!Exists(r.destination, look.destinationError)) return Set(s, Result::Left, Why::DestinationGone);
    // Where the file system keeps no inodes, the size alone tells: the
    // file stays in OUTPUT whatever this undo copies back.
    if (!d.regular || d.size != r.size || (d.inode != r.fileId && At(r.destination, d.device).keepsIdentity))
      return Set(s, Result::Left, Why::DestinationChanged);
    Restore(r, e, look, false);
  }

  // A sorted file that goes for `r` leaves its folder: for a dry run's
  // forecast of the folders that end up empty.
  void Gone(const JournalRecord& r) {
    if (dryRun_) gone_.Insert(r.destination);
  }

  void Wait(Entry& e, const fsys::FileState& placed, const fsys::FileState& back, const JournalRecord& r) {
    e.waits = true;
    e.placed = placed;
    e.back = back;
    e.placedAt = At(r.destination, placed.device);
    e.backAt = At(r.source, back.device);
  }

  // What the file system holding `path` (on `device`) can do, asked once
  // per file system; a dry run writes nothing to learn it. Main thread only.
  const fsys::Abilities& At(const Path& path, std::uint64_t device) {
    auto found = abilities_.find(device);
    if (found == abilities_.end()) found = abilities_.emplace(device, fs_.AbilitiesOf(pathtext::Parent(path), !dryRun_)).first;
    return found->second;
  }

  // Puts the file at `r.destination` back at `r.source`, by a rename where
  // it can (with `move`), else by a copy; a move's sorted file then goes
  // once the batch's copies back are on disk.
  void Restore(const JournalRecord& r, Entry& e, Look& look, bool move) {
    UndoStep& s = e.step;
    const fsys::FileState& d = look.destination;
    Set(s, Result::Restored);
    if (move) Gone(r);
    if (dryRun_) return;
    // A copy made ahead of the file as it was looked at, and still is.
    std::unique_ptr<fsys::UnnamedCopy> copy = std::move(look.copy);
    if (copy && !look.copied.Unchanged(d)) copy.reset();
    // Files of one folder come back together: its check once for them all.
    const Path folder = pathtext::Parent(r.source);
    if (folder != madeFolder_) {
      MakeFolders(folder);
      madeFolder_ = folder;
    }
    if (move && !copy) {
      const auto ec = fs_.RenameNoReplace(r.destination, r.source);
      if (!ec) return;
      if (ec == std::errc::file_exists) return Set(s, Result::Left, Why::SourceTaken);
      if (!fsys::CrossDevice(ec)) throw MoveFailure(fs_, FileOperation::Rename, r.destination, r.source, ec);
      acrossSeen_.store(true, std::memory_order_relaxed);
    }
    if (!copy) {
      fsys::FileState read;
      if (auto ec = fs_.CopyUnnamed(r.destination, folder, copy, read))
        throw FileOperationError(FileOperation::Copy, r.destination, ec);
    }
    // A file found anywhere below OUTPUT (--skip-duplicates) may bear
    // another time than the source had, and a sorted file keeps it only at
    // its file system's grain: the copy gets the source's own before it
    // takes the source's name, so that an undo killed at any moment never
    // leaves the photo back with another time.
    if (copy->State().modified != r.modified)
      if (auto ec = copy->SetModified(r.modified)) throw FileOperationError(FileOperation::Restore, r.source, ec);
    bool linked = false;
    if (auto ec = copy->Publish(r.source, linked)) {
      if (ec == std::errc::file_exists) return Set(s, Result::Left, Why::SourceTaken);
      throw FileOperationError(linked ? FileOperation::Link : FileOperation::Rename, r.source, ec,
                               FileOperationError::Side::To);
    }
    if (move) Wait(e, d, copy->State(), r);
  }

  // Flushes the copies back of the batch, one flush per file system, then
  // removes each sorted file whose source now holds its content, looked at
  // again right before: another program may have changed either meanwhile.
  // Many at once where the file system takes calls from several threads.
  void FinishBatch() {
    if (waiting_ == 0) return;
    std::map<std::uint64_t, std::vector<Path>> byDevice;
    for (const Entry& e : queue_)
      if (e.waits) byDevice[e.back.device].push_back(e.step.record->source);
    std::map<std::uint64_t, std::string> flushFailed;
    for (const auto& [device, files] : byDevice) {
      const Path folder = pathtext::Parent(files.front());
      if (auto ec = fs_.Flush(folder, files))
        flushFailed[device] = FileOperationError(FileOperation::Flush, folder, ec).what();
    }
    std::vector<Entry*> removals;
    for (Entry& e : queue_) {
      if (!e.waits) continue;
      e.waits = false;
      const auto failed = flushFailed.find(e.back.device);
      if (failed != flushFailed.end())
        Fail(e.step, failed->second);
      else
        removals.push_back(&e);
    }
    // Each removal stands alone (its own paths, checked afresh, nothing
    // replaced), so the helpers take them side by side.
    Lookahead ahead(removals.size(), removals.size(), fs_.Concurrent() ? HelpersForOneDisk() : 0, [&](std::size_t i) {
      try {
        RemoveSorted(*removals[i]);
      } catch (const FileOperationError& x) {
        Fail(removals[i]->step, x.what());
      }
    });
    for (std::size_t i = 0; i < removals.size(); ++i) {
      ahead.Take(i);
      ahead.Release(i);
    }
    ahead.Stop();
    waiting_ = 0;
    batchBytes_ = 0;
  }

  void RemoveSorted(Entry& e) {
    const JournalRecord& r = *e.step.record;
    fsys::FileState src;
    if (!Exists(fs_, r.source, src) || !fsys::SameFileOn(e.backAt, src, e.back))
      return Set(e.step, Result::Left, Why::SourceTaken);
    if (src.SameFile(e.placed)) return Set(e.step, Result::NothingToDo);
    switch (undo::RemoveAsChecked(fs_, r, e.placed, e.placedAt)) {
      case Removal::Removed: return;
      case Removal::Gone:
      case Removal::Changed: return Set(e.step, Result::Left, Why::DestinationChanged);
      // The copy back no longer holds what was copied.
      case Removal::Differs: throw FileOperationError(FileOperation::Verify, r.source, FileProblem::CopyMismatch);
    }
  }

  // Tells the steps that are done, in order; a step waiting for the flush
  // holds back those after it.
  bool Tell() {
    while (!queue_.empty() && !queue_.front().waits) {
      if (!step_(queue_.front().step)) stop_ = true;
      queue_.pop_front();
    }
    return !stop_;
  }

  // The source's folders, parents first; the undo leaves them in place.
  void MakeFolders(const Path& folder) {
    Path failedAt;
    if (auto ec = fsys::MakeFolders(fs_, folder, nullptr, failedAt))
      throw FileOperationError(FileOperation::CreateFolder, failedAt, ec);
  }

  fsys::FileSystem& fs_;
  Path madeFolder_;  // the last source folder made or found
  const bool copyRun_;
  const bool dryRun_;
  const std::function<bool(const UndoStep&)>& step_;
  std::deque<Entry> queue_;  // steps not yet told, in order
  std::size_t waiting_ = 0;  // of them, those waiting for the flush
  std::uint64_t batchBytes_ = 0;
  std::chrono::steady_clock::time_point batchStart_{};
  bool stop_ = false;
  std::atomic<bool> acrossSeen_{false};
  undo::PathSet gone_;  // dry run: sorted files the undo takes away
  std::map<std::uint64_t, fsys::Abilities> abilities_;  // by device
};

}  // namespace

UndoTotals Undo(UndoRecords& records, bool copyRun, bool dryRun, const std::function<bool(const UndoStep&)>& step) {
  auto& fs = fsys::Current();
  Undoer undo(copyRun, dryRun, step);
  // The sources met so far: the newest record of a source is what the run
  // did with it. And the sorted files' paths this undo has written or
  // emptied: a record whose paths were, since helper threads looked at them
  // ahead, is looked at again at its turn. A source written is a source
  // met, and sources are met once.
  undo::PathSet seen, written;
  std::vector<JournalRecord> folders;  // few: one per folder the run made
  const unsigned helpers = fs.Concurrent() ? HelpersForOneDisk() : 0;
  std::vector<Look> looks(std::size_t{16} * (helpers + 1));
  const bool copyAhead = !dryRun && !copyRun;
  std::vector<JournalRecord> block;
  std::vector<JournalRecord*> files;
  std::exception_ptr failed;
  bool go = true;
  while (go) {
    try {
      records.Next(block);
    } catch (...) {
      failed = std::current_exception();
      break;
    }
    if (block.empty()) break;
    files.clear();
    for (JournalRecord& r : block) {
      if (r.kind == JournalRecord::Kind::Folder)
        folders.push_back(std::move(r));
      else if (seen.Insert(r.source))
        files.push_back(&r);
    }
    // Helper threads look at the block's records' paths ahead.
    Lookahead ahead(files.size(), looks.size(), helpers, [&](std::size_t i) {
      Look& look = looks[i % looks.size()];
      look = LookAt(fs, *files[i]);
      if (copyAhead) CopyAhead(fs, *files[i], undo.AcrossSeen(), look);
    });
    for (std::size_t i = 0; i < files.size() && go; ++i) {
      JournalRecord& r = *files[i];
      ahead.Take(i);
      Look& look = looks[i % looks.size()];
      if (!dryRun) {
        if (written.Contains(r.source) || written.Contains(r.destination) ||
            (r.destination != r.source && seen.Contains(r.destination)))
          look = LookAt(fs, r);
        written.Insert(r.destination);
      }
      // The record is the undo's from here: no helper looks at it again.
      go = undo.File(std::move(r), look);
      ahead.Release(i);
    }
    ahead.Stop();
  }
  // What was started is finished and told, stop or not.
  const bool told = undo.Finish();
  if (failed) std::rethrow_exception(failed);
  if (!told || !go) return {true, 0};
  std::vector<const JournalRecord*> made;
  made.reserve(folders.size());
  for (const JournalRecord& f : folders) made.push_back(&f);
  // Newest first is children first; deepest first still, should helper
  // threads have told two branches' folders interleaved.
  std::stable_sort(made.begin(), made.end(), [](const JournalRecord* a, const JournalRecord* b) {
    return std::count(a->source.begin(), a->source.end(), kSep) > std::count(b->source.begin(), b->source.end(), kSep);
  });
  return {false, undo::RemoveEmptyFolders(fs, made, dryRun, undo.TakenAway())};
}

UndoTotals Undo(const std::vector<JournalRecord>& records, bool copyRun, bool dryRun,
                const std::function<bool(const UndoStep&)>& step) {
  HeldRecords whole(records);
  return Undo(whole, copyRun, dryRun, step);
}
