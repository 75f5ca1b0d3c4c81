#pragma once
// What an undo finds at a record's two paths, looked at ahead of the
// record's turn on a helper thread, and the copy back made ahead.
#include <memory>
#include <system_error>

#include "engine/fs/FileSystem.h"
#include "engine/run/JournalRecords.h"

namespace undo {

// What stood at a record's two paths when looked at, ahead of its turn on
// a helper thread: the undo then spends its own thread on the renames. A
// sorted file that will go back by a copy is copied ahead too, into a file
// with no name in its source's folder, published only at its turn.
struct Look {
  fsys::FileState destination, source;
  std::error_code destinationError, sourceError;
  std::unique_ptr<fsys::UnnamedCopy> copy;
  fsys::FileState copied;  // the sorted file as it was copied
};

// Looks at `r`'s paths; a placeholder at its source counts as nothing there.
Look LookAt(fsys::FileSystem& fs, const JournalRecord& r);

// Copies ahead what goes back by a copy: a file identical to an earlier
// one after a move, or any moved file once a rename back was found to
// cross file systems (`acrossSeen`).
void CopyAhead(fsys::FileSystem& fs, const JournalRecord& r, bool acrossSeen, Look& look);

// A sorted file that an undo stopped between setting it aside and its
// removal goes back to its name first, and `look` looks again, so that
// this undo decides afresh; a dry run only looks at it where it is aside:
// true then, with `aside` the record as it would read there. Throws
// FileOperationError.
bool RecoverSetAside(fsys::FileSystem& fs, const JournalRecord& r, bool dryRun, Look& look, JournalRecord& aside);

}  // namespace undo
