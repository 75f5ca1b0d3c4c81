#pragma once
// The folders a run made, taken away by its undo once nothing of anyone's
// is left in them.
#include <cstddef>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/run/JournalRecords.h"
#include "engine/undo/PathSet.h"

namespace undo {

// Removes the folders of `folders` (deepest first) that are empty, or that
// hold only what a run or an undo killed midway leaves of its own: probe
// files and placeholders. Others (not empty, gone already, never made)
// stay as they are. A dry run removes nothing and counts those it would,
// `gone` naming the sorted files it would take away. Returns the count.
std::size_t RemoveEmptyFolders(fsys::FileSystem& fs, const std::vector<const JournalRecord*>& folders, bool dryRun,
                               const PathSet& gone);

}  // namespace undo
