#include "engine/undo/Look.h"

#include "engine/fs/FileOperationError.h"
#include "engine/undo/SetAside.h"

namespace undo {

Look LookAt(fsys::FileSystem& fs, const JournalRecord& r) {
  Look look;
  look.destinationError = fs.Stat(r.destination, look.destination);
  look.sourceError = fs.Stat(r.source, look.source);
  // An undo killed while it put the file back by a placeholder left only
  // that: the source's name is free for this one.
  if (!look.sourceError && fsys::IsPlaceholder(look.source))
    look.sourceError = std::make_error_code(std::errc::no_such_file_or_directory);
  return look;
}

// Copies ahead what goes back by a copy: a file identical to an earlier
// one after a move, or any moved file once a rename back was found to
// cross file systems. Only a guess, checked at the file's turn; a copy not
// used is discarded unnamed. Where the source's folder is not there yet,
// the file's turn makes it and copies.
void CopyAhead(fsys::FileSystem& fs, const JournalRecord& r, bool acrossSeen, Look& look) {
  if (r.action != FileOutcome::Action::Identical && !acrossSeen) return;
  if (look.destinationError || !look.destination.regular || look.sourceError != std::errc::no_such_file_or_directory)
    return;
  if (fs.CopyUnnamed(r.destination, pathtext::Parent(r.source), look.copy, look.copied)) look.copy.reset();
}

bool RecoverSetAside(fsys::FileSystem& fs, const JournalRecord& r, bool dryRun, Look& look, JournalRecord& aside) {
  if (!look.destinationError || !Absent(look.destinationError) || r.action == FileOutcome::Action::Identical)
    return false;
  const Path set = SetAsideName(r.destination);
  fsys::FileState state;
  if (!Exists(fs, set, state)) return false;
  if (dryRun) {
    aside = r;
    aside.destination = set;
    look.destination = state;
    look.destinationError = {};
    return true;
  }
  if (auto ec = fs.RenameNoReplace(set, r.destination)) throw FileOperationError(FileOperation::Rename, set, ec);
  look = LookAt(fs, r);
  return false;
}

}  // namespace undo
