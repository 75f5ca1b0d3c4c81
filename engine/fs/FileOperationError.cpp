#include "engine/fs/FileOperationError.h"

#include "engine/fs/FileSystem.h"

const char* OperationName(FileOperation op) {
  switch (op) {
    case FileOperation::List: return "list";
    case FileOperation::CreateFolder: return "create folder";
    case FileOperation::Copy: return "copy";
    case FileOperation::Verify: return "verify";
    case FileOperation::Flush: return "flush";
    case FileOperation::Rename: return "rename";
    case FileOperation::Link: return "link";
    case FileOperation::Compare: return "compare";
    case FileOperation::Delete: return "delete";
    case FileOperation::Journal: return "write journal";
    case FileOperation::ReadJournal: return "read journal";
    case FileOperation::Restore: return "restore";
    case FileOperation::Lock: return "lock";
    case FileOperation::Plan: return "plan";
    case FileOperation::Hash: return "hash";
  }
  return "?";
}

namespace {

std::string Text(FileOperation op, FileOperationError::Side side) {
  return std::string(OperationName(op)) + (side == FileOperationError::Side::To ? " to" : "");
}

}  // namespace

FileOperationError::FileOperationError(FileOperation op, Path path, std::error_code reason, Side side)
    : std::runtime_error(Text(op, side) + " '" + pathtext::ToUtf8(path) + "': " + reason.message()),
      op_(op),
      path_(std::move(path)),
      reason_(reason),
      side_(side) {}

std::string FileOperationError::OperationText() const { return Text(op_, side_); }

FileOperationError MoveFailure(fsys::FileSystem& fs, FileOperation op, const Path& from, const Path& to,
                               std::error_code reason) {
  using Side = FileOperationError::Side;
  if (reason == std::errc::filename_too_long) return FileOperationError(op, to, reason, Side::To);
  if (reason == std::errc::no_such_file_or_directory || reason == std::errc::not_a_directory) {
    fsys::FileState state;
    if (!fs.Stat(from, state)) return FileOperationError(op, to, reason, Side::To);
  }
  return FileOperationError(op, from, reason);
}
