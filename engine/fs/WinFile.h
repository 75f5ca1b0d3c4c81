#pragma once
// Paths and errors as the seam's Windows half gives them to Win32. Windows
// only; windows.h stays in the sources.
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

}  // namespace fsys::win
