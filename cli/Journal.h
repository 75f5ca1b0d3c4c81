#pragma once
// The journal of a run, a file of JSON Lines: a header naming the run, then
// one record per folder the run creates and per file it places, each
// written before the change it tells of. The file records have the shape
// of the --json lines ("type", "action", "source", "destination", "size").
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/run/PlacementJournal.h"
#include "engine/undo/Undo.h"

namespace cli {

// The journal format this version writes, and the only one it reads.
inline constexpr int kJournalFormat = 1;

struct JournalHeader {
  std::string version;
  Path input;
  Path output;
  bool copy = false;
  std::string started;  // UTC, ISO 8601
  std::vector<Path> backups = {};  // --backup DIR, real paths
  // A backup folder's own record of a run (its OUTPUT is the backup folder):
  // the library the run placed into, and that run's stamp there. Such a
  // journal is undone with the library's run, never alone.
  Path backupOf = {};
  std::string backupOfRun = {};
};

class JournalWriter final : public PlacementJournal {
 public:
  // Creates `path`, which must not exist, and writes the header. Throws
  // FileOperationError.
  JournalWriter(const Path& path, const JournalHeader& header);

  void FolderAhead(const Path& folder) override;
  void FileAhead(const PlacedFile& file) override;
  void FilesAhead(std::span<const PlacedFile> files) override;
  void BackupFolderAhead(const Path& folder) override;
  void BackupAhead(const PlacedFile& file) override;
  void Sync() override;

 private:
  void Write(const std::string& line);
  static void Record(std::string& line, const PlacedFile& file);

  Path path_;
  std::mutex mutex_;
  std::unique_ptr<fsys::LogFile> log_;
  // After a failed write nothing more is written: a journal with a gap
  // would hide a placed file.
  std::error_code failed_;
};

// A name beside `taken` that no file holds, for the hint of a run refused
// because its journal exists: the day (UTF-8, "2027-01-04") added to the
// stem, "import.jsonl" -> "import-2027-01-04.jsonl", then "-2", "-3", ...
Path FreeJournalName(const Path& taken, std::string_view day);

struct Journal {
  JournalHeader header;
  std::vector<JournalRecord> records;
  // The copies the run made in its backup folders (source, destination,
  // size, time, file id), and the folders it made there, in journal order.
  std::vector<JournalRecord> backups;
  bool cutShort = false;  // its last line was cut short and is left out
};

// The record of one line exactly as a run writes it (no escapes, no
// "_bytes", keys in its order), read without a JSON library, as the JSON
// library would read it; nothing for any other line.
std::optional<JournalRecord> ReadPlainRecord(std::string_view line);

// Reads a journal. Only its last line may be cut short; anything else that
// is not a journal throws std::runtime_error saying which line.
Journal ReadJournal(const Path& path);

// A journal read from its end, a block at a time, for an undo that never
// holds it whole.
class JournalReader final : public UndoRecords {
 public:
  // Reads the header and checks every record as ReadJournal does, keeping
  // none: a journal refused is refused before any record is given. Throws
  // as ReadJournal. `blockSize`: the bytes read at a time.
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  explicit JournalReader(const Path& path, std::size_t blockSize = kBlock);
  ~JournalReader() override;
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;

  const JournalHeader& Header() const;
  bool CutShort() const { return cutShort_; }  // its last line was cut short and is left out
  // Whether it records copies in backup folders (--backup), and from the
  // next call on, Next gives those records (copies and the folders made for
  // them) instead of the others, from the end again.
  bool HasBackups() const { return hasBackups_; }
  void ReadBackups();

  // The records of the next block read, newest first. Throws
  // FileOperationError, or std::runtime_error for a line that no longer
  // reads as it did.
  void Next(std::vector<JournalRecord>& block) override;

 private:
  struct Lines;
  void Take(std::string_view piece, std::vector<JournalRecord>& block);

  Path path_;
  std::size_t blockSize_;
  std::unique_ptr<Lines> lines_;
  bool cutShort_ = false;
  bool hasBackups_ = false;
  bool backups_ = false;  // Next gives the backups' records
  std::uint64_t begin_ = 0, end_ = 0;  // the records' lines, without the newline after the last
  std::uint64_t at_ = 0;               // read back to here
  std::size_t line_ = 0;               // the number of the next line given
  std::size_t lastLine_ = 0;           // that of the last record
  std::string text_;                   // the block read last
  std::string carry_;                  // of the line it cut, the part after it
};

}  // namespace cli
