#pragma once
#include "cli/Options.h"

namespace cli {

// Puts back what the run of the journal o.undo placed: the steps, the
// summary, the exit status.
int RunUndo(const Options& o);

}  // namespace cli
