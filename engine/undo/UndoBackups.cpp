#include "engine/undo/UndoBackups.h"

#include <algorithm>
#include <map>

#include "engine/fs/FileSystem.h"
#include "engine/undo/PathSet.h"
#include "engine/undo/SetAside.h"
#include "engine/undo/UndoFolders.h"

namespace {

// What each backup disk keeps of a file, by device: learnt once.
class BackupDisks {
 public:
  BackupDisks(fsys::FileSystem& fs, bool dryRun) : fs_(fs), dryRun_(dryRun) {}
  const fsys::Abilities& At(const Path& path, std::uint64_t device) {
    auto found = abilities_.find(device);
    if (found == abilities_.end())
      found = abilities_.emplace(device, fs_.AbilitiesOf(pathtext::Parent(path), !dryRun_)).first;
    return found->second;
  }

 private:
  fsys::FileSystem& fs_;
  bool dryRun_;
  std::map<std::uint64_t, fsys::Abilities> abilities_;
};

UndoStep Look(fsys::FileSystem& fs, BackupDisks& disks, const JournalRecord& r, bool dryRun) {
  UndoStep s;
  s.record = &r;
  fsys::FileState there;
  if (auto ec = fs.Stat(r.destination, there)) {
    if (ec == std::errc::no_such_file_or_directory) return s;  // never made, or taken back already
    s.result = UndoStep::Result::Left;
    s.why = UndoStep::Why::Failed;
    s.error = ec.message();
    return s;
  }
  s.result = UndoStep::Result::Left;
  // Another file under its name: the copy was never published there, or
  // was replaced since. Either way not this run's to remove.
  // As the sorted files are told: by size and time, and by the inode where
  // the file system keeps one (sshfs gives a name a new one).
  const fsys::Abilities& at = disks.At(r.destination, there.device);
  if (!undo::AsPlaced(there, r, at) || (at.keepsIdentity && there.inode != r.fileId)) {
    s.why = UndoStep::Why::DestinationChanged;
    return s;
  }
  fsys::Sameness same = fsys::Sameness::Different;
  if (auto ec = fs.Compare(r.destination, r.source, same)) {
    // A dry run of a move has not put the source back yet.
    if (dryRun && ec == std::errc::no_such_file_or_directory) {
      s.result = UndoStep::Result::CopyRemoved;
      return s;
    }
    s.why = ec == std::errc::no_such_file_or_directory ? UndoStep::Why::SourceChanged : UndoStep::Why::Failed;
    s.error = ec.message();
    return s;
  }
  if (same == fsys::Sameness::Different) {
    // Its own time tells which of the two changed.
    s.why = fsys::SameTimeAt(0, r.modified, there.modified) ? UndoStep::Why::SourceChanged
                                                             : UndoStep::Why::DestinationChanged;
    return s;
  }
  s.result = UndoStep::Result::CopyRemoved;
  return s;
}

}  // namespace

void UndoBackups(UndoRecords& records, bool dryRun, const std::function<bool(const UndoStep&)>& step,
                 UndoTotals& totals) {
  fsys::FileSystem& fs = fsys::Current();
  BackupDisks disks(fs, dryRun);
  std::vector<JournalRecord> folders;  // few: one per folder made
  undo::PathSet seen, gone;
  std::vector<JournalRecord> block;
  for (records.Next(block); !block.empty(); records.Next(block)) {
    for (JournalRecord& r : block) {
      if (r.kind == JournalRecord::Kind::Folder) {
        folders.push_back(std::move(r));
        continue;
      }
      // A later record for the same name stood for the attempt that held.
      if (!seen.Insert(r.destination)) continue;
      UndoStep s = Look(fs, disks, r, dryRun);
      if (s.result == UndoStep::Result::CopyRemoved && !dryRun) {
        if (auto ec = fs.Remove(r.destination)) {
          s.result = UndoStep::Result::Left;
          s.why = UndoStep::Why::Failed;
          s.error = ec.message();
        }
      }
      if (s.result == UndoStep::Result::CopyRemoved) gone.Insert(r.destination);
      if (!step(s)) {
        totals.stopped = true;
        return;
      }
    }
  }
  std::vector<const JournalRecord*> made;
  made.reserve(folders.size());
  for (const JournalRecord& f : folders) made.push_back(&f);
  // Deepest first: a folder's path is longer than its parent's.
  std::stable_sort(made.begin(), made.end(),
                   [](const JournalRecord* a, const JournalRecord* b) { return a->source.size() > b->source.size(); });
  totals.foldersRemoved += undo::RemoveEmptyFolders(fs, made, dryRun, gone);
}

void UndoBackups(const std::vector<JournalRecord>& records, bool dryRun,
                 const std::function<bool(const UndoStep&)>& step, UndoTotals& totals) {
  HeldRecords held(records);
  UndoBackups(held, dryRun, step, totals);
}
