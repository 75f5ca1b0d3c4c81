#pragma once
// What the runs recorded in a library placed there, by size and content,
// for --skip-imported: each run not undone, its hash list joined with its
// journal's records, which give each file's size.
#include <string>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/ImportedBefore.h"

namespace cli {

// The files the runs recorded below `output` placed, sealed. A run whose
// records cannot be read is told in `troubles` (a line each, without the
// program's name) and left out: its files may be placed again, never lost.
ImportedBefore ReadImportedBefore(const Path& output, std::vector<std::string>& troubles);

}  // namespace cli
