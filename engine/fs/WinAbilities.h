#pragma once
// What a file system can do, on Windows: tried with a probe file, or
// guessed from the file system's name where nothing may be written.
// Windows only.
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/fs/AbilitiesMemo.h"
#include "engine/fs/FileSystem.h"

namespace fsys::win {

// What a volume whose file system GetVolumeInformationW names `fsName`
// ("FAT32", "exFAT", "NTFS"...) can do, from its name alone; `remote` for
// a network share, whose server decides whatever name it gives. `learnt`
// false.
Abilities GuessFor(std::wstring_view fsName, bool remote);

// Whether `path` names a share by the network's form of path
// (\\server\share, \\?\UNC\server\share).
bool NetworkPath(const Path& path);

// The root of the volume holding `folder` (C:\, a folder a volume is
// mounted on, \\server\share\), empty where none is found.
Path VolumeRoot(const Path& folder);

// From the file system holding `folder` alone: writes nothing.
Abilities Guess(const Path& folder);

// Tries in `folder` what its file system does with a probe file made,
// timed, looked up in another case, linked, renamed and removed; what no
// probe can show comes from its name.
std::error_code Probe(const Path& folder, Abilities& abilities);

// What each volume a process touches can do, learnt once; safe from
// several threads.
class AbilitiesCache {
 public:
  // As FileSystem::AbilitiesOf.
  Abilities Of(const Path& folder, bool mayWrite);

 private:
  // The volume's serial number and root, as serial numbers repeat: copies
  // of one disk image share one, and Wine gives 0 to every mount it cannot
  // read one from.
  AbilitiesMemo<std::pair<std::uint64_t, Path>> memo_;
};

}  // namespace fsys::win
