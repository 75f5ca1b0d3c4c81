#pragma once
// The placer of a run's files: each file's place and folders worked out
// ahead on any thread, then, at its turn on the job thread, its rename or
// its copy published under the first free name, never replacing a file, or
// an identical file counted as the file placed.
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"
#include "engine/rules/EarlierCopies.h"
#include "engine/rules/ImportedBefore.h"
#include "engine/rules/LibraryIndex.h"
#include "engine/rules/Sidecars.h"
#include "engine/run/Backups.h"
#include "engine/run/NameClaims.h"
#include "engine/run/Outcome.h"
#include "engine/run/Placement.h"
#include "engine/run/RunSettings.h"

class DurableBatch;
class PlacementJournal;

// What was done for one file ahead of its turn, on any thread: where it goes,
// its folders, an identical file found for a move, the rename of a move, or
// else a copy that has no name yet.
struct PreparedFile {
  Placement target;
  std::optional<Identical> identical;      // a move found its content placed already
  std::optional<std::error_code> renamed;  // once a move's rename was tried
  std::error_code copyError;               // a copy was tried: this or `copy` is set
  std::unique_ptr<fsys::UnnamedCopy> copy;
  fsys::FileState source;         // the source as the copy read it
  std::vector<BackupAhead> backups;  // its copies into the backup folders, with no name yet
  std::optional<Hash128> hash;    // of the content it places (RunSettings::hashes)
  bool identicalChecked = false;  // looked for under every name already
  bool renameAtTurn = false;      // a move whose name an earlier file may take first
  bool deferred = false;          // may repeat a file placed before it: all waits for its turn
  bool importedBefore = false;    // an earlier run placed its content, no longer there: left
  std::exception_ptr failure;     // placing it or making its folders failed
};

// Places the files of one run, never replacing a file. Prepare runs ahead
// on any thread; everything that can clash or be seen (publishing a copy,
// counting a file as placed) runs at the file's turn, on the job thread.
class FilePlacer {
 public:
  // `settings` must outlive the placer.
  FilePlacer(fsys::FileSystem& fs, const RunSettings& settings, const std::vector<Path>& files, DurableBatch& batch);

  const Path& RunFolder() const { return runFolder_; }

  // Any thread: for entries [first, first + group.size()), each file's place
  // and folders, and a move's rename or else a copy with no name. The
  // journal hears of all of a group's renames in one write, before the first
  // of them. Records each file's failure for its turn to raise.
  void Prepare(std::size_t first, std::span<PreparedFile* const> group) noexcept;

  // Job thread, in list order: places entry `index` (or a free numbered name
  // beside it), going on from what was prepared. A media file's sidecars
  // are placed at its turn, before it, beside the name it then takes; their
  // own turns have nothing left to do.
  void PlaceAtTurn(std::size_t index, PreparedFile& p);

  // Whether entry `index` is a sidecar that goes with the media before it:
  // a stop request never ends the run at it, so that the run's count of
  // files handled takes in the sidecars placed with their media.
  bool GoesWithMedia(std::size_t index) const { return sidecars_ && sidecars_->MediaOf(index); }

  // Job thread: entry `index` stands placed (or was dropped); what it
  // claimed ahead of its turn goes.
  void Released(std::size_t index) {
    if (claims_) claims_->Release(index);
  }

  // Job thread: a move's rename put entry `index` at attempt `n`; `hash`
  // is what was read of it before.
  void ReportRenamed(std::size_t index, unsigned n, const Path& destination, const FileDate& date,
                     const std::optional<Hash128>& hash);

