#pragma once
// Paths and errors as the seam's Windows half gives them to Win32, and the
// files it keeps open for a caller. Windows only; windows.h stays in the
// sources (a HANDLE is passed as the void* it is).
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "engine/fs/FileSystem.h"

namespace fsys::win {

// The extended-length form (\\?\C:\..., \\?\UNC\server\...), so that paths
// longer than MAX_PATH work; it needs backslashes and no doubled ones.
std::wstring Long(const Path& path);

// A Win32 error code as the seam reports it (`code` is a DWORD).
std::error_code Error(unsigned long code);
std::error_code LastError();

// The files handed to a caller, each owning (closing) the handle given.
// A journal opened to append: one write per record, Sync by FlushFileBuffers.
std::unique_ptr<LogFile> AppendLog(void* handle);
// A regular file of `size` bytes, read at an offset given with each read.
std::unique_ptr<ReadableFile> OffsetReader(void* handle, std::uint64_t size);

}  // namespace fsys::win
