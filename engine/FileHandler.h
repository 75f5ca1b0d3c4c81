#pragma once
// The sorting engine: collects the media files below an input folder and
// copies or moves them into a dated, sorted tree below an output folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stack>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/DestinationRule.h"
#include "engine/FileOperationError.h"
#include "engine/PathText.h"
#include "engine/dates/DateSources.h"

class BackgroundWorker;
class PlacementJournal;

// Which files the scan collects, and where the year and month folders come
// from. The default is the rule the window uses: the six extensions, in
// lower case, dated by the name rule.
struct CollectOptions {
  // Cameras write ".JPG" and phones ".MOV"; taking them is a user's choice,
  // so that a default run leaves exactly the files it always left.
  bool ignoreCase = false;
  // Further extensions (lower case, without the dot) and the kind folder
  // each goes to, for formats the default rule predates (".heic", ".jpeg").
  std::vector<std::pair<Path, MediaKind>> extra;
  // The sources of the year and month folders, tried in order; a file none
  // dates goes to others/. Only the name rule by default, so that a default
  // run places every file where it always did and reads no file's content.
  std::vector<DateSource> dateFrom{DateSource::Name};
};

// What became of one file. Told in list order, as the file's report is
// posted, so that a caller can account for every file without parsing the
// report's text.
struct FileOutcome {
  enum class Action {
    Moved,      // placed under its planned name, the source gone
    Copied,     // placed under its planned name, the source kept
    Identical,  // a file with its content already stood there: nothing written
    Renamed,    // another file held the planned name: placed as "name (n).ext"
  };
  std::size_t index = 0;  // into Files()
  Action action = Action::Moved;
  Path destination;
  // Bytes of the file. A move by rename learns it only when sizes are asked
  // for (one more stat per file); else 0 there.
  std::uint64_t size = 0;
  // Bytes copied for it (0 for a rename or an identical file). Against the
  // copy counter (fsys::SetCopyCounter) it tells the bytes copied so far for
  // files not yet reported.
  std::uint64_t written = 0;
  // The source that gave its year and month folders and "YYYY-MM", or none
  // where it went to others/.
  FileDate date;
};
using OutcomeHook = std::function<void(const FileOutcome&)>;

class FileHandler {
 public:
  // "InPutDir" is spelt so on purpose: users and scripts rely on that spelling.
  FileHandler(Path InPutDir, Path OutputDir, CollectOptions options = {});

  // Walks the whole input tree and collects the media files. With a worker,
  // a stop request ends the walk between folders. Throws FileOperationError.
  void StartExplore();
  void StartExplore(const BackgroundWorker& bw);

  // Copies (with Erase: moves) every collected file, reporting after each
  // one through bw. A stop request ends the run between files. Throws
  // FileOperationError on the first failure; files handled before stay done.
  void CopyFiles(bool Erase, BackgroundWorker& bw);

  // Writes every collected path to standard output, one per line.
  // "CrateTxt" is spelt so on purpose: users and scripts rely on that spelling.
  void CrateTxt();

  // The collected files, in collection order.
  const std::vector<Path>& Files() const noexcept { return FileList; }

  // Calls `each` with every collected file and the full destination a run
  // today would give it before name clashes with existing files; writes nothing.
  void Plan(const std::function<void(const Path& source, const Path& destination)>& each) const;

  // Called on the job thread for every handled file, in list order, when its
  // report is posted; none by default. With `sizes`, a move by rename also
  // states the file it placed to tell its size.
  void SetOutcomeHook(OutcomeHook hook, bool sizes);

  // Told of every folder and file CopyFiles places, before it does; none by
  // default. The journal must outlive the run.
  void SetJournal(PlacementJournal* journal) { journal_ = journal; }

  // What a run started now (moving with `Erase`) would do with each file,
  // told to the hook set above, against what stands on disk now: numbered
  // names where another file holds the name, identical files counted as
  // placed, copies an earlier run left recognised. Writes nothing. With a
  // worker, a stop request ends the plan between files.
  void PlanRun(bool Erase, const BackgroundWorker* bw) const;

  // Files the scan met and did not collect, counted by extension (with its
  // dot, as written; "" for names without one).
  const std::unordered_map<Path, std::size_t>& Skipped() const noexcept { return skipped_; }

  // Keeps the full paths of the files not collected too, for a caller that
  // lists them; off by default, as they may be many more than the media.
  void KeepSkippedFiles(bool keep) { keepSkipped_ = keep; }
  const std::vector<Path>& SkippedFiles() const noexcept { return skippedFiles_; }

  // The run folder a run started now would use.
  Path RunFolder() const;

  // The folder below the run folder for `filedir`, ending with a separator.
  static Path GetCorrectDir(const Path& filedir);
  // The same, with the kinds of the extensions `options` collects.
  static Path GetCorrectDir(const Path& filedir, const CollectOptions& options);
  // The same, telling in `date` (if given) what dated the file.
  static Path GetCorrectDir(const Path& filedir, const CollectOptions& options, FileDate* date);

  // The kind `options` collects the extension `ext` (no dot) as, if any.
  static std::optional<MediaKind> KindOf(PathView ext, const CollectOptions& options);

  // Percentage after handling entry `index` of `total`.
  static int Percentage(std::size_t index, std::size_t total);

 private:
  void Explore();
  void CreateDirectory(const Path& dirName);
  void CountSkipped(PathView ext);

  std::vector<Path> FileList;
  std::stack<Path, std::vector<Path>> Directory;
  Path in;
  Path out;
  CollectOptions options_;
  std::unordered_map<Path, std::size_t> skipped_;
  // The first few extensions met, looked up without hashing: a tree
  // holds few kinds of files, met over and over.
  std::vector<std::pair<Path, std::size_t*>> commonSkipped_;
  bool keepSkipped_ = false;
  std::vector<Path> skippedFiles_;
  OutcomeHook outcome_;
  bool outcomeSizes_ = false;
  PlacementJournal* journal_ = nullptr;
};
