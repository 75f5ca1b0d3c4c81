#include "cli/History.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/fs/FileOperationError.h"
#include "engine/rules/LibraryIndex.h"

namespace cli {

namespace {

constexpr std::string_view kJournalExt = ".jsonl", kHashListExt = ".xxh128", kUndoneExt = ".undone";

Path RunsFolder(const Path& output) { return pathtext::Join(HistoryFolder(output), BC_PATH("runs")); }

Path FileOf(const Path& runs, const std::string& stamp, std::string_view ext) {
  return pathtext::Join(runs, pathtext::FromUtf8(stamp + std::string(ext)));
}

RecordedRun RunAt(const Path& runs, std::string stamp) {
  RecordedRun run;
  run.journal = FileOf(runs, stamp, kJournalExt);
  run.hashList = FileOf(runs, stamp, kHashListExt);
  fsys::FileState st;
  run.undone = !fsys::Current().Stat(FileOf(runs, stamp, kUndoneExt), st);
  run.stamp = std::move(stamp);
  return run;
}

// A stamp's time and its number (1 for none), or nothing for a name of
// another shape: "2027-01-04T125959Z-3" -> ("2027-01-04T125959Z", 3).
std::optional<std::pair<std::string_view, unsigned>> StampParts(std::string_view stamp) {
  constexpr std::string_view kShape = "dddd-dd-ddTddddddZ";
  if (stamp.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    if (kShape[i] == 'd' ? !digit : stamp[i] != kShape[i]) return std::nullopt;
  }
  const std::string_view number = stamp.substr(kShape.size());
  if (number.empty()) return std::pair{stamp, 1u};
  if (number.size() < 2 || number.size() > 6 || number[0] != '-' || number[1] == '0') return std::nullopt;
  unsigned n = 0;
  for (const char c : number.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 2) return std::nullopt;
  return std::pair{stamp.substr(0, kShape.size()), n};
}

// The first line of the file `path` (up to 64 KiB), or nothing when it cannot be read.
std::optional<std::string> FirstLine(const Path& path) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (fsys::Current().OpenToRead(path, file)) return std::nullopt;
  std::string head(64 * 1024, '\0');
  std::size_t got = 0;
  if (file->ReadAt(0, head.data(), head.size(), got)) return std::nullopt;
  head.resize(got);
  const auto end = head.find('\n');
  return end == std::string::npos ? std::nullopt : std::optional(head.substr(0, end));
}

}  // namespace

Path HistoryFolder(const Path& output) { return pathtext::Join(output, kLibraryFolder); }

std::string RunStamp(std::string_view started) {
  std::string stamp;
  for (const char c : started)
    if (c != ':') stamp += c;
  return stamp;
}

std::vector<RecordedRun> RecordedRuns(const Path& output) {
  const Path runs = RunsFolder(output);
  std::vector<std::string> stamps;
  // No history (or none that can be read) holds no runs.
  (void)fsys::Current().List(runs, [&](const fsys::DirEntry& e) {
    if (e.type != fsys::EntryType::File) return;
    const std::string name = pathtext::ToUtf8(e.name);
    if (name.size() <= kJournalExt.size() || name.substr(name.size() - kJournalExt.size()) != kJournalExt) return;
    std::string stamp = name.substr(0, name.size() - kJournalExt.size());
    if (StampParts(stamp)) stamps.push_back(std::move(stamp));
  });
  std::sort(stamps.begin(), stamps.end(), [](const std::string& a, const std::string& b) {
    return *StampParts(a) < *StampParts(b);
  });
  std::vector<RecordedRun> recorded;
  for (std::string& stamp : stamps) recorded.push_back(RunAt(runs, std::move(stamp)));
  return recorded;
}

void MarkUndone(const RecordedRun& run) {
  Path mark = run.journal.substr(0, run.journal.size() - kJournalExt.size());
  mark += pathtext::FromUtf8(std::string(kUndoneExt));
  std::unique_ptr<fsys::LogFile> log;
  std::error_code ec = fsys::Current().CreateLog(mark, log);
  if (ec == std::errc::file_exists) return;
  if (!ec) ec = log->Sync();
  if (ec) throw FileOperationError(FileOperation::Journal, mark, ec);
}

std::optional<RecordedRun> RecordedRunOf(const Path& journal, const JournalHeader& header) {
  const Path runs = RunsFolder(header.output);
  const PathView name = pathtext::LastPiece(journal, pathtext::kSep);
  const std::string utf8 = pathtext::ToUtf8(name);
  if (pathtext::Parent(journal) == runs && utf8.size() > kJournalExt.size() &&
      utf8.substr(utf8.size() - kJournalExt.size()) == kJournalExt) {
    std::string stamp = utf8.substr(0, utf8.size() - kJournalExt.size());
    if (StampParts(stamp)) return RunAt(runs, std::move(stamp));
  }
  // A journal written beside the history is the same bytes as its twin
  // there: the same header line, the same size.
  const std::string base = RunStamp(header.started);
  fsys::FileState own, st;
  if (fsys::Current().Stat(journal, own)) return std::nullopt;
  const auto head = FirstLine(journal);
  if (!head) return std::nullopt;
  for (const RecordedRun& run : RecordedRuns(header.output)) {
    const auto parts = StampParts(run.stamp);
    if (parts->first != base || fsys::Current().Stat(run.journal, st) || st.size != own.size) continue;
    if (FirstLine(run.journal) == head) return run;
  }
  return std::nullopt;
}

