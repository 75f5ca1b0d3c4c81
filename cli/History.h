#pragma once
// A library's own record of the runs into it: below OUTPUT/.brindlecot/runs
// each run's journal (<stamp>.jsonl, the format of --journal), the list of
// the files it placed with their hashes (<stamp>.xxh128, as xxh128sum writes
// it) and, once an undo of the run finished, <stamp>.undone. <stamp> is the
// run's start in UTC without colons (2027-01-04T125959Z), with -2, -3, ...
// where that one is taken.
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/Journal.h"
#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"
#include "engine/run/PlacementJournal.h"

namespace cli {

struct RecordedRun {
  std::string stamp;
  Path journal;
  Path hashList;
  bool undone = false;
};

// The runs recorded below OUTPUT/.brindlecot/runs, oldest first; none when there is no history.
std::vector<RecordedRun> RecordedRuns(const Path& output);

Path HistoryFolder(const Path& output);  // OUTPUT/.brindlecot

// The stamp of a run started at `started` ("2027-01-04T12:59:59Z", as a
// journal's header has it): "2027-01-04T125959Z".
std::string RunStamp(std::string_view started);

// Marks `run` undone (once is enough: marked again, it stays so). Throws
// FileOperationError.
void MarkUndone(const RecordedRun& run);

// The recorded run that `journal` (by its real path, whose header is
// `header`) stands for: the journal itself, or, for a --journal FILE
// written beside OUTPUT's history, the one the same run recorded there.
std::optional<RecordedRun> RecordedRunOf(const Path& journal, const JournalHeader& header);

// One line of a hash list as xxh128sum writes it: "HEX  path\n". `relative`
// is bytes (UTF-8 where they are), folders separated by '/'. A backslash is
// written as it is, which xxh128sum reads back as it is; a name with a line
// break cannot stand on one line, and takes the escaped form of later
// xxh128sum (a leading '\', "\\" and "\n" inside the name).
std::string HashLine(const Hash128& hash, std::string_view relative);

// A run's hash list, one line appended per file placed, as its outcome is
// told (the file is durable by then). After a failed write nothing more is
// written, and Failed() says why.
class HashListWriter {
 public:
  // Creates `path`, which must not exist; its lines name files below `output`.
  // Throws FileOperationError.
  HashListWriter(const Path& path, Path output);

  // Appends the line of `placed`, a path below OUTPUT.
  void Add(const Path& placed, const Hash128& hash);
  // The same for a file whose outcome told no hash: its bytes read once
  // here. A file that cannot be read fails the list.
  void Add(const Path& placed);
  // Makes the list durable; its first failure, or that of a write before.
  // A list of no line is removed: xxh128sum -c refuses an empty one, and a
  // run's journal tells that it placed nothing.
  std::error_code Finish();
  std::error_code Failed() const { return failed_; }
  const Path& File() const { return path_; }

 private:
  Path path_;
  Path output_;  // with a separator at its end
  std::unique_ptr<fsys::LogFile> log_;
  std::size_t lines_ = 0;
  std::error_code failed_;
};

// What recording a run in OUTPUT's history holds open: its place, its
// journal and its hash list.
struct RunRecording {
  RecordedRun run;
  std::unique_ptr<JournalWriter> journal;
  std::unique_ptr<HashListWriter> hashes;
};

// Starts recording a run into `header.output`: the runs folder made as
// needed, a stamp of `header.started` that no run there holds, the journal
// (with `header`) and the hash list created. Throws FileOperationError.
RunRecording StartRecording(const JournalHeader& header);

// A backup folder's own record of a run into a library: the copies placed
// below it, as a journal of copies (its header's `backupOf` naming the
// library's run) and a hash list, in DIR/.brindlecot/runs, so that DIR is
// checked alone.
struct BackupRecording {
  Path folder;
  RunRecording recording;
};

// Starts recording into each of `library.backups` the run `library`
// records in its OUTPUT under `stamp`. Throws FileOperationError.
std::vector<BackupRecording> StartBackupRecordings(const JournalHeader& library, const std::string& stamp);

// Marks undone the records the backup folders of the run `header` (recorded
// in its library under `stamp`) kept of it. Throws FileOperationError.
void MarkBackupsUndone(const JournalHeader& header, const std::string& stamp);

// Tells each backup folder's journal of the folders and copies made below
// it, as its own folders and files; the library's own records it leaves.
class BackupJournals final : public PlacementJournal {
 public:
  explicit BackupJournals(std::vector<BackupRecording>& recordings) : recordings_(recordings) {}
  void FolderAhead(const Path&) override {}
  void FileAhead(const PlacedFile&) override {}
  void FilesAhead(std::span<const PlacedFile>) override {}
  void BackupFolderAhead(const Path& folder) override;
  void BackupAhead(const PlacedFile& file) override;
  void Sync() override;

 private:
  JournalWriter* Below(const Path& path) const;
  std::vector<BackupRecording>& recordings_;
};

// Tells two journals alike: --journal FILE and the one in OUTPUT's history.
class BothJournals final : public PlacementJournal {
 public:
  BothJournals(PlacementJournal& first, PlacementJournal& second) : first_(first), second_(second) {}
  void FolderAhead(const Path& folder) override;
  void FileAhead(const PlacedFile& file) override;
  void FilesAhead(std::span<const PlacedFile> files) override;
  void BackupFolderAhead(const Path& folder) override;
  void BackupAhead(const PlacedFile& file) override;
  void Sync() override;

 private:
  PlacementJournal& first_;
  PlacementJournal& second_;
};

}  // namespace cli
