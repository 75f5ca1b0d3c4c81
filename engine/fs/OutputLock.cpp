/*
 * Locks the output folder through the current file system and turns InUse into an exception.
 */
#include "engine/fs/OutputLock.h"

#include "engine/fs/FileOperationError.h"

OutputLock::OutputLock(const Path& output) {
  const auto ec = fsys::Current().LockFolder(output, lock_);
  if (ec == FileProblem::InUse) throw FileOperationError(FileOperation::Lock, output, ec);
}
