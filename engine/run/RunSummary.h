#pragma once
// What a run did and what it left in the input, in the terms both the
// command line's summary and the window's end line use: counts by action,
// fed from the outcome hook, and the files the scan did not collect, by
// extension.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "engine/rules/DestinationRule.h"
#include "engine/run/Outcome.h"
#include "engine/run/Scan.h"

// Files handled, by what became of them. Not synchronised: counted on the
// job thread, read once the job has ended.
struct RunCounts {
  static constexpr std::size_t kActions = 4;  // the values of FileOutcome::Action that place a file
  std::size_t byAction[kActions] = {};
  // Of the identical files: those found anywhere below OUTPUT (--skip-duplicates,
  // this run's own files included); those the same as a file this run placed,
  // however found; the rest stood in OUTPUT under a name the rules give them.
  std::size_t elsewhere = 0;
  std::size_t placedByRun = 0;
  std::size_t placedByRunElsewhere = 0;  // both
  // Sidecars taken along with their media (--sidecars), counted apart.
  std::size_t sidecars = 0;
  std::size_t withShot = 0;  // files placed with another of their shot
  // Left in the input as imported before (--skip-imported), sidecars apart.
  std::size_t importedBefore = 0;
  // Under --name, the files that kept their own names, by why, in words
  // ("no time of day known"), as first met.
  std::vector<std::pair<std::string_view, std::size_t>> keptNames;

  void Add(const FileOutcome& f) {
    if (f.action == FileOutcome::Action::ImportedBefore) {
      if (!f.sidecarOf) ++importedBefore;
      return;
    }
    if (f.sidecarOf) {
      ++sidecars;
      return;
    }
    if (f.shotOf) ++withShot;
    if (f.named.from == NameOrigin::From::Own) CountKept(KeptWhy(f.named.missing));
    ++byAction[static_cast<std::size_t>(f.action)];
    if (f.elsewhere) ++elsewhere;
    if (f.placedByRun) ++placedByRun;
    if (f.placedByRun && f.elsewhere) ++placedByRunElsewhere;
  }
  std::size_t Of(FileOutcome::Action a) const { return byAction[static_cast<std::size_t>(a)]; }
  // Why a file kept its own name under --name: the value its template lacked.
  static std::string_view KeptWhy(std::optional<layout::Token> missing);
  void CountKept(std::string_view why) {
    for (auto& [known, n] : keptNames)
      if (known == why) return void(++n);
    keptNames.emplace_back(why, 1);
  }
  // Written or renamed into the output: moved, copied and numbered.
  std::size_t Placed() const;
  // Every file told to the outcome hook.
  std::size_t Handled() const;
  // The identical files whose content OUTPUT held before the run (the rest
  // repeat a file this run placed), and of those the ones under a name the
  // rules give them.
  std::size_t AlreadyInOutput() const { return Of(FileOutcome::Action::Identical) - placedByRun; }
  std::size_t UnderOwnName() const { return AlreadyInOutput() - (elsewhere - placedByRunElsewhere); }
};

// One extension of the files left behind, as written (UTF-8, with its dot;
// "" for names without one), how many files have it, and whether it is a
// photo's or a video's.
struct LeftKind {
  std::string extension;
  std::size_t files = 0;
  bool media = false;
  bool operator==(const LeftKind&) const = default;
};

// The files the scan met and did not collect: their number, how many of
// them are photos and videos, and their extensions, most files first, ties
// by extension.
struct NotCollected {
  std::vector<LeftKind> kinds;
  std::size_t files = 0;
  std::size_t media = 0;
  std::size_t Others() const { return files - media; }
};

// True for an extension (UTF-8, with its dot) that the table knows as a
// photo's or a video's, in any letter case, collected by default or not:
// a user who finds one of those left has lost track of a picture, while a
// ".nomedia" or ".thm" left is expected.
bool IsPhotoOrVideo(std::string_view extension);

NotCollected ListNotCollected(const std::unordered_map<Path, std::size_t>& skipped);

// The switches of the command line that would collect the photos and
// videos a run under `options` left ("--ignore-case", "--ext heic,jpeg"),
// and how many files they would collect. The command line's summary and
// the window's tooltip both word their hint from it.
struct CollectHint {
  std::vector<std::string> switches;
  std::size_t files = 0;
  // "--ignore-case --ext heic,jpeg"; "" without switches.
  std::string Switches() const;
  // "brindlecot-sort --ignore-case --ext heic INPUT OUTPUT"; "" without switches.
  std::string Command() const;
};
CollectHint HintToCollect(const NotCollected& left, const CollectOptions& options);

// An extension as a list shows it: "without extension" for none; quoted
// ('.JPG ') when it holds a space, which would not show at its end and
// would blur where it ends within a list. Other characters are left as
// they are, for the caller's own escaping.
std::string ExtensionLabel(std::string_view extension);

// The media --skip-junk and --exclude left in the input: the junk by why,
// most files first, ties by why; the excluded; the junk folders that could
// not be listed, whose files are not counted.
struct HeldBack {
  std::vector<std::pair<std::string, std::size_t>> junk;
  std::size_t junkFiles = 0;
  std::size_t excluded = 0;
  std::size_t unreadJunkFolders = 0;
};
HeldBack ListHeldBack(const scan::LeftFiles& left);

// The files of a run collected from below a junk folder below `input` (what
// --skip-junk would have left), and the first few names of the topmost such
// folders (UTF-8, each once), for a hint to name them.
struct FromJunk {
  static constexpr std::size_t kNamed = 3;
  std::size_t files = 0;
  std::vector<std::string> folders;
  bool moreFolders = false;
};
FromJunk CollectedFromJunk(const std::vector<Path>& files, const Path& input);

// What a window hands from its job to its end line: the counts, whether
// the scan went through (the total and the listing are known only then),
// the files collected and what was left.
struct RunSummary {
  RunCounts counts;
  bool scanned = false;
  std::size_t collected = 0;
  NotCollected left;
};
