#pragma once
// What a copy run tells a journal before each change it makes, so that the
// journal lists every file and folder the run placed, even when the run is
// killed at any moment: a record told is never one the run skipped, though a
// record may stand for a change that then did not happen (a name found
// taken, a run killed just after the record).
#include <span>

#include "engine/run/JournalRecords.h"


// Calls may come from the job thread and the helper threads at once. Each
// throws FileOperationError when the journal cannot be written: the change
// is then not made.
class PlacementJournal {
 public:
  virtual ~PlacementJournal() = default;
  // Before the run creates `folder`.
  virtual void FolderAhead(const Path& folder) = 0;
  // Before `file.destination` names the file (or, for Identical, before the
  // run counts the file placed there and maybe deletes its source).
  virtual void FileAhead(const PlacedFile& file) = 0;
  // FileAhead for several files at once, before any of them is named: one
  // write rather than one per file.
  virtual void FilesAhead(std::span<const PlacedFile> files) {
    for (const PlacedFile& f : files) FileAhead(f);
  }
  // Under --backup: before the run creates `folder` below a backup folder,
  // and before `file.destination` there names a copy of `file.source`. A
  // journal that keeps no backups (a test's) hears nothing.
  virtual void BackupFolderAhead(const Path& folder) { (void)folder; }
  virtual void BackupAhead(const PlacedFile& file) { (void)file; }
  // With each batch the run makes durable, before its sources are deleted:
  // everything told so far is durable.
  virtual void Sync() = 0;
};
