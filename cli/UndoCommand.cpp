// The undo runs on the main thread: a stop request ends it between two
// files, each either put back or not.
#include "cli/UndoCommand.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "cli/Console.h"
#include "cli/Escape.h"
#include "cli/History.h"
#include "cli/HistoryCommand.h"
#include "cli/Journal.h"
#include "cli/Preflight.h"
#include "cli/Reporter.h"
#include "cli/Summary.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/OutputLock.h"
#include "engine/undo/Undo.h"
#include "engine/undo/UndoBackups.h"

namespace cli {

namespace {

// The journal --undo names: FILE itself, or, for a folder with a history,
// its newest recorded run that is not undone yet. Nothing, with the
// message said, where none is left.
std::optional<Path> ChooseJournal(const Options& o, std::optional<RecordedRun>& run) {
  // A link to the journal is followed: the user named it.
  const Path named = RealPath(o.undo);
  if (!fsys::Current().IsFolder(named)) return named;
  const std::vector<RecordedRun> runs = RecordedRuns(named);
  for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
    if (r->undone) continue;
    run = *r;
    return r->journal;
  }
  std::fprintf(stderr, "brindlecot-sort: nothing to undo in %s: %s\n", Escaped(o.undo).c_str(),
               runs.empty() ? "no run is recorded there (--history records runs)"
                            : "every run recorded there is undone");
  return std::nullopt;
}

}  // namespace

int RunUndo(const Options& o) {
  const auto started = std::chrono::steady_clock::now();
  Journal journal;
  std::optional<RecordedRun> recorded;
  // Held to the end: no run or other undo writes into OUTPUT meanwhile.
  std::optional<OutputLock> lock;
  try {
    const std::optional<Path> path = ChooseJournal(o, recorded);
    if (!path) return kExitOk;
    journal = ReadJournal(*path);
    if (!recorded) recorded = RecordedRunOf(*path, journal.header);
    else if (!o.quiet)
      std::fprintf(stderr, "brindlecot-sort: undoing the run of %s from %s (%s)\n",
                   LocalStart(journal.header.started).c_str(), Escaped(pathtext::ToUtf8(journal.header.input)).c_str(),
                   recorded->stamp.c_str());
    if (!journal.header.backupOf.empty()) {
      // Its copies go with the library's run, whose checks know each source.
      std::fprintf(stderr,
                   "brindlecot-sort: %s: this is the backup of the run %s into %s: undo that run "
                   "(brindlecot-sort --undo %s), which takes its backups back too; nothing was undone\n",
                   Escaped(o.undo).c_str(), journal.header.backupOfRun.c_str(),
                   Escaped(pathtext::ToUtf8(journal.header.backupOf)).c_str(),
                   Escaped(pathtext::ToUtf8(journal.header.backupOf)).c_str());
      return kExitUsage;
    }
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
  if (counts.Of(UndoStep::Result::Left)) {
    if (recorded && !o.quiet)
      std::fprintf(stderr, "brindlecot-sort: the run stays not undone in its library's history, as files were left\n");
    return kExitFailed;
  }
  // Marked once every file is back: --undo OUTPUT goes on to the run before.
  if (recorded && !o.dryRun) {
    try {
      MarkUndone(*recorded);
      if (!journal.header.backups.empty()) MarkBackupsUndone(journal.header, recorded->stamp);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brindlecot-sort: %s; the run is undone, but its library's history does not say so\n",
                   e.what());
      return kExitFailed;
    }
  }
  return kExitOk;
}

}  // namespace cli
