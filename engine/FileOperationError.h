#pragma once
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/PathText.h"

// Which file operation failed.
enum class FileOperation { List, CreateFolder, Copy, Verify, Flush, Rename, Link, Compare, Delete, Journal, ReadJournal, Restore, Lock };

// "list", "create folder", ... for messages.
const char* OperationName(FileOperation op);

// A failed file operation: what, on which path, and the platform's reason.
class FileOperationError : public std::runtime_error {
 public:
  FileOperationError(FileOperation op, Path path, std::error_code reason);

  FileOperation Operation() const noexcept { return op_; }
  const Path& FilePath() const noexcept { return path_; }
  std::error_code Reason() const noexcept { return reason_; }

 private:
  FileOperation op_;
  Path path_;
  std::error_code reason_;
};