std::string HashLine(const Hash128& hash, std::string_view relative) {
  const bool escaped = relative.find('\n') != std::string_view::npos;
  std::string line;
  line.reserve(relative.size() + 40);
  if (escaped) line += '\\';
  line += HexOf(hash);
  line += "  ";
  if (!escaped) {
    line += relative;
  } else {
    for (const char c : relative) {
      if (c == '\\')
        line += "\\\\";
      else if (c == '\n')
        line += "\\n";
      else
        line += c;
    }
  }
  line += '\n';
  return line;
}

HashListWriter::HashListWriter(const Path& path, Path output) : path_(path), output_(std::move(output)) {
  if (output_.empty() || output_.back() != pathtext::kSep) output_ += pathtext::kSep;
  if (auto ec = fsys::Current().CreateLog(path, log_)) throw FileOperationError(FileOperation::Journal, path, ec);
}

void HashListWriter::Add(const Path& placed, const Hash128& hash) {
  if (failed_ || placed.compare(0, output_.size(), output_) != 0) return;
  Path relative = placed.substr(output_.size());
  if constexpr (pathtext::kSep != '/') std::replace(relative.begin(), relative.end(), pathtext::kSep, PathChar('/'));
  failed_ = log_->Append(HashLine(hash, pathtext::ToUtf8(relative)));
  if (!failed_) ++lines_;
}

void HashListWriter::Add(const Path& placed) {
  if (failed_) return;
  std::unique_ptr<fsys::ReadableFile> file;
  if ((failed_ = fsys::Current().OpenToRead(placed, file))) return;
  ContentHasher hasher;
  std::vector<unsigned char> buffer(1 << 20);
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if ((failed_ = file->ReadAt(at, buffer.data(), buffer.size(), got))) return;
    if (got == 0) break;
    hasher.Add(buffer.data(), got);
    at += got;
  }
  Add(placed, hasher.Value());
}

std::error_code HashListWriter::Finish() {
  if (failed_) return failed_;
  if (lines_ == 0) {
    log_.reset();
    failed_ = fsys::Current().Remove(path_);
  } else {
    failed_ = log_->Sync();
  }
  return failed_;
}

RunRecording StartRecording(const JournalHeader& header) {
  const Path runs = RunsFolder(header.output);
  Path failedAt;
  if (auto ec = fsys::MakeFolders(fsys::Current(), runs, {}, failedAt))
    throw FileOperationError(FileOperation::CreateFolder, failedAt, ec);
  const std::string base = RunStamp(header.started);
  for (unsigned n = 1;; ++n) {
    const std::string stamp = n == 1 ? base : base + "-" + std::to_string(n);
    RecordedRun run = RunAt(runs, stamp);
    fsys::FileState st;
    if (run.undone || !fsys::Current().Stat(run.hashList, st)) continue;
    RunRecording recording;
    try {
      recording.journal = std::make_unique<JournalWriter>(run.journal, header);
    } catch (const FileOperationError& e) {
      // Another run took the stamp meanwhile: the next one.
      if (e.Reason() == std::errc::file_exists && n < 1000) continue;
      throw;
    }
    recording.hashes = std::make_unique<HashListWriter>(run.hashList, header.output);
    recording.run = std::move(run);
    return recording;
  }
}

std::vector<BackupRecording> StartBackupRecordings(const JournalHeader& library, const std::string& stamp) {
  std::vector<BackupRecording> recordings;
  for (const Path& folder : library.backups) {
    // Copies into DIR, whatever the run did with its sources.
    JournalHeader header{library.version, library.input, folder, true, library.started, {}, library.output, stamp};
    recordings.push_back({folder, StartRecording(header)});
  }
  return recordings;
}

void MarkBackupsUndone(const JournalHeader& header, const std::string& stamp) {
  // Recorded at the same start: only the runs of its stamp (or one numbered after it) are read.
  const std::string base = RunStamp(header.started);
  for (const Path& folder : header.backups)
    for (const RecordedRun& run : RecordedRuns(folder)) {
      if (run.undone || run.stamp.compare(0, base.size(), base) != 0) continue;
      Journal journal;
      try {
        journal = ReadJournal(run.journal);
      } catch (const std::exception&) {
        continue;  // no record of this run, then
      }
      if (journal.header.backupOf == header.output && journal.header.backupOfRun == stamp) MarkUndone(run);
    }
}

JournalWriter* BackupJournals::Below(const Path& path) const {
  for (const BackupRecording& r : recordings_)
    if (path.size() > r.folder.size() && path.compare(0, r.folder.size(), r.folder) == 0 &&
        (r.folder.back() == pathtext::kSep || path[r.folder.size()] == pathtext::kSep))
      return r.recording.journal.get();
  return nullptr;
}

void BackupJournals::BackupFolderAhead(const Path& folder) {
  if (JournalWriter* journal = Below(folder)) journal->FolderAhead(folder);
}

void BackupJournals::BackupAhead(const PlacedFile& file) {
  if (JournalWriter* journal = Below(file.destination)) journal->FileAhead(file);
}

void BackupJournals::Sync() {
  for (BackupRecording& r : recordings_) r.recording.journal->Sync();
}

void BothJournals::BackupFolderAhead(const Path& folder) {
  first_.BackupFolderAhead(folder);
  second_.BackupFolderAhead(folder);
}

void BothJournals::BackupAhead(const PlacedFile& file) {
  first_.BackupAhead(file);
  second_.BackupAhead(file);
}

void BothJournals::FolderAhead(const Path& folder) {
  first_.FolderAhead(folder);
  second_.FolderAhead(folder);
}

void BothJournals::FileAhead(const PlacedFile& file) {
  first_.FileAhead(file);
  second_.FileAhead(file);
}

void BothJournals::FilesAhead(std::span<const PlacedFile> files) {
  first_.FilesAhead(files);
  second_.FilesAhead(files);
}

void BothJournals::Sync() {
  first_.Sync();
  second_.Sync();
}

}  // namespace cli