 private:
  void MakeFolder(const Path& folder);
  // PlaceAtTurn for a media file, its sidecars found placed or free.
  void PlaceMedia(std::size_t index, PreparedFile& p);
  // Entry `index` stands placed at `destination`.
  void Placed(std::size_t index, const Path& destination, const FileDate& date);
  // Places the sidecars of media entry `index` beside `at`, the name it is
  // about to take: each under exactly its name there, or, where a
  // different file holds that name, left in the input and told to
  // sidecarsLeft. Their reports wait, to be made just before the media's
  // (ReleaseSidecars), or dropped if they are taken back.
  void SidecarsBefore(std::size_t index, const Path& at, const FileDate& date);
  void PlaceSidecar(std::size_t index, PreparedFile& p);
  void SidecarLeft(std::size_t index);
  // A different file took `at` after the sidecars of entry `index` were
  // placed beside it: those renamed go back to their sources, those counted
  // identical are not; a copy published stays, told where it went.
  void TakeSidecarsBack(std::size_t index, const Path& at);
  // Just before a media file's rename, which no flush waits for: the
  // sources of the files of its shot counted as placed by an identical file
  // (the second name a move cut short left among them) are deleted first,
  // so that a run killed after it never leaves one of them in the input
  // without it, where no later run would take it.
  void SidecarSourcesGone();
  void ReleaseSidecars();
  // Counts entry `index` as placed by the identical file at `candidate`,
  // where its sidecars can stand beside it; false where they cannot or it
  // differs.
  bool TakeIdentical(std::size_t index, const Path& candidate, const FileDate& date);
  void Report(std::size_t index, FileOutcome::Action action, const Path& destination, const FileDate& date,
              bool deleteSource, const fsys::FileState& source, const fsys::FileState& placed = {},
              bool published = false, bool elsewhere = false, bool placedByRun = false,
              const std::optional<Hash128>& hash = std::nullopt);
  // Where the sidecar `index` of the media entry `media` goes: beside
  // that media's final name, known once it is placed.
  Placement BesideMedia(std::size_t index, std::size_t media) const;
  // Whether the sidecars of entry `index` can follow it to `candidate`:
  // each of their names there free, or holding that sidecar's content (or
  // that sidecar, placed there already). A media file takes only such a
  // name, and counts as placed by an identical file only there, so that no
  // edit of another photo of its name stands beside it under the name its
  // own would take, and no sidecar is ever numbered on its own.
  bool SidecarsFit(std::size_t index, const Path& candidate);
  // `atTurn`: on the job thread at the file's turn, every file before it placed.
  void PrepareGroup(std::size_t first, std::span<PreparedFile* const> group, bool atTurn);
  // A file's place, folders, and an identical file for a move, or its copy
  // with no name. True when a move's rename is left to do.
  bool PlaceAhead(std::size_t index, PreparedFile& p, bool atTurn);
  // The names entry `index` means to take ahead of its turn, for
  // claims_: its own, and those of the files of its shot; none where it
  // takes none ahead (a sidecar, an identical file found, a failure).
  std::vector<Path> NamesAhead(std::size_t index, const PreparedFile& p) const;
  // Under --skip-imported, for a source of a size an earlier run placed: an
  // identical file in the library first (it stays "already there"), then
  // its hash among the earlier runs' records. True where either holds.
  bool FoundBefore(std::size_t index, PreparedFile& p, std::optional<fsys::FileState>& state, bool atTurn);
  // At its turn: entry `index`, imported before, left in the input, and
  // with it the sidecars and files of its shot, told as left too.
  void LeaveImported(std::size_t index, const PreparedFile& p);
  // A move's rename, or its copy where the rename cannot cross devices.
  void RenameAhead(std::size_t index, PreparedFile& p);
  // An identical file, under any name the rules could give entry `index`,
  // that an earlier run left; with the library, then any file below OUTPUT
  // (and `atTurn`, those this run placed). `source` is the source's state:
  // used if known, else filled in if it had to be read.
  std::optional<Identical> IdenticalUnderAnyName(std::size_t index, const Placement& target,
                                                 std::optional<fsys::FileState>& source, bool atTurn);
  // The run placed entry `index` at `destination`: later files may repeat it.
  void Indexed(std::size_t index, const Path& destination);
  // An identical file at `candidate`, a name of entry `index`, told apart
  // when this run placed it.
  std::optional<Identical> IdenticalAtName(std::size_t index, const Path& candidate);
  // `hash`: the source's, read ahead; else read here when hashes are on.
  void CountAsPlaced(std::size_t index, const Identical& found, const FileDate& date,
                     std::optional<Hash128> hash = std::nullopt);
  void CopyThenPublish(std::size_t index, PreparedFile& p);
  // Entry `index` copied with no name into its folder, hashed as it is read
  // when hashes are on.
  // With `backups`, the copies into the backup folders are made from the
  // same bytes (PreparedFile::backups).
  std::error_code CopyAhead(std::size_t index, PreparedFile& p, bool backups);
  // The hash of entry `index`'s source, read once; the source must still be
  // as `before` after it, else the hash may be of another version than the
  // one recorded (FileProblem::SourceChanged is thrown).
  Hash128 HashOfSource(std::size_t index, const fsys::FileState& before);
  // Whether `there`, the file found at `name`, is a placeholder a killed run
  // left where renames take names by placeholders: the next rename there
  // takes it back, so that the name counts as free, for a shot as for a lone file.
  bool TakenBack(const Path& name, const fsys::FileState& there);
  // Whether `found`, the source itself, is its second name left by a move cut short.
  bool HalfMoved(const Path& source, const Identical& found);
  // Tells the journal, ahead, of a move's rename to attempt `n`.
  void JournalRename(std::size_t index, PreparedFile& p, unsigned n);

