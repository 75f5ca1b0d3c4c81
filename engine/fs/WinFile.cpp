/*
 * Maps Win32 error codes to portable std::error_code values and rewrites paths into the
 * extended-length form.
 */
#include "engine/fs/WinFile.h"

#include <windows.h>

namespace fsys::win {

std::error_code Error(unsigned long code) {
  switch (code) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_NOT_SAME_DEVICE: return std::make_error_code(std::errc::cross_device_link);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return std::make_error_code(std::errc::not_supported);
    // Other codes keep their number in the system category, so their own message can still be
    // looked up.
    default: return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code LastError() { return Error(::GetLastError()); }

std::wstring Long(const Path& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  std::wstring full = path;
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need > 0) {
    full.resize(need);
    const DWORD got = ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    // The size asked for counts the terminating null, the length written does not. A result of
    // need or more means the path no longer fitted, and the path as given is used.
    full.resize(got < need ? got : 0);
    if (full.empty()) full = path;
  }
  std::wstring clean;
  clean.reserve(full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    const wchar_t c = full[i] == L'/' ? L'\\' : full[i];
    // The first two characters are spared: //server//share becomes \\server\share here and
    // \\?\UNC\server\share below.
    if (c == L'\\' && i > 1 && !clean.empty() && clean.back() == L'\\') continue;
    clean += c;
  }
  if (clean.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + clean.substr(2);
  if (clean.size() >= 2 && clean[1] == L':') return L"\\\\?\\" + clean;
  return clean;
}

}  // namespace fsys::win
