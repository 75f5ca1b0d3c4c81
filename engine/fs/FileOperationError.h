#pragma once
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/fs/PathText.h"

namespace fsys {
class FileSystem;
}

// Which file operation failed.
enum class FileOperation { List, CreateFolder, Copy, Verify, Flush, Rename, Link, Compare, Delete, Journal, ReadJournal, Restore, Lock, Plan, Hash };

// "list", "create folder", ... for messages.
const char* OperationName(FileOperation op);

// A failed file operation: what, on which path, and the platform's reason.
// The path is the one the operation worked on, or, for a rename or a link,
// the name it was to give (`to`): "rename to '/out/a.jpg': ...".
class FileOperationError : public std::runtime_error {
 public:
  enum class Side { On, To };
  FileOperationError(FileOperation op, Path path, std::error_code reason, Side side = Side::On);

  FileOperation Operation() const noexcept { return op_; }
  const Path& FilePath() const noexcept { return path_; }
  std::error_code Reason() const noexcept { return reason_; }
  Side PathSide() const noexcept { return side_; }
  // "rename", or "rename to" where the path is the name it was to give.
  std::string OperationText() const;

 private:
  FileOperation op_;
  Path path_;
  std::error_code reason_;
  Side side_;
};

// The failure of a rename or link of `from` to `to`, naming the path it is
// about: the platform says only that a path is missing, or too long, never
// which. Missing: `from` where it is gone, else `to`, whose folder went.
// Too long: `to` (the source has its name). Any other reason: `from`.
FileOperationError MoveFailure(fsys::FileSystem& fs, FileOperation op, const Path& from, const Path& to,
                               std::error_code reason);
