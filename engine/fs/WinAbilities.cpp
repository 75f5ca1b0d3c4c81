// What a file system can do on Windows, learnt by trying it with a probe
// file, and guessed from its name where nothing may be written.
#include "engine/fs/WinAbilities.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include "engine/fs/WinFile.h"

namespace fsys::win {

namespace {

constexpr std::int64_t kSecond = kTicksPerSecond;  // 100 ns ticks

// The time the probe sets: an odd second with every digit of its ticks in
// use, so that any coarser grain shows.
constexpr std::int64_t kProbeTime = (11'644'473'600 + 1'700'000'001) * kSecond + 9'876'543;

// The finest grain on which `found` lies less than one step from `set`.
std::int64_t GrainOf(std::int64_t set, std::int64_t found) {
  if (found == set) return 1;
  for (const std::int64_t step : {std::int64_t{10}, kSecond / 1000, kSecond / 100, kSecond, 2 * kSecond}) {
    const std::int64_t off = found > set ? found - set : set - found;
    if (found % step == 0 && off < step) return step;
  }
  return 0;  // not kept as set: unknown
}

bool Named(std::wstring_view name, std::wstring_view want) {
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    if (lower(name[i]) != lower(want[i])) return false;
  }
  return true;
}

// FAT and exFAT number a file by where its entry lies in its folder: a
// rename may keep the number by chance, so no probe shows they keep it.
bool FatFamily(std::wstring_view name) { return Named(name, L"FAT") || Named(name, L"FAT32") || Named(name, L"exFAT"); }

struct Volume {
  std::wstring fsName;
  bool remote = false;
};

Volume VolumeOf(const Path& folder) {
  Volume v;
  const Path root = VolumeRoot(folder);
  v.remote = NetworkPath(folder) || NetworkPath(root);
  if (root.empty()) return v;  // an empty root would ask of the current folder's
  v.remote = v.remote || ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
  wchar_t name[MAX_PATH + 1] = {};
  if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
    v.fsName = name;
  return v;
}

// The volume, file index and modification time of what `path` names.
struct Seen {
  std::uint64_t volume = 0, index = 0;
  std::int64_t modified = 0;
};

bool SeenAs(HANDLE h, Seen& seen) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  seen.volume = info.dwVolumeSerialNumber;
  seen.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  seen.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                            info.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool SeenAt(const Path& path, Seen& seen) {
  const HANDLE h = ::CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SeenAs(h, seen);
  ::CloseHandle(h);
  return ok;
}

std::wstring Swapped(std::wstring name) {
  for (wchar_t& c : name) {
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
    else if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return name;
}

}  // namespace

Abilities GuessFor(std::wstring_view fsName, bool remote) {
  Abilities a;
  a.learnt = false;
  // The same on every volume: MoveFileExW without MOVEFILE_REPLACE_EXISTING
  // never replaces, no file is made without a name, Windows programs find
  // names whatever their case, and a flush names each file.
  a.noReplaceRename = true;
  a.nameless = false;
  a.ignoresCase = true;
  a.flushEachFile = true;
  a.links = a.keepsIdentity = false;
  a.timeGrain = 0;
  // A share's server keeps what its own disk keeps, and may give any name
  // (Samba says NTFS): only a probe tells.
  if (remote) return a;
  if (Named(fsName, L"FAT") || Named(fsName, L"FAT32")) {
    a.timeGrain = 2 * kSecond;
  } else if (Named(fsName, L"exFAT")) {
    a.timeGrain = kSecond / 100;
  } else if (Named(fsName, L"NTFS") || Named(fsName, L"ReFS")) {
    a.links = a.keepsIdentity = true;
    a.timeGrain = 1;
  }
  return a;
}

bool NetworkPath(const Path& path) {
  const auto slash = [&](std::size_t i) { return i < path.size() && (path[i] == L'\\' || path[i] == L'/'); };
  if (!slash(0) || !slash(1)) return false;
  // \\?\ and \\.\ lead to a local path or a device, unless \\?\UNC\.
  if (path.size() > 3 && (path[2] == L'?' || path[2] == L'.') && slash(3))
    return path.size() > 7 && Named(std::wstring_view(path).substr(4, 3), L"UNC") && slash(7);
  return path.size() > 2 && !slash(2);
}

Path VolumeRoot(const Path& folder) {
  const std::wstring path = Long(folder);
  std::wstring root(path.size() + MAX_PATH, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return Path();
  root.resize(std::char_traits<wchar_t>::length(root.c_str()));
  // In its ordinary form, as the volume calls take a root (a volume's own
  // name, \\?\Volume{...}\, keeps its prefix).
  if (root.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + root.substr(8);
  if (root.rfind(L"\\\\?\\", 0) == 0 && root.size() >= 6 && root[5] == L':') return root.substr(4);
  return root;
}

Abilities Guess(const Path& folder) {
  const Volume v = VolumeOf(folder);
  return GuessFor(v.fsName, v.remote);
}

std::error_code Probe(const Path& folder, Abilities& a) {
  const Volume volume = VolumeOf(folder);
  a = GuessFor(volume.fsName, volume.remote);
  static const std::wstring token = std::to_wstring(std::random_device{}() % 1000000000u);
  static std::atomic<unsigned> serial{0};
  Path base = folder;
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
  const std::wstring stem = L".brindlecot-probe-" + token + L"-" + std::to_wstring(serial++);
  const Path made = base + stem + L".tmp", moved = base + stem + L"-moved.tmp", linked = base + stem + L"-linked.tmp";
  const HANDLE h = ::CreateFileW(Long(made).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  Seen first, seen;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(kProbeTime) & 0xffffffffu);
  t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(kProbeTime) >> 32);
  // Both times, as the POSIX half sets them: Wine hands them on to the
  // host's file system, where FUSE may drop a write time set alone.
  const bool timed = SeenAs(h, first) && ::SetFileTime(h, nullptr, &t, &t);
  ::CloseHandle(h);
  // A file index of 0 tells nothing (some SMB servers give it to all).
  bool identity = first.index != 0;
  const auto same = [&](const Path& path) {
    if (!SeenAt(path, seen)) return false;
    if (seen.volume != first.volume || seen.index != first.index) identity = false;
    return true;
  };
  // Reopened by name, and by another case of its letters (where a folder
  // is made case-sensitive, no file is found: that tells nothing here).
  if (same(made) && timed) a.timeGrain = GrainOf(kProbeTime, seen.modified);
  same(base + Swapped(stem) + L".TMP");
  a.links = ::CreateHardLinkW(Long(linked).c_str(), Long(made).c_str(), nullptr) != 0;
  if (a.links) {
    if (!same(linked)) identity = false;
    ::DeleteFileW(Long(linked).c_str());
  }
  const bool renamed = ::MoveFileExW(Long(made).c_str(), Long(moved).c_str(), 0) != 0;
  const bool found = renamed && same(moved);
  ::DeleteFileW(Long(renamed ? moved : made).c_str());
  a.keepsIdentity = identity && found && !FatFamily(volume.fsName);
  a.learnt = true;
  return {};
}

Abilities AbilitiesCache::Of(const Path& folder, bool mayWrite) {
  // The volume the folder leads to, through a link: the probe is made in it.
  const HANDLE h = ::CreateFileW(Long(folder).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Guess(folder);
  Seen seen;
  const bool ok = SeenAs(h, seen);
  ::CloseHandle(h);
  if (!ok) return Guess(folder);
  return memo_.Of(
      {seen.volume, VolumeRoot(folder)}, mayWrite, [&](Abilities& a) { return Probe(folder, a); },
      [&] { return Guess(folder); });
}

}  // namespace fsys::win
