#pragma once
// How an undo removes a sorted file: only as the file it checked, never
// whatever holds the name at the moment of the delete. The file is set
// aside under a private name in its folder, checked there, then deleted or
// put back.
#include <cstdint>
#include <system_error>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"
#include "engine/run/JournalRecords.h"

// Where a sorted file waits between its check and its removal: a private
// name in its own folder, made from its name alone and short whatever that
// name's length, so that the removal takes the file checked, a save over
// the name meanwhile stays, and an undo stopped there finds it again.
Path SetAsideName(const Path& sorted);

namespace undo {

// The file found at a record's destination is the one the run placed, as
// it was: its time compared at the grain of the file system holding it,
// whose abilities are `at`.
bool AsPlaced(const fsys::FileState& found, const JournalRecord& r, const fsys::Abilities& at);

// Whether a stat of `path` that gave `ec` found it: "not there" told apart
// from a failure, which is thrown (FileOperationError) only once asked.
bool Absent(std::error_code ec);
bool Exists(const Path& path, const std::error_code& ec);
bool Exists(fsys::FileSystem& fs, const Path& path, fsys::FileState& state);

// Compares two files; throws FileOperationError where it cannot.
fsys::Sameness Same(fsys::FileSystem& fs, const Path& a, const Path& b);

enum class Removal {
  Removed,  // the sorted file, as found and holding its source's content, is gone
  Gone,     // nothing stood at its name any more
  Changed,  // another file, or the one found since written: back at its name
  Differs,  // the one found, unchanged, but not its source's content: back at its name
};

// Removes the sorted file `r.destination` only if it is `found`, as the run
// placed it, with `r.source`'s content: set aside, checked, then deleted;
// otherwise it goes back. A save over the name while it is aside lands
// beside it. `at`: the abilities of its file system, where a file set aside
// may not keep its inode. Throws FileOperationError.
Removal RemoveAsChecked(fsys::FileSystem& fs, const JournalRecord& r, const fsys::FileState& found,
                        const fsys::Abilities& at);

}  // namespace undo
