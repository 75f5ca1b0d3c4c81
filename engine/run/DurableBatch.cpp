#include "engine/run/DurableBatch.h"

#include <string>
#include <utility>

#include "engine/fs/FileOperationError.h"
#include "engine/run/PlacementJournal.h"
#include "worker/BackgroundWorker.h"

DurableBatch::DurableBatch(fsys::FileSystem& fs, const std::vector<Path>& files, BackgroundWorker& bw,
                           const OutcomeHook& outcome, PlacementJournal* journal)
    : fs_(fs), files_(files), bw_(bw), outcome_(outcome), journal_(journal) {}

void DurableBatch::RecordUnflushed(const Path& destination, std::uint64_t bytes, std::uint64_t device) {
  if (unflushed_.empty() && waiting_.empty()) batchStart_ = std::chrono::steady_clock::now();
  auto group = unflushed_.begin();
  while (group != unflushed_.end() && group->device != device) ++group;
  if (group == unflushed_.end()) group = unflushed_.insert(group, Unflushed{device, {}});
  group->files.push_back(destination);
  ++unflushedFiles_;
  batchBytes_ += bytes;
}

void DurableBatch::ReportWhenDurable(std::size_t index, FileOutcome::Action action, const Path& destination,
                                     const FileDate& date, bool deleteSource, const fsys::FileState& source,
                                     const fsys::FileState& placed, bool published, bool elsewhere,
                                     bool placedByRun, const std::optional<Hash128>& hash,
                                     std::vector<FileBackup> backups,
                                     std::vector<BackupStanding> standing) {
  if (!deleteSource && waiting_.empty())
    return Report(index, action, outcome_ ? destination : Path(), source.size, published ? source.size : 0,
                  outcome_ ? date : FileDate{}, elsewhere, placedByRun, hash, std::move(backups));
  if (unflushed_.empty() && waiting_.empty()) batchStart_ = std::chrono::steady_clock::now();
  waiting_.push_back(Waiting{index, action, deleteSource, destination, source, placed, published,
                             outcome_ ? date : FileDate{}, true, elsewhere, placedByRun, hash, std::move(backups),
                             std::move(standing)});
}

bool DurableBatch::Full() const {
  if (unflushed_.empty() && waiting_.empty()) return false;
  // With nothing waiting for it, the flush can wait for the end of the run
  // (one flush instead of one per batch); the bound only caps the list.
  if (waiting_.empty()) return unflushedFiles_ >= kCopyOnlyBatchFiles;
  return unflushedFiles_ >= kBatchFiles || batchBytes_ >= kBatchBytes ||
         std::chrono::steady_clock::now() - batchStart_ >= kBatchTime;
}

void DurableBatch::Flush() {
  // The journal is made durable with the copies, before any source goes;
  // a move by renames flushes neither.
  if (journal_ && (!unflushed_.empty() || !waiting_.empty())) journal_->Sync();
  Path failedAt;
  if (auto ec = FlushAll(failedAt)) throw FileOperationError(FileOperation::Flush, failedAt, ec);
  while (!waiting_.empty()) {
    Waiting& w = waiting_.front();
    if (w.deleteSource && !w.backups.empty() && !BackupsVerified(w)) {
      // Kept in the input, its copies standing: a copy, as far as it went.
      w.kept = true;
      w.deleteSource = false;
      if (w.action == FileOutcome::Action::Moved) w.action = FileOutcome::Action::Copied;
    }
    if (w.deleteSource) DeleteVerified(w);
    const std::size_t index = w.index;
    const FileOutcome::Action action = w.action;
    const std::uint64_t size = w.source.size;
    const std::uint64_t written = w.published ? size : 0;
    Path destination = std::move(w.destination);
    FileDate date = std::move(w.date);
    const bool elsewhere = w.elsewhere, placedByRun = w.placedByRun, kept = w.kept;
    const std::optional<Hash128> hash = w.hash;
    std::vector<FileBackup> backups = std::move(w.backups);
    waiting_.pop_front();
    Report(index, action, std::move(destination), size, written, std::move(date), elsewhere, placedByRun,
           hash, std::move(backups), kept);
  }
  batchBytes_ = 0;
}

void DurableBatch::DeleteNow(std::size_t index, const Path& destination, const fsys::FileState& source,
                            const fsys::FileState& placed) {
  if (journal_) journal_->Sync();
  const Path folder = pathtext::Parent(destination);
  if (auto ec = fs_.Flush(folder, {destination})) throw FileOperationError(FileOperation::Flush, folder, ec);
  Waiting w;
  w.index = index;
  w.action = FileOutcome::Action::Identical;
  w.deleteSource = true;
  w.destination = destination;
  w.source = source;
  w.placed = placed;
  w.published = false;
  DeleteVerified(w);
}

