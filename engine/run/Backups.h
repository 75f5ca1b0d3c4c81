#pragma once
// The second (and third) copies of a run (--backup DIR): each file placed
// below OUTPUT is copied under the same path below each backup folder,
// never replacing a file, and a move deletes a source only once every copy
// reads back from its own disk with the source's hash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"
#include "engine/fs/PathText.h"
#include "engine/run/Outcome.h"

class PlacementJournal;

// A copy into one backup folder made ahead of its file's turn, with no name
// yet, from the bytes read for its copy into OUTPUT: `folder` is the mirror
// of the folder below OUTPUT.
using BackupAhead = fsys::ExtraCopy;

// A backup that stands for a file, waiting for the flush: what the check
// before its source's delete needs.
struct BackupStanding {
  std::size_t backup;      // which of the run's backups (FileOutcome::backups)
  fsys::FileState placed;  // a copy of this run: the file published
};

class Backups {
 public:
  // `output` is OUTPUT, `folders` the backup folders, in the order given;
  // `journal` (if any) hears of every folder and copy before it is made.
  Backups(fsys::FileSystem& fs, Path output, std::vector<Path> folders, PlacementJournal* journal);

  bool Any() const { return !folders_.empty(); }

  // Any thread: makes each backup's mirror of `folder` (below OUTPUT), for
  // the copy into `folder` to copy into them too (CopyOptions::also).
  // Failures are kept for the turn, which tries again there.
  std::vector<BackupAhead> Ahead(const Path& folder);

  // Job thread: places `source`, which stands placed at `destination`
  // below OUTPUT, under the same path below each backup folder, using the
  // copies made ahead (`ahead`, maybe empty). A failure is told in its
  // FileBackup, never thrown: the file's source stays, the run goes on.
  // `written` hears of each copy published (path, bytes, device), for the
  // flush; `standing` gets what the check before a delete needs, by backup.
  std::vector<FileBackup> Place(const Path& source, const fsys::FileState& sourceState, const Path& destination,
                                std::vector<BackupAhead> ahead,
                                const std::function<void(const Path&, std::uint64_t, std::uint64_t)>& written,
                                std::vector<BackupStanding>& standing);

  // The path below backup folder `backup` that mirrors `destination` below OUTPUT.
  Path Mirror(std::size_t backup, const Path& destination) const;

  // What a run started now would do for `source` placed at `destination`:
  // each backup copied, found identical, or failed (a different file holds
  // its name). Writes nothing.
  std::vector<FileBackup> Plan(const Path& source, const Path& destination) const;

  const std::vector<Path>& Folders() const { return folders_; }

 private:
  // Makes `folder` below a backup folder, and its parents; remembered.
  std::error_code MakeFolder(const Path& folder, Path& failedAt);
  // The state of `target` once it was found holding a file: Identical or Failed.
  FileBackup FoundThere(const Path& source, const Path& target);

  fsys::FileSystem& fs_;
  const Path output_;
  const std::vector<Path> folders_;
  PlacementJournal* const journal_;
  std::mutex foldersMutex_;
  std::unordered_set<Path> madeFolders_;
};

// The XXH3-128 of the regular file `path`, read from its disk through `fs`.
std::error_code HashFile(fsys::FileSystem& fs, const Path& path, Hash128& hash);
