// The undo runs on the main thread: a stop request ends it between two
// files, each either put back or not.
#include "cli/UndoCommand.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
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
  // Read from its end as the undo goes, once checked whole.
  std::unique_ptr<JournalReader> journal;
  std::optional<RecordedRun> recorded;
  // Held to the end: no run or other undo writes into OUTPUT meanwhile.
  std::optional<OutputLock> lock;
  try {
    const std::optional<Path> path = ChooseJournal(o, recorded);
    if (!path) return kExitOk;
    journal = std::make_unique<JournalReader>(*path);
    const JournalHeader& header = journal->Header();
    if (!recorded) recorded = RecordedRunOf(*path, header);
    else if (!o.quiet)
      std::fprintf(stderr, "brindlecot-sort: undoing the run of %s from %s (%s)\n", LocalStart(header.started).c_str(),
                   Escaped(pathtext::ToUtf8(header.input)).c_str(), recorded->stamp.c_str());
    if (!header.backupOf.empty()) {
      // Its copies go with the library's run, whose checks know each source.
      const std::string library = Escaped(pathtext::ToUtf8(header.backupOf));
      std::fprintf(stderr,
                   "brindlecot-sort: %s: this is the backup of the run %s into %s: undo that run "
                   "(brindlecot-sort --undo %s), which takes its backups back too; nothing was undone\n",
                   Escaped(o.undo).c_str(), header.backupOfRun.c_str(), library.c_str(), library.c_str());
      return kExitUsage;
    }
    if (!o.dryRun && fsys::Current().IsFolder(header.output)) lock.emplace(header.output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecot-sort: %s: %s; nothing was undone\n", Escaped(o.undo).c_str(), e.what());
    return kExitFailed;
  }
  if (journal->CutShort() && !o.quiet)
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
  std::string readFailed;
  UndoTotals totals;
  try {
    totals = Undo(*journal, journal->Header().copy, o.dryRun, told);
    // The backups once the run's own files are back: a copy goes only where its source stands again.
    if (!totals.stopped && journal->HasBackups()) {
      journal->ReadBackups();
      UndoBackups(*journal, o.dryRun, told, totals);
    }
  } catch (const std::exception& e) {
    // The rest of the journal could not be read: what was started was
    // finished and told, and the undo stops there.
    readFailed = e.what();
    totals.stopped = true;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out(reporter->UndoFinish(counts, totals, journal->CutShort(), secs));
  if (std::fflush(stdout) != 0) outputFailed = true;
  if (!o.quiet) std::fputs((leftText + UndoSummary(counts, totals, o.dryRun, secs)).c_str(), stderr);
  if (!readFailed.empty()) {
    std::fprintf(stderr, "brindlecot-sort: %s: %s; the undo stopped there\n", Escaped(o.undo).c_str(),
                 readFailed.c_str());
    return kExitFailed;
  }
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
      if (!journal->Header().backups.empty()) MarkBackupsUndone(journal->Header(), recorded->stamp);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brindlecot-sort: %s; the run is undone, but its library's history does not say so\n",
                   e.what());
      return kExitFailed;
    }
  }
  return kExitOk;
}

}  // namespace cli
