#pragma once
// A library's own record of the runs into it: below OUTPUT/.brindlecot/runs
// each run's journal (<stamp>.jsonl, the format of --journal), the list of
// the files it placed with their hashes (<stamp>.xxh128, as xxh128sum writes
// it) and, once an undo of the run finished, <stamp>.undone. <stamp> is the
// run's start in UTC without colons (2027-01-04T125959Z), with -2, -3, ...
// where that one is taken.
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"

namespace cli {

struct RecordedRun {
  std::string stamp;
  Path journal;
  Path hashList;
  bool undone = false;
};

// The runs recorded below OUTPUT/.brindlecot/runs, oldest first; none when there is no history.
std::vector<RecordedRun> RecordedRuns(const Path& output);

Path HistoryFolder(const Path& output);  // OUTPUT/.brindlecot

// The stamp of a run started at `started`: "2027-01-04T125959Z".
std::string RunStamp(std::time_t started);

// A new run's place in OUTPUT's history: the runs folder made as needed, a
// stamp no recorded run holds. The files themselves are for the caller to
// create. Throws FileOperationError.
RecordedRun NewRecordedRun(const Path& output, std::time_t started);

// Marks `run` undone. Throws FileOperationError.
void MarkUndone(const RecordedRun& run);

// The recorded run whose journal is `journal` (by its real path), if it is one.
std::optional<RecordedRun> RecordedRunOf(const Path& journal);

// One line of a hash list, as xxh128sum writes it: "HEX  path\n", where a
// path holding a backslash or a line break is written escaped, the line
// then starting with a backslash. `relative` is UTF-8, with `/` between folders.
std::string HashLine(const Hash128& hash, std::string_view relative);

// A run's hash list, one line appended per file placed, each as its
// outcome is told (the file is durable then). Lines are written as they
// come; after a failed write nothing more is, and Failed() says why.
class HashListWriter {
 public:
  // Creates `path`, which must not exist. Throws FileOperationError.
  HashListWriter(const Path& path, Path output);

  // Appends the line of `placed` (a path below OUTPUT) and its hash.
  void Add(const Path& placed, const Hash128& hash);
  std::error_code Failed() const;

 private:
  Path path_;
  Path output_;
  mutable std::mutex mutex_;
  std::unique_ptr<fsys::LogFile> log_;
  std::error_code failed_;
};

}  // namespace cli
