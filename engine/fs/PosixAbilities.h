#pragma once
// What a file system can do, on POSIX systems: tried with a probe file, or
// guessed from the file system's type; and the rename that never replaces
// where the file system has none. POSIX only.
#include <system_error>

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

}  // namespace fsys::posix
