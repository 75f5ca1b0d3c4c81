#pragma once
#include "cli/Options.h"

namespace cli {

// --verify OUTPUT: every file the library's hash lists name read and
// hashed again; each missing, changed or unreadable one reported. Exit 1
// if any, 2 where OUTPUT records no runs.
int RunVerify(const Options& o);

}  // namespace cli
