// The sort: the main thread plays the window's part. It owns the worker,
// drains the queue the worker posts its reports and completion into, shows
// progress and turns a stop request into a cancel. The job runs on the
// worker's thread, so a stop always lands between two files.
#include "cli/SortCommand.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <thread>

#include "Version.h"
#include "base/TaskQueue.h"
#include "cli/Console.h"
#include "cli/Escape.h"
#include "cli/History.h"
#include "cli/Imported.h"
#include "cli/Journal.h"
#include "cli/Preflight.h"
#include "cli/ProgressLine.h"
#include "cli/Reporter.h"
#include "cli/Summary.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"
#include "worker/BackgroundWorker.h"

namespace cli {

namespace {

std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string UtcNow() {
  const std::tm utc = console::Utc(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Standard output, written to as the lines come; its first failure kept.
class Output {
 public:
  void Write(const std::string& text) {
    if (!failed_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Fail();
  }
  void Flush() {
    if (!failed_ && std::fflush(stdout) != 0) Fail();
  }
  bool Failed() const { return failed_; }
  int Errno() const { return errno_; }

 private:
  void Fail() {
    failed_ = true;
    errno_ = errno;
  }
  bool failed_ = false;
  int errno_ = 0;
};

}  // namespace

int RunSort(const Options& o) {
  // A journal names INPUT and OUTPUT by their real paths, and so do its
  // records: an undo runs from anywhere and checks each record against them.
  // A dry run records nothing in the library's history, as it writes nothing.
  const bool recorded = o.history && !o.dryRun;
  const bool journaled = !o.journal.empty() || recorded;
  const Path input = journaled ? RealPath(o.input) : pathtext::FromUtf8(o.input);
  const Path output = journaled ? RealPath(o.output) : pathtext::FromUtf8(o.output);
  FileHandler handler(input, output, o.collect);
  LibraryOptions library = o.library;
  if (!o.journal.empty()) library.journal = pathtext::FromUtf8(o.journal);
  library.hashes = library.hashes || recorded;
  handler.SetLibraryOptions(std::move(library));
  // By their real paths: the journal's records are checked against them.
  std::vector<Path> backups;
  for (const std::string& dir : o.backups) backups.push_back(RealPath(dir));
  handler.SetBackups(backups);
  // What the earlier runs placed, read before this one is recorded beside them.
  ImportedBefore imported;
  if (o.skipImported) {
    std::vector<std::string> troubles;
    imported = ReadImportedBefore(output, troubles);
    for (const std::string& t : troubles) std::fprintf(stderr, "brindlecot-sort: %s\n", t.c_str());
    handler.SetImportedBefore(&imported);
  }
  const std::string startedUtc = UtcNow();
  std::unique_ptr<JournalWriter> journal;
  if (!o.journal.empty()) {
    try {
      journal = std::make_unique<JournalWriter>(pathtext::FromUtf8(o.journal),
                                                JournalHeader{BRINDLECOT_VERSION, input, output, o.copy, startedUtc,
                                                              backups});
    } catch (const FileOperationError& e) {
      // Month after month into one name: say what to give instead.
      std::string hint;
      if (e.Reason() == std::errc::file_exists) {
        const std::string day = UtcNow().substr(0, 10);
        const std::string free = pathtext::ToUtf8(FreeJournalName(pathtext::FromUtf8(o.journal), day));
        hint = ": a journal is never written over; give each run a new one, e.g. --journal " +
               (free.find(' ') != std::string::npos ? '"' + free + '"' : free);
      }
      std::fprintf(stderr, "brindlecot-sort: %s%s\n", e.what(), hint.c_str());
      return kExitFailed;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brindlecot-sort: %s\n", e.what());
      return kExitFailed;
    }
    // Each record carries its file's hash, for a later check of the library.
    handler.SetHashes(true);
  }
  // The run in the library's own history: beside --journal FILE, both told alike.
  RunRecording recording;
  // Each backup folder's own record of its copies, so that it is checked alone.
  std::vector<BackupRecording> backupRecordings;
  std::unique_ptr<BackupJournals> backupJournals;
  std::unique_ptr<BothJournals> both, all;
  if (recorded) {
    try {
      const JournalHeader header{BRINDLECOT_VERSION, input, output, o.copy, startedUtc, backups};
      recording = StartRecording(header);
      backupRecordings = StartBackupRecordings(header, recording.run.stamp);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brindlecot-sort: %s; nothing was done\n", e.what());
      return kExitFailed;
    }
    if (journal) both = std::make_unique<BothJournals>(*journal, *recording.journal);
    if (!backupRecordings.empty()) {
      backupJournals = std::make_unique<BackupJournals>(backupRecordings);
      all = std::make_unique<BothJournals>(both ? static_cast<PlacementJournal&>(*both) : *recording.journal,
                                           *backupJournals);
    }
  }
  if (all)
    handler.SetJournal(all.get());
  else if (both)
    handler.SetJournal(both.get());
  else if (journal || recording.journal)
    handler.SetJournal(journal ? journal.get() : recording.journal.get());
  HashListWriter* const hashes = recording.hashes.get();
  handler.KeepSkippedFiles(o.json);
  const std::unique_ptr<Reporter> reporter = MakeReporter(o);
  // The owner thread's queue: the worker posts, main drains.
  base::TaskQueue queue;
  const auto post = queue.Poster();
  Tally tally;
  tally.backupFolders = o.backups.size();
  ProgressLine progress(
      !o.verbose && console::IsTerminal(console::kErr), tally,
      [](std::string_view s) { console::Write(console::kErr, s); }, [] { return console::Width(console::kErr); });
  const auto started = std::chrono::steady_clock::now();

  std::size_t total = 0, reported = 0;
  bool scanned = false;
  Output out;

  // Per file, on the job thread: counted, and where a line is printed for
  // it, that line built there and handed to the main thread.
  const bool lines = reporter->WantsFiles();
  handler.SetOutcomeHook(
      [&](const FileOutcome& f) {
        tally.Add(f);
        // A backup that failed is said at once: its source stays in the input.
        if (!o.dryRun)
          for (const FileBackup& b : f.backups)
            if (b.state == FileBackup::State::Failed)
              post([&, text = BackupFailedText(handler.Files()[f.index], b, f.kept)] {
                progress.Clear();
                std::fputs(text.c_str(), stderr);
              });
        // Told once the file is durable; an identical file was placed by no run of this one.
        if (hashes && f.action != FileOutcome::Action::Identical && f.action != FileOutcome::Action::ImportedBefore) {
          if (f.hash)
            hashes->Add(f.destination, *f.hash);
          else
            hashes->Add(f.destination);
        }
        if (hashes) {
          // Each backup folder's list names the copies this run made there, by the same hash.
          for (std::size_t b = 0; b < f.backups.size() && b < backupRecordings.size(); ++b) {
            if (f.backups[b].state != FileBackup::State::Copied) continue;
            HashListWriter& list = *backupRecordings[b].recording.hashes;
            if (f.hash)
              list.Add(f.backups[b].destination, *f.hash);
            else
              list.Add(f.backups[b].destination);
          }
        }
        if (!lines) return;
        post([&, line = reporter->File(handler.Files()[f.index], f), index = f.index] {
          // The progress line shares the terminal: cleared first, not glued to.
          progress.Clear();
          if (o.dryRun && progress.Enabled())
            progress.Handled(FileHandler::Percentage(index, handler.Files().size()),
                             pathtext::ToUtf8(handler.Files()[index]));
          out.Write(line);
        });
      },
      o.json || progress.Enabled());

  // On a terminal the copies count their bytes as they go, and a thread of
  // its own sums up the sizes of the files collected, for the percentage
  // by bytes; elsewhere neither costs the run anything.
  if (progress.Enabled()) fsys::SetCopyCounter(&tally.copying);
  std::atomic<bool> sizingStop{false};
  std::thread sizing;
  auto startSizing = [&] {
    sizing = std::thread([&] {
      std::uint64_t sum = 0;
      for (const Path& p : handler.Files()) {
        if (sizingStop.load(std::memory_order_relaxed)) return;
        fsys::FileState st;
        if (!fsys::Current().Stat(p, st)) sum += st.size;
      }
      tally.totalBytes.store(sum, std::memory_order_relaxed);
      tally.totalKnown.store(true, std::memory_order_release);
    });
  };

  BackgroundWorker bw(post);
  bw.WorkerReportsProgress = true;
  bw.WorkerSupportsCancellation = true;

  bw.DoWork += [&](BackgroundWorker& w, DoWorkEventArgs& e) {
    handler.StartExplore(w);
    if (w.CancellationPending()) {
      e.Cancel = true;
      return;
    }
    post([&, count = handler.Files().size()] {
      scanned = true;
      total = count;
      progress.Scanned(count);
      if (progress.Enabled() && !o.dryRun) startSizing();
    });
    if (o.dryRun)
      handler.PlanRun(!o.copy, &w);
    else
      handler.CopyFiles(!o.copy, w);
    e.Cancel = w.CancellationPending();
  };

  bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs& e) {
    ++reported;
    // The line shows the file escaped: the work only where a line is drawn.
    if (progress.Enabled()) progress.Handled(e.ProgressPercentage, e.Item.SourcePath);
    out.Write(reporter->Progress(e.ProgressPercentage, e.UserState));
  };

  bool completed = false;
  RunWorkerCompletedEventArgs result;
  bw.RunWorkerCompleted += [&](BackgroundWorker&, RunWorkerCompletedEventArgs& e) {
    completed = true;
    result = e;
  };

  // Only the main thread takes the stop signals.
  console::StartThreads([&] { bw.RunWorkerAsync(); });

  const bool printsPerFile = o.verbose || lines;
  bool stopSent = false;
  while (!completed) {
    queue.WaitFor(std::chrono::milliseconds(10));
    const bool ran = queue.Drain() > 0;
    // Lines reach a pipe as they come, a batch at a time.
    if (printsPerFile && ran) out.Flush();
    // A standard output that takes no more stops the run as a signal does:
    // a script reading it has gone, and must not be told the run went through.
    if ((console::StopRequest() != 0 || out.Failed()) && !stopSent) {
      bw.CancelAsync();
      stopSent = true;
    }
    progress.Draw();
    // Lets reports gather instead of waking once per file.
    if (ran && !completed) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  sizingStop = true;
  if (sizing.joinable()) sizing.join();
  fsys::SetCopyCounter(nullptr);
  progress.Draw(true);
  progress.Clear();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A stop that came once every file was done stopped nothing.
  const bool everyFileDone = scanned && (o.dryRun ? !result.Cancelled : reported == total);
  const bool stopped = (console::StopRequest() != 0 || out.Failed()) && !everyFileDone && !result.Error;
  const RunStatus status = result.Error ? RunStatus::Failed : stopped ? RunStatus::Stopped : RunStatus::Done;
  const std::string error = result.Error ? ErrorText(result.Error) : std::string();
  // Every file is placed as told; only the list that checks them later fell short.
  std::string hashListFailed;
  if (hashes)
    if (const std::error_code ec = hashes->Finish())
      hashListFailed = "brindlecot-sort: write hash list '" + Escaped(pathtext::ToUtf8(hashes->File())) +
                       "': " + ec.message() + "; it names only the files placed before\n";
  for (BackupRecording& r : backupRecordings)
    if (const std::error_code ec = r.recording.hashes->Finish())
      hashListFailed += "brindlecot-sort: write hash list '" + Escaped(pathtext::ToUtf8(r.recording.hashes->File())) +
                        "': " + ec.message() + "; it names only the files backed up before\n";
  out.Write(reporter->Finish(handler, tally, {status, error, secs}));
  out.Flush();

  if (result.Error) {
    std::fprintf(stderr, "brindlecot-sort: %s\n", error.c_str());
    // Before the scan ended nothing was done: the error says it all.
    if (!o.quiet && scanned) std::fputs(RunSummaryText(o, handler, tally, secs, status).c_str(), stderr);
    return kExitFailed;
  }
  if (!o.quiet && (scanned || stopped)) std::fputs(RunSummaryText(o, handler, tally, secs, status).c_str(), stderr);
  if (!hashListFailed.empty()) {
    std::fputs(hashListFailed.c_str(), stderr);
    return kExitFailed;
  }
  if (out.Failed()) {
    std::fprintf(stderr, "brindlecot-sort: write standard output: %s\n", std::strerror(out.Errno()));
    return kExitFailed;
  }
  if (stopped) return kExitStopped;
  // A file not backed up is a failure a script must see, though the run went on.
  return tally.backupFailed > 0 && !o.dryRun ? kExitFailed : kExitOk;
}

}  // namespace cli
