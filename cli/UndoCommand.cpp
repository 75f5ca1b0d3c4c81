// The undo runs on the main thread: a stop request ends it between two
// files, each either put back or not.
#include "cli/UndoCommand.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "cli/Console.h"
#include "cli/Escape.h"
#include "cli/Journal.h"
#include "cli/Preflight.h"
#include "cli/Reporter.h"
#include "cli/Summary.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/OutputLock.h"
#include "engine/undo/Undo.h"
#include "engine/undo/UndoBackups.h"

namespace cli {

int RunUndo(const Options& o) {
  const auto started = std::chrono::steady_clock::now();
  Journal journal;
  // Held to the end: no run or other undo writes into OUTPUT meanwhile.
  std::optional<OutputLock> lock;
  try {
    // A link to the journal is followed: the user named it.
    journal = ReadJournal(RealPath(o.undo));
    if (!o.dryRun && fsys::Current().IsFolder(journal.header.output)) lock.emplace(journal.header.output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecot-sort: %s: %s; nothing was undone\n", Escaped(o.undo).c_str(), e.what());
    return kExitFailed;
  }
  if (journal.cutShort && !o.quiet)
    std::fprintf(stderr, "brindlecot-sort: the journal's last line was cut short (its run stopped while writing it: "
                         "killed, or its disk full) and is left out: no file was placed under it\n");
  const std::unique_ptr<Reporter> reporter = MakeReporter(o);
  UndoCounts counts;
  std::string leftText;
  bool outputFailed = false;
  auto out = [&](const std::string& text) {
    if (!outputFailed && !text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
      outputFailed = true;
  };
  const auto told = [&](const UndoStep& step) {
    ++counts.byResult[static_cast<int>(step.result)];
    out(reporter->Undo(step));
    if (step.result == UndoStep::Result::Left)
      leftText += "brindlecot-sort: left " + Escaped(pathtext::ToUtf8(step.record->destination)) + ": " +
                  LeftWhy(step) + "\n";
    // A standard output that takes no more stops the undo as a signal does.
    return console::StopRequest() == 0 && !outputFailed;
  };
  UndoTotals totals = Undo(journal.records, journal.header.copy, o.dryRun, told);
  // The backups once the run's own files are back: a copy goes only where its source stands again.
  if (!totals.stopped && !journal.backups.empty()) UndoBackups(journal.backups, o.dryRun, told, totals);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out(reporter->UndoFinish(counts, totals, journal.cutShort, secs));
  if (std::fflush(stdout) != 0) outputFailed = true;
  if (!o.quiet) std::fputs((leftText + UndoSummary(counts, totals, o.dryRun, secs)).c_str(), stderr);
  if (outputFailed) {
    std::fprintf(stderr, "brindlecot-sort: write standard output failed\n");
    return kExitFailed;
  }
  if (totals.stopped) return kExitStopped;
  return counts.Of(UndoStep::Result::Left) ? kExitFailed : kExitOk;
}

}  // namespace cli
