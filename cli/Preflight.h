#pragma once
// What is checked before a run starts, and the real paths a journal holds.
#include <optional>
#include <string>

#include "cli/Options.h"
#include "engine/fs/PathText.h"

namespace cli {

// The exit status when the run must not start (a mistyped INPUT, a journal
// the run would sort), after saying why; else nothing, after warning of an
// OUTPUT that a later run would sort again.
std::optional<int> CheckBeforeRun(const Options& o);

// The real absolute path of `path`: links resolved, no "." or "..", no
// trailing separator. A path not made yet is its nearest existing parent's
// real path and the rest. As given where it cannot be resolved.
Path RealPath(const std::string& path);

}  // namespace cli
