#pragma once
#include "cli/Options.h"

namespace cli {

// One run of the engine over o.input into o.output (or its plan, with
// --dry-run): the reports, the summary, the exit status.
int RunSort(const Options& o);

}  // namespace cli
