#pragma once
// Reasons a file operation fails that the platform has no words for: they
// say what was found instead of a vague "Input/output error".
#include <system_error>
#include <type_traits>

enum class FileProblem {
  SourceChanged = 1,  // the source was written, grown or replaced while it was copied
  CopyMismatch,       // a published copy is no longer what was copied
  NotRegularFile,     // a FIFO, device or folder where a file was expected
  NotAFolder,         // a file where a folder is needed
  LinkToNoFolder,     // a link that leads nowhere, or not to a folder, where a folder is needed
  InUse,              // another run or undo holds the output folder's lock
  KeptBeside,         // a file went back beside its name, which another took meanwhile
  IdenticalChanged,   // a file found identical to a source was written or replaced since the comparison
  NameTaken,          // a different file holds the name a copy was to take
  ReadBackDiffers,    // a copy read back from its disk does not hash as its source does
};

const std::error_category& FileProblemCategory() noexcept;

inline std::error_code make_error_code(FileProblem p) noexcept {
  return {static_cast<int>(p), FileProblemCategory()};
}

template <>
struct std::is_error_code_enum<FileProblem> : std::true_type {};
