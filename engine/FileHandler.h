#pragma once
// The sorting engine: collects the media files below an input folder and
// copies or moves them into a dated, sorted tree below an output folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stack>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/rules/DestinationRule.h"
#include "engine/rules/ImportedBefore.h"
#include "engine/rules/LibraryIndex.h"
#include "engine/fs/FileOperationError.h"
#include "engine/run/Outcome.h"
#include "engine/run/Scan.h"
#include "engine/rules/Sidecars.h"
#include "engine/fs/PathText.h"

class BackgroundWorker;
class PlacementJournal;


class FileHandler {
 public:
  // "InPutDir" is spelt so on purpose: users and scripts rely on that spelling.
  FileHandler(Path InPutDir, Path OutputDir, CollectOptions options = {});

  // Walks the whole input tree and collects the media files. With a worker,
  // a stop request ends the walk between folders. Throws FileOperationError.
  void StartExplore();
  void StartExplore(const BackgroundWorker& bw);

  // Copies (with Erase: moves) every collected file, reporting after each
  // one through bw. A stop request ends the run between files, never
  // between a media file and its sidecars. Throws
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

  // Whether CopyFiles hashes every file it places (RunSettings::hashes); off by default.
  void SetHashes(bool on) { hashes_ = on; }

  // What earlier runs placed in OUTPUT (--skip-imported): a run or plan
  // leaves in the input each source of that size and content that does not
  // stand in the library; none by default. Must outlive the run.
  void SetImportedBefore(const ImportedBefore* imported) { imported_ = imported; }

  // What a run or plan does with what stands below the output already
  // (--skip-duplicates), and whether the walk leaves OUTPUT out; nothing
  // beyond today's names by default. Set before StartExplore.
  void SetLibraryOptions(LibraryOptions library) { library_ = std::move(library); }

  // The backup folders (--backup): every file a run places below OUTPUT is
  // copied under the same path below each, and a move deletes a source
  // only once every copy reads back as it; none by default.
  void SetBackups(std::vector<Path> folders) { backups_ = std::move(folders); }

  // With LibraryOptions::outputApart, where the walk met OUTPUT (found by
  // identity, whatever its spelling) and left it out with all below it:
  // INPUT itself where both are one folder, then nothing was walked.
  const std::vector<Path>& OutputLeftOut() const noexcept { return outputLeftOut_; }
  bool OutputIsInput() const { return !outputLeftOut_.empty() && outputLeftOut_.front() == in; }

  // The folders below OUTPUT that --skip-duplicates could not list, once a
  // run or plan walked it: their files were not looked at, and a file they
  // hold may have been placed again. How many, and the first few.
  struct Unlisted {
    std::size_t folders = 0;
    std::vector<Path> first;
  };
  const Unlisted& LibraryUnlisted() const noexcept { return unlisted_; }

  // What a run started now (moving with `Erase`) would do with each file,
  // told to the hook set above, against what stands on disk now: numbered
  // names where another file holds the name, identical files counted as
  // placed, copies an earlier run left recognised. Writes nothing. With a
  // worker, a stop request ends the plan between files.
  void PlanRun(bool Erase, const BackgroundWorker* bw) const;

  // Files the scan met and did not collect, counted by extension (with its
  // dot, as written; "" for names without one), and with them the sidecars
  // the last run or plan left.
  std::unordered_map<Path, std::size_t> Skipped() const;

  // The sidecars (--sidecars) the last run or plan left in the input, in
  // list order: a different file held the one name beside their media's.
  const std::vector<Path>& SidecarsLeft() const noexcept { return sidecarsLeft_; }

  // Keeps the full paths of the files not collected too, for a caller that
  // lists them; off by default, as they may be many more than the media.
  void KeepSkippedFiles(bool keep) { left_.KeepPaths(keep); }
  const std::vector<Path>& SkippedFiles() const noexcept { return left_.Paths(); }
  // The input folder as the run spells it: every file's path starts with it.
  const Path& Input() const noexcept { return in; }

  // All the scan left, with the junk and excluded media by why.
  const scan::LeftFiles& Left() const noexcept { return left_; }


  // The run folder a run started now would use: OUTPUT/dd-MM-yyyy/, or
  // under a layout OUTPUT itself.
  Path RunFolder() const;
  // The day of a run started now, "dd-MM-yyyy".
  static Path RunDay();

  // The folder below the run folder for `filedir`, ending with a separator.
  static Path GetCorrectDir(const Path& filedir) { return destination::Folder(filedir, CollectOptions{}, nullptr); }
  // The same, with the kinds of the extensions `options` collects.
  static Path GetCorrectDir(const Path& filedir, const CollectOptions& options) {
    return destination::Folder(filedir, options, nullptr);
  }
  // The same, telling in `date` (if given) what dated the file.
  static Path GetCorrectDir(const Path& filedir, const CollectOptions& options, FileDate* date) {
    return destination::Folder(filedir, options, date);
  }

  // The kind `options` collects the extension `ext` (no dot) as, if any.
  static std::optional<MediaKind> KindOf(PathView ext, const CollectOptions& options) {
    return destination::KindOf(ext, options);
  }

  // Percentage after handling entry `index` of `total`.
  static int Percentage(std::size_t index, std::size_t total) { return ::Percentage(index, total); }

 private:
  void Explore();
  // OUTPUT's identity, for a walk that leaves it out; none without
  // LibraryOptions::outputApart or while there is no OUTPUT.
  void FindOutput();
  void CreateDirectory(const Path& dirName);
  // The output's files by size, for --skip-duplicates; none without it.
  // A stop request ends the walk between folders.
  std::unique_ptr<LibraryIndex> IndexLibrary(const BackgroundWorker* bw) const;
  // Whether `source`, standing as `state`, holds what an earlier run placed
  // (SetImportedBefore); read only where its size is one of those.
  bool ImportedBeforeHolds(fsys::FileSystem& fs, const Path& source, const fsys::FileState& state) const;
  // The outcome hook, naming a sidecar's media where there are any.
  OutcomeHook Outcomes() const;
  std::span<const Path> SidecarsOf(std::size_t index) const { return sidecars_.Of(index); }

  std::vector<Path> FileList;
  std::stack<Path, std::vector<Path>> Directory;
  // Junk folders still to be counted (with CollectOptions::skipJunk).
  std::vector<scan::JunkFolder> junkFolders_;
  Path in;
  Path out;
  CollectOptions options_;
  scan::LeftFiles left_;
  // The sidecars the scan found beside the media; with
  // CollectOptions::sidecars they are entries of FileList too, each right
  // after its media, and their outcomes name that media.
  sidecars::Links sidecars_;
  OutcomeHook outcome_;
  bool outcomeSizes_ = false;
  PlacementJournal* journal_ = nullptr;
  std::vector<Path> backups_;
  bool hashes_ = false;
  const ImportedBefore* imported_ = nullptr;
  LibraryOptions library_;
  std::optional<fsys::FileState> output_;
  std::vector<Path> outputLeftOut_;
  // Told by the job's walk, read once the job has ended.
  mutable Unlisted unlisted_;
  mutable std::vector<Path> sidecarsLeft_;
  // Under --name, where each entry's name came from, told by the last run or plan.
  mutable std::vector<NameOrigin> named_;
};
