#pragma once
// What a run or an undo did, counted and said in words: the counts the
// progress line and the reporters read, and the summary on standard error.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/Options.h"
#include "engine/FileHandler.h"
#include "engine/run/RunSummary.h"
#include "engine/undo/Undo.h"
#include "engine/dates/DateSources.h"

namespace cli {

// What the run did, counted on the job thread as each file is reported.
// The counts by action are read once the job has ended; the atomics feed
// the progress line meanwhile.
struct Tally : RunCounts {
  dates::DateTally dates;  // what dated each file
  std::atomic<std::size_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> written{0};  // copied for reported files
  // On a terminal: bytes the copies have written so far, reported or not,
  // and the bytes of all collected files once they are summed up.
  std::atomic<std::uint64_t> copying{0};
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<bool> totalKnown{false};

  // --backup: how many folders, the files whose every backup stands, those
  // kept in the input as one failed, and the first failure's words.
  std::size_t backupFolders = 0;
  std::size_t backedUp = 0;
  std::size_t backupFailed = 0;
  std::size_t keptForBackup = 0;
  std::string firstBackupError;

  void Add(const FileOutcome& f) {
    RunCounts::Add(f);
    if (!f.backups.empty()) {
      bool failed = false;
      for (const FileBackup& b : f.backups) {
        if (b.state != FileBackup::State::Failed) continue;
        if (!failed && backupFailed == 0) firstBackupError = b.error;
        failed = true;
      }
      ++(failed ? backupFailed : backedUp);
      if (f.kept) ++keptForBackup;
    }
    // What dated the files placed: one left in the input went to no folder.
    if (!f.sidecarOf && f.action != FileOutcome::Action::ImportedBefore) dates.Add(f.date);
    bytes.fetch_add(f.size, std::memory_order_relaxed);
    written.fetch_add(f.written, std::memory_order_relaxed);
    files.fetch_add(1, std::memory_order_relaxed);
  }
  // Bytes of the files done, and of the files in hand as far as copied.
  std::uint64_t BytesSoFar() const {
    const std::uint64_t w = written.load(std::memory_order_relaxed), c = copying.load(std::memory_order_relaxed);
    std::uint64_t n = bytes.load(std::memory_order_relaxed) + (c > w ? c - w : 0);
    if (totalKnown.load(std::memory_order_acquire)) n = std::min(n, totalBytes.load(std::memory_order_relaxed));
    return n;
  }
};

// How a run ended.
enum class RunStatus { Done, Stopped, Failed };

// An undo's steps, counted by result.
struct UndoCounts {
  std::size_t byResult[5] = {};
  std::size_t Of(UndoStep::Result r) const { return byResult[static_cast<int>(r)]; }
};

// "1.2 MB", "3:04", "1.3 s", "1 file" / "2 files".
std::string Bytes(std::uint64_t n);
std::string Hms(long secs);
std::string Duration(double secs);
std::string Count(std::size_t n, const char* one, const char* many);

// The files left behind in two groups, photos and videos first, each by
// extension, most first, and the switches that would collect the photos
// and videos the rule passed over only for their case or format.
struct LeftBehind {
  std::vector<std::pair<std::string, std::size_t>> media, others;
  std::size_t mediaFiles = 0, otherFiles = 0;
  CollectHint hint;
};
LeftBehind Left(const FileHandler& handler, const Options& o);

// The line that names --library where a run without it saw what it does
// better: many files sent to others/ by the default date rule, or files
// collected from junk folders; "" otherwise.
std::string LibraryHintText(const Options& o, const FileHandler& handler, const Tally& t, const LeftBehind& l);

// What was done, in words: "12 files moved (2 under a numbered name), 21 already in OUTPUT (3 under their
// own names, 18 elsewhere), 2 the same as files placed by this run, 14 imported before (deleted from the library
// since), left in the input".
std::string Done(const Tally& t, bool copy, bool planned);

// The lines of the summary for the media --skip-junk and --exclude left:
// "left 22 junk files (17 in @eaDir, 3 AppleDouble, 2 in #recycle)",
// "left 3 excluded files"; "" for none.
std::string HeldBackText(const Options& o, const scan::LeftFiles& left);

// Under --name, the files that kept their own names and why, a line; "" for none.
std::string KeptNamesText(const Tally& t);

// The line naming the sidecars a run or plan left in the input, a
// different file holding the one name they could take; "" for none. They
// are counted with the other files left too.
std::string SidecarsLeftText(const std::vector<Path>& sidecars);

// The line for the folders below OUTPUT that --skip-duplicates could not
// list; "" for none.
std::string UnlistedText(const Options& o, const FileHandler::Unlisted& unlisted);

// The line for OUTPUT's own folder, left out of the walk of INPUT under a
// library's options; "" where the walk did not meet it.
std::string OutputLeftOutText(const FileHandler& handler);

// The line said at once of a file whose backup failed.
std::string BackupFailedText(const Path& source, const FileBackup& backup, bool kept);

// The line for the files whose backup failed, naming the first failure; "" for none.
std::string BackupsFailedText(const Tally& t, bool copy, bool planned);

// The summary lines of a run for standard error.
std::string RunSummaryText(const Options& o, const FileHandler& handler, const Tally& t, double secs, RunStatus status);

// Why an undo left a file where it is, in words.
std::string LeftWhy(const UndoStep& step);

// The last line of an undo for standard error.
std::string UndoSummary(const UndoCounts& c, const UndoTotals& totals, bool dryRun, double secs);

}  // namespace cli
