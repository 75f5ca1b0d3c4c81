#include "cli/History.h"

namespace cli {

std::vector<RecordedRun> RecordedRuns(const Path&) { return {}; }

Path HistoryFolder(const Path& output) { return pathtext::Join(output, pathtext::FromUtf8(".brindlecot")); }

}  // namespace cli