  fsys::FileSystem& fs_;
  const Path runFolder_;
  const Path runDay_;
  const bool erase_;
  const std::vector<Path>& files_;
  const CollectOptions& options_;
  const std::vector<bool> first_;
  // Files that may meet one this run placed under a name of theirs, and the
  // names those took (job thread), so that such a meeting is told as one.
  const std::vector<bool> sharesName_;
  std::unordered_set<Path> placedShared_;
  // Under a layout, the moves renamed ahead: the first of each name. A
  // later one may aim at the same folder, and takes its name at its turn,
  // so that the earlier file in the list keeps the plain name.
  const std::vector<bool> renameAhead_;
  const std::function<void(const Path&)> makeFolder_;
  const bool statRenamed_;  // the outcome hook wants a renamed file's size
  const bool hashes_;
  DurableBatch& batch_;
  PlacementJournal* const journal_;
  LibraryIndex* const library_;  // --skip-duplicates
  const ImportedBefore* const imported_;  // --skip-imported
  // The sidecars that go with their media, where any are in the list.
  const sidecars::Links* const sidecars_;
  // All the sidecars the walk matched, listed or not: a media file's date
  // taken may come from them.
  const sidecars::Links* const dating_;
  std::vector<Path>* const sidecarsLeft_;
  std::vector<NameOrigin>* const named_;
  // Under --name with a move: any two files may be given one name.
  std::unique_ptr<NameClaims> claims_;
  // The media file whose sidecars are being placed, on the job thread, and
  // the name it is about to take.
  std::optional<std::size_t> lastMedia_;
  Path lastMediaAt_;
  FileDate lastMediaDate_;
  // The name the media at its turn was planned under, and whether the one it
  // is about to take is that name numbered: the files of its shot are then
  // told as numbered too.
  Path turnName_;
  bool lastMediaNumbered_ = false;
  // The sidecars placed ahead of their media, by entry: where each stands
  // (none: left in the input, or no longer bound to the media's name),
  // beside which name, and how.
  struct SidecarAt {
    // Identical, its source deleted ahead of its media (SidecarSourcesGone): Gone.
    enum class How { Renamed, Published, Identical, Gone };
    Path at, beside;
    How how = How::Published;
  };
  std::unordered_map<std::size_t, SidecarAt> sidecarAt_;  // of the media sidecarsOf_
  std::optional<std::size_t> sidecarsOf_;
  // Their reports, held until the media's own is made.
  struct HeldReport {
    std::size_t index;
    FileOutcome::Action action;
    Path destination;
    FileDate date;
    bool deleteSource;
    fsys::FileState source, placed;
    bool published, elsewhere, placedByRun;
    std::optional<Hash128> hash;
    std::vector<FileBackup> backups;
    std::vector<BackupStanding> standing;
  };
  bool holding_ = false;
  std::vector<HeldReport> held_;
  std::mutex foldersMutex_;
  std::unordered_set<Path> madeFolders_;
  // The numbers known taken of the names lone files met (job thread).
  TakenNumbers taken_;
  // The plain name `plain` of a lone file is held at attempt n, at
  // `candidate`, by a file other than its own: told to taken_.
  void Refused(const Path& plain, unsigned n, const Path& candidate);
  std::mutex earlierMutex_;
  EarlierCopies earlier_;
  // --backup: the copies into the backup folders, those made ahead kept by
  // entry from the start of its copy's publishing to its report (job thread).
  Backups backups_;
  std::unordered_map<std::size_t, std::vector<BackupAhead>> backupsAhead_;
};
