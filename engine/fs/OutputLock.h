#pragma once
// Runs and undos that write into one output folder take turns: each holds
// the folder's lock from its first look at what stands there to its end, so
// that an undo never removes a sorted file that a run has just counted as
// its file placed (and deleted the source of), nor two undos of one journal
// report each other's work as theirs.
#include <memory>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"

class OutputLock {
 public:
  // Takes the lock of the existing folder `output` without waiting. Throws
  // FileOperationError (lock, FileProblem::InUse) while another run or undo
  // holds it. Where the file system keeps no locks (some network shares),
  // goes on without: refusing every run there would help nobody.
  explicit OutputLock(const Path& output);

 private:
  std::unique_ptr<fsys::FolderLock> lock_;
};
