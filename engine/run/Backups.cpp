#include "engine/run/Backups.h"

#include <array>
#include <utility>

#include "engine/fs/FileOperationError.h"
#include "engine/run/PlacementJournal.h"

namespace {

Path Bare(Path path) {
  while (path.size() > 1 && path.back() == pathtext::kSep) path.pop_back();
  return path;
}

FileBackup Failed(Path destination, FileOperation op, const Path& path, std::error_code ec,
                  FileOperationError::Side side = FileOperationError::Side::On) {
  return {std::move(destination), FileBackup::State::Failed, FileOperationError(op, path, ec, side).what()};
}

}  // namespace

Backups::Backups(fsys::FileSystem& fs, Path output, std::vector<Path> folders, PlacementJournal* journal)
    : fs_(fs), output_(Bare(std::move(output))), folders_(std::move(folders)), journal_(journal) {}

Path Backups::Mirror(std::size_t backup, const Path& destination) const {
  // Every destination a run gives lies below OUTPUT.
  Path below = destination.compare(0, output_.size(), output_) == 0 ? destination.substr(output_.size()) : destination;
  Path root = folders_[backup];
  while (root.size() > 1 && root.back() == pathtext::kSep) root.pop_back();
  if (below.empty() || below.front() != pathtext::kSep) root += pathtext::kSep;
  return root + below;
}

std::error_code Backups::MakeFolder(const Path& folder, Path& failedAt) {
  Path bare = folder;
  while (bare.size() > 1 && bare.back() == pathtext::kSep) bare.pop_back();
  std::lock_guard lock(foldersMutex_);
  if (madeFolders_.count(bare)) return {};
  std::function<void(const Path&)> ahead;
  if (journal_) ahead = [this](const Path& f) { journal_->BackupFolderAhead(f); };
  std::error_code ec;
  try {
    ec = fsys::MakeFolders(fs_, bare, ahead, failedAt);
  } catch (const FileOperationError& e) {
    // The journal could not be written: nothing is made without its record.
    failedAt = e.FilePath();
    return e.Reason();
  }
  if (!ec) madeFolders_.insert(bare);
  return ec;
}

std::vector<BackupAhead> Backups::Ahead(const Path& folder) {
  std::vector<BackupAhead> ahead(folders_.size());
  for (std::size_t b = 0; b < folders_.size(); ++b) {
    BackupAhead& a = ahead[b];
    a.folder = Mirror(b, folder);
    Path failedAt;
    a.error = MakeFolder(a.folder, failedAt);
  }
  return ahead;
}

FileBackup Backups::FoundThere(const Path& source, const Path& target) {
  fsys::Sameness same = fsys::Sameness::Different;
  if (auto ec = fs_.Compare(target, source, same)) return Failed(target, FileOperation::Compare, target, ec);
  if (same == fsys::Sameness::Different) return Failed(target, FileOperation::Copy, target, FileProblem::NameTaken);
  return {target, FileBackup::State::Identical, {}};
}

std::vector<FileBackup> Backups::Place(const Path& source, const fsys::FileState& sourceState,
                                       const Path& destination, std::vector<BackupAhead> ahead,
                                       const std::function<void(const Path&, std::uint64_t, std::uint64_t)>& written,
                                       std::vector<BackupStanding>& standing) {
  std::vector<FileBackup> result;
  result.reserve(folders_.size());
  for (std::size_t b = 0; b < folders_.size(); ++b) {
    const Path target = Mirror(b, destination);
    const Path folder = pathtext::Parent(target);
    // A name taken there decides before any byte is copied.
    fsys::FileState there;
    if (!fs_.Stat(target, there)) {
      result.push_back(FoundThere(source, target));
      if (result.back().state == FileBackup::State::Identical) {
        written(target, 0, there.device);
        standing.push_back({b, {}});
      }
      continue;
    }
    std::unique_ptr<fsys::UnnamedCopy> copy;
    std::error_code ec;
    // A copy made ahead into another folder (the file's name was numbered
    // elsewhere, or it went beside an identical file) is made again here.
    if (b < ahead.size() && ahead[b].copy && ahead[b].folder == pathtext::Join(folder, PathView())) {
      copy = std::move(ahead[b].copy);
    } else {
      Path failedAt;
      if ((ec = MakeFolder(folder, failedAt))) {
        result.push_back(Failed(target, FileOperation::CreateFolder, failedAt, ec));
        continue;
      }
      fsys::FileState copied;
      if ((ec = fs_.CopyUnnamed(source, folder, copy, copied))) {
        result.push_back(Failed(target, FileOperation::Copy, target, ec, FileOperationError::Side::To));
        continue;
      }
    }
    const fsys::FileState placed = copy->State();
    try {
      if (journal_) journal_->BackupAhead({FileOutcome::Action::Copied, true, source, target, sourceState, placed});
    } catch (const FileOperationError& e) {
      result.push_back({target, FileBackup::State::Failed, e.what()});
      continue;
    }
    bool linked = false;
    ec = copy->Publish(target, linked);
    if (ec == std::errc::file_exists) {
      result.push_back(FoundThere(source, target));
      if (result.back().state == FileBackup::State::Identical && !fs_.Stat(target, there)) {
        written(target, 0, there.device);
        standing.push_back({b, {}});
      }
      continue;
    }
    if (ec) {
      result.push_back(Failed(target, linked ? FileOperation::Link : FileOperation::Rename, target, ec,
                              FileOperationError::Side::To));
      continue;
    }
    written(target, placed.size, placed.device);
    standing.push_back({b, placed});
    result.push_back({target, FileBackup::State::Copied, {}});
  }
  return result;
}

std::vector<FileBackup> Backups::Plan(const Path& source, const Path& destination) const {
  std::vector<FileBackup> result;
  for (std::size_t b = 0; b < folders_.size(); ++b) {
    const Path target = Mirror(b, destination);
    fsys::FileState there;
    if (fs_.Stat(target, there)) {
      result.push_back({target, FileBackup::State::Copied, {}});
      continue;
    }
    fsys::Sameness same = fsys::Sameness::Different;
    if (auto ec = fs_.Compare(target, source, same))
      result.push_back(Failed(target, FileOperation::Compare, target, ec));
    else if (same == fsys::Sameness::Different)
      result.push_back(Failed(target, FileOperation::Copy, target, FileProblem::NameTaken));
    else
      result.push_back({target, FileBackup::State::Identical, {}});
  }
  return result;
}

std::error_code HashFile(fsys::FileSystem& fs, const Path& path, Hash128& hash) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fs.OpenToRead(path, file)) return ec;
  ContentHasher hasher;
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  const auto buffer = std::make_unique<unsigned char[]>(kChunk);
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if (auto ec = file->ReadAt(at, buffer.get(), kChunk, got)) return ec;
    if (got == 0) break;
    hasher.Add(buffer.get(), got);
    at += got;
  }
  hash = hasher.Value();
  return {};
}
