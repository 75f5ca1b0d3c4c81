#pragma once
// The durable batch of a run: what was written is flushed before any
// source is deleted or any file reported, and each delete comes after a
// check that the copy and the source are still what was copied. Reports
// keep the order they are made in.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/run/Backups.h"
#include "engine/run/Outcome.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"

class BackgroundWorker;
class PlacementJournal;

class DurableBatch {
 public:
  DurableBatch(fsys::FileSystem& fs, const std::vector<Path>& files, BackgroundWorker& bw, const OutcomeHook& outcome,
               PlacementJournal* journal = nullptr);

  // `destination` was written (or found holding the file), maybe not yet
  // on disk; it lies on the file system `device` (FileState::device), which
  // the batch's flush then takes in too.
  void RecordUnflushed(const Path& destination, std::uint64_t bytes, std::uint64_t device);

  // Entry `index` is placed; its report follows its delete, which follows
  // the flush, and reports keep their order. `source` gives the size told
  // to the outcome hook; `placed` is what stands at `destination`, and
  // `published` says it is this run's copy; `elsewhere`, an identical file
  // found anywhere below OUTPUT (FileOutcome::elsewhere); `placedByRun`, one
  // this run placed (FileOutcome::placedByRun). `backups` are its copies in
  // the backup folders, `standing` those that stand there: a source is
  // deleted only once every one of them, and its copy below OUTPUT, read
  // back with the source's hash; `hash`, FileOutcome::hash.
  void ReportWhenDurable(std::size_t index, FileOutcome::Action action, const Path& destination, const FileDate& date,
                         bool deleteSource, const fsys::FileState& source, const fsys::FileState& placed = {},
                         bool published = false, bool elsewhere = false, bool placedByRun = false,
                         const std::optional<Hash128>& hash = std::nullopt,
                         std::vector<FileBackup> backups = {}, std::vector<BackupStanding> standing = {});

  // Entry `index`, counted as placed by the identical file `placed` at
  // `destination`, has its source deleted now, not after the batch's flush,
  // with the same checks: for a file of a shot whose leader is renamed next,
  // which waits for no flush. The journal and `destination` are made durable
  // first. Its report is then made with no delete.
  void DeleteNow(std::size_t index, const Path& destination, const fsys::FileState& source,
                 const fsys::FileState& placed);

  // Whether enough waits for a flush to make one now.
  bool Full() const;

  // Flushes what was written, once per file system that holds any of it
  // (a folder below OUTPUT may be a link to, or a mount of, another disk),
  // then deletes and reports what waited for it.
  void Flush();

  // After a failure: deletes nothing more, and reports every file that
  // waited and stands placed, in order. A copy whose source was not deleted
  // (its delete failed or never came) is reported Copied, whatever the run
  // meant to do; an identical file found for a move, whose source was not
  // deleted either, had nothing done for it and is left unreported, as are
  // files whose copy the check found gone or replaced. The flush is still
  // tried, so that the copies left are on disk; its failure is ignored, as
  // the first error is the run's.
  void Abandon();

  static constexpr std::size_t kBatchFiles = 4096;
  static constexpr std::size_t kCopyOnlyBatchFiles = 65536;
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{512} << 20;
  static constexpr std::chrono::milliseconds kBatchTime{1000};

 private:
  // A placed file whose delete or report waits for the flush.
  struct Waiting {
    std::size_t index;
    FileOutcome::Action action;
    bool deleteSource;
    Path destination;
    fsys::FileState source;  // what was copied or compared
    fsys::FileState placed;  // what stands at `destination`
    bool published;          // `destination` is this run's copy
    FileDate date;
    bool stands = true;  // false once the check before the delete found the copy gone or not whole
    bool elsewhere = false;
    bool placedByRun = false;
    std::optional<Hash128> hash;
    std::vector<FileBackup> backups;
    std::vector<BackupStanding> standing;
    bool kept = false;  // a backup failed: the source stays
  };

  // What was written on one file system, not yet flushed.
  struct Unflushed {
    std::uint64_t device;
    std::vector<Path> files;
  };

  void DeleteVerified(Waiting& w);
  // Whether every copy of `w` reads back with its source's hash; a backup
  // that does not is told failed (and this run's copy there taken away).
  bool BackupsVerified(Waiting& w);
  bool ComparedAgain(const Path& existing, const Path& source);
  bool Renumbered(const fsys::FileState& now, const Waiting& w, const Path& source);
  // Whether `a` holds `b`'s bytes (or is `b`); throws where it cannot tell.
  bool SameBytes(const Path& a, const Path& b);
  // What the file system of `path`, on `device`, can do: asked once each.
  const fsys::Abilities& AbilitiesAt(const Path& path, std::uint64_t device);
  // Flushes each file system of `unflushed_`; the first failure, and the
  // folder it was asked for.
  std::error_code FlushAll(Path& failedAt);
  void Report(std::size_t index, FileOutcome::Action action, Path destination, std::uint64_t size,
              std::uint64_t written, FileDate date, bool elsewhere, bool placedByRun,
              const std::optional<Hash128>& hash, std::vector<FileBackup> backups = {}, bool kept = false);

  fsys::FileSystem& fs_;
  const std::vector<Path>& files_;
  BackgroundWorker& bw_;
  const OutcomeHook& outcome_;
  PlacementJournal* const journal_;
  std::vector<Unflushed> unflushed_;  // by file system, nearly always one
  std::size_t unflushedFiles_ = 0;
  std::deque<Waiting> waiting_;
  std::uint64_t batchBytes_ = 0;
  std::chrono::steady_clock::time_point batchStart_{};
  std::map<std::uint64_t, fsys::Abilities> abilities_;  // by device
};
