#pragma once
// What a file system can do, on POSIX systems: tried with a probe file, or
// guessed from the file system's type, and kept per file system; whether
// names ignore case, as a listing tells; and the rename that never
// replaces where the file system has none. POSIX only.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "engine/fs/AbilitiesMemo.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/PosixFile.h"

namespace fsys::posix {

// From the type of the file system holding `folder` alone: writes nothing
// (`learnt` false).
Abilities Guess(const Path& folder);

// Tries in `folder` what its file system does with a probe file made,
// timed, looked up in another case, linked, renamed and removed, and a
// nameless file; what no probe can show comes from its type.
std::error_code Probe(const Path& folder, Abilities& abilities);

// Renames `from` to `to` within one file system that has no rename refusing
// to replace: by a link and an unlink where it has links, else over an
// empty placeholder made at `to` exclusively. file_exists when `to` is
// taken, cross_device_link across file systems; `from` stays otherwise.
std::error_code RenameWithoutReplacing(const Path& from, const Path& to, const Abilities& at);

// Whether `folder`, on `device`, finds one of its own entries under its
// name with the case of its letters swapped: 1 yes, 0 no, -1 no entry to
// ask about. Writes nothing.
int CaseProbe(const Path& folder, dev_t device);

// What the file systems a process touches can do, each learnt once (Probe)
// or guessed where nothing may be written; safe from several threads.
class AbilitiesCache {
 public:
  // As FileSystem::AbilitiesOf.
  Abilities Of(const Path& folder, bool mayWrite);
  // The abilities of the file system of `to`'s folder, if a rename into
  // that folder was refused as unsupported before.
  std::optional<Abilities> RefusedNoReplace(const Path& to);
  // Notes that a rename into `to`'s folder was refused as unsupported;
  // the abilities of its file system, learnt if need be.
  Abilities RefuseNoReplace(const Path& to);

 private:
  AbilitiesMemo<dev_t> memo_;
  std::mutex mutex_;
  // Folders whose file system refused a rename that never replaces: a
  // rename into one needs no stat to find its device.
  std::unordered_map<Path, Abilities> refused_;
  std::atomic<bool> anyRefused_{false};
};

}  // namespace fsys::posix
