/*
 * Turns a failed file operation into an exception whose text is built once, at construction: the
 * operation's words, the quoted path as UTF-8, then the system's message for the error code.
 */
#include "engine/FileOperationError.h"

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
  }
  // Reached only by a value outside the enumerators, as each has its case above.
  return "?";
}

// The base is initialised before the members, so the message reads `path` before it is moved from.
FileOperationError::FileOperationError(FileOperation op, Path path, std::error_code reason)
    : std::runtime_error(std::string(OperationName(op)) + " '" + pathtext::ToUtf8(path) + "': " + reason.message()),
      op_(op),
      path_(std::move(path)),
      reason_(reason) {}
