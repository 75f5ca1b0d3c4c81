#pragma once
// The orchestration of one copy run: helper threads prepare the next files
// (a move's rename, or a copy into a file with no name) while the job
// thread places each file at its turn, in list order, and lets the durable
// batch flush, delete and report.
#include <cstddef>
#include <vector>

#include "engine/run/DurableBatch.h"
#include "engine/run/Outcome.h"
#include "engine/run/Lookahead.h"
#include "engine/run/FilePlacer.h"
#include "engine/run/RunSettings.h"

class BackgroundWorker;

class CopyRun {
 public:
  // `settings` must outlive the run.
  CopyRun(const RunSettings& settings, BackgroundWorker& bw, const std::vector<Path>& files);

  // Handles every file in order until the end, a stop request or a failure.
  void Run();

  // How many helper threads a run on `fs` starts.
  static unsigned Helpers(const fsys::FileSystem& fs);

 private:
  PreparedFile& Slot(std::size_t index) { return slots_[index % slots_.size()]; }
  void PrepareGroup(std::size_t first, std::size_t count);

  // A journaled move writes the records of this many files at once, ahead of
  // their renames: one write rather than one per file.
  static constexpr std::size_t kJournalGroup = 32;

  void PlaceOrRetryAlone(std::size_t index, PreparedFile& p);

  // No more files. Work ahead is dropped unpublished, except the renames of
  // a move: those files are done, and get their reports (after a failure
  // too: they stand placed, their sources gone).
  void StopWorkingAhead(std::size_t from);
  // Reports the renames of a move done ahead for entries [from, end), once
  // the helpers have stopped; drops the rest of the work held there.
  void ReportMovedAhead(std::size_t from, std::size_t end);

  BackgroundWorker& bw_;
  const std::vector<Path>& files_;
  DurableBatch batch_;
  FilePlacer placer_;
  const unsigned helpers_;
  const std::size_t group_;  // files prepared together
  // Few files ahead: a stop or failure waits for, or drops, no more than these.
  std::vector<PreparedFile> slots_;
  Lookahead lookahead_;  // last: its helpers use all of the above
};