// Each file system is flushed through a folder of its own: that of a file
// written there, which stands on the file's file system whatever links or
// mounts lie on the way from OUTPUT (the run folder may be on another, or
// not made at all when every file was found below OUTPUT already).
std::error_code DurableBatch::FlushAll(Path& failedAt) {
  std::error_code ec;
  std::size_t done = 0;
  for (; done < unflushed_.size(); ++done) {
    const Unflushed& group = unflushed_[done];
    const Path folder = pathtext::Parent(group.files.front());
    // What failed stays, to be tried again by Abandon.
    if ((ec = fs_.Flush(folder, group.files))) {
      failedAt = folder;
      break;
    }
    unflushedFiles_ -= group.files.size();
  }
  unflushed_.erase(unflushed_.begin(), unflushed_.begin() + static_cast<std::ptrdiff_t>(done));
  return ec;
}

// Deletes a source only while its copy is still the file placed, whole,
// and the source still the file that was copied, unchanged since: a source
// edited or grown meanwhile keeps its new content, and this run's stale
// copy is taken away so that no name holds it. Where the check finds that
// the copy does not stand as placed, it says so for Abandon.
void DurableBatch::DeleteVerified(Waiting& w) {
  const Path& source = files_[w.index];
  fsys::FileState copy, now;
  if (auto ec = fs_.Stat(w.destination, copy)) {
    // Another error leaves the copy where it was published, as far as known.
    if (ec == std::errc::no_such_file_or_directory) w.stands = false;
    throw FileOperationError(FileOperation::Verify, w.destination, ec);
  }
  if (w.published) {
    // This run's copy; linking it to its name changed its status time. A
    // file system that gives a file a new inode with a new name (sshfs)
    // cannot tell it by that: there the bytes do.
    const fsys::Abilities& at = AbilitiesAt(w.destination, copy.device);
    if (!copy.regular || !fsys::SameFileOn(at, copy, w.placed) || copy.size != w.source.size ||
        (!at.keepsIdentity && !SameBytes(w.destination, source))) {
      w.stands = false;
      throw FileOperationError(FileOperation::Verify, w.destination, FileProblem::CopyMismatch);
    }
  } else if (!copy.Unchanged(w.placed) && !ComparedAgain(w.destination, source)) {
    // A file found identical, then written in place or replaced (a photo
    // tool saving its edits): the source may hold the only original bytes.
    throw FileOperationError(FileOperation::Verify, w.destination, FileProblem::IdenticalChanged);
  }
  if (auto ec = fs_.Stat(source, now)) throw FileOperationError(FileOperation::Verify, source, ec);
  if (!now.Unchanged(w.source) && !Renumbered(now, w, source)) {
    // Stale either way: taken off its name, or, if that fails, not told as placed.
    w.stands = false;
    if (w.published) fs_.Remove(w.destination);
    throw FileOperationError(FileOperation::Verify, source, FileProblem::SourceChanged);
  }
  if (auto ec = fs_.Remove(source)) throw FileOperationError(FileOperation::Delete, source, ec);
}

bool DurableBatch::BackupsVerified(Waiting& w) {
  bool all = true;
  for (const FileBackup& b : w.backups) all = all && b.state != FileBackup::State::Failed;
  if (!all) return false;
  // Every copy is read back from its own disk, once all of them are
  // flushed, against the hash of the bytes the copy into OUTPUT read (a
  // source changed since fails its state check before the delete); only
  // without one is the source read again.
  const Path& source = files_[w.index];
  Hash128 want, got;
  if (w.hash)
    want = *w.hash;
  else if (auto ec = HashFile(fs_, source, want))
    throw FileOperationError(FileOperation::Verify, source, ec);
  if (w.published) {
    if (auto ec = HashFile(fs_, w.destination, got)) throw FileOperationError(FileOperation::Verify, w.destination, ec);
    if (got != want) {
      // This run's copy is not its source's bytes: taken off its name.
      w.stands = false;
      fs_.Remove(w.destination);
      throw FileOperationError(FileOperation::Verify, w.destination, FileProblem::ReadBackDiffers);
    }
  }
  for (const BackupStanding& s : w.standing) {
    FileBackup& b = w.backups[s.backup];
    std::error_code ec = HashFile(fs_, b.destination, got);
    if (!ec && got == want) continue;
    all = false;
    b.state = FileBackup::State::Failed;
    b.error = FileOperationError(FileOperation::Verify, b.destination, ec ? ec : FileProblem::ReadBackDiffers).what();
    // A copy of this run that is not its source's bytes is taken off its
    // name, while it is still the file published; one found there is left.
    fsys::FileState now;
    if (!ec && s.placed.inode != 0 && !fs_.Stat(b.destination, now) && now.SameFile(s.placed))
      fs_.Remove(b.destination);
  }
  return all;
}

// A source that differs from its state when copied only by its inode, on a
// file system whose inodes say nothing (one may renumber a file it looked
// up again): unchanged if it still holds the bytes of its copy.
bool DurableBatch::Renumbered(const fsys::FileState& now, const Waiting& w, const Path& source) {
  const fsys::FileState& then = w.source;
  if (now.device != then.device || now.regular != then.regular || now.size != then.size ||
      now.modified != then.modified || now.changed != then.changed)
    return false;
  return !AbilitiesAt(source, now.device).keepsIdentity && SameBytes(source, w.destination);
}

bool DurableBatch::SameBytes(const Path& a, const Path& b) {
  fsys::Sameness same = fsys::Sameness::Different;
  if (auto ec = fs_.Compare(a, b, same)) throw FileOperationError(FileOperation::Compare, a, ec);
  return same != fsys::Sameness::Different;
}

const fsys::Abilities& DurableBatch::AbilitiesAt(const Path& path, std::uint64_t device) {
  auto found = abilities_.find(device);
  if (found == abilities_.end()) found = abilities_.emplace(device, fs_.AbilitiesOf(pathtext::Parent(path))).first;
  return found->second;
}

// An identical file changed since its comparison counts only if it holds
// the source's content still: compared once more, unchanged from before that
// comparison to after it, and flushed again as it now stands.
bool DurableBatch::ComparedAgain(const Path& existing, const Path& source) {
  fsys::FileState before, after;
  if (auto ec = fs_.Stat(existing, before)) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    throw FileOperationError(FileOperation::Verify, existing, ec);
  }
  if (!before.regular) return false;
  fsys::Sameness same = fsys::Sameness::Different;
  if (auto ec = fs_.Compare(existing, source, same)) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    throw FileOperationError(FileOperation::Compare, existing, ec);
  }
  if (same != fsys::Sameness::SameContent) return false;
  if (fs_.Stat(existing, after) || !after.Unchanged(before)) return false;
  if (auto ec = fs_.Flush(pathtext::Parent(existing), {existing}))
    throw FileOperationError(FileOperation::Flush, pathtext::Parent(existing), ec);
  return true;
}

void DurableBatch::Abandon() {
  if (journal_ && (!unflushed_.empty() || !waiting_.empty())) {
    try {
      journal_->Sync();
    } catch (...) {
    }
  }
  Path failedAt;
  FlushAll(failedAt);
  while (!waiting_.empty()) {
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    if (!w.stands) continue;
    FileOutcome::Action action = w.action;
    if (w.deleteSource) {
      if (!w.published) continue;
      action = FileOutcome::Action::Copied;
    }
    const std::uint64_t size = w.source.size;
    Report(w.index, action, std::move(w.destination), size, w.published ? size : 0, std::move(w.date), w.elsewhere,
           w.placedByRun, w.hash, std::move(w.backups), w.kept);
  }
  batchBytes_ = 0;
}

// The one place a file's report is made: its text for the window, and
// what it is about for callers that read fields.
void DurableBatch::Report(std::size_t index, FileOutcome::Action action, Path destination, std::uint64_t size,
                          std::uint64_t written, FileDate date, bool elsewhere, bool placedByRun,
                          const std::optional<Hash128>& hash, std::vector<FileBackup> backups, bool kept) {
  if (outcome_)
    outcome_(FileOutcome{index, action, std::move(destination), size, written, std::move(date), elsewhere,
                         placedByRun, nullptr, nullptr, {}, hash, std::move(backups), kept});
  ProgressItem item{index, files_.size(), pathtext::ToUtf8(files_[index])};
  std::string text;
  text.reserve(item.SourcePath.size() + 9);
  text += "coping '";  // spelt so on purpose: users and scripts rely on that spelling
  text += item.SourcePath;
  text += '\'';
  bw_.ReportProgress(Percentage(index, files_.size()), std::move(text), std::move(item));
}
