// The placer's part for the sidecars of a media file: at the media's turn
// they are placed first, each under the one name beside the name the media
// then takes, and their reports wait for the media's.
#include <stdexcept>

#include "engine/fs/FileOperationError.h"
#include "engine/run/DurableBatch.h"
#include "engine/run/FilePlacer.h"
#include "engine/run/PlacementJournal.h"

using pathtext::kSep;

void FilePlacer::Placed(std::size_t index, const Path& destination, const FileDate& date) {
  if (!sidecars_ || sidecars_->MediaOf(index)) return;
  lastMedia_ = index;
  lastMediaAt_ = destination;
  lastMediaDate_ = date;
}

Placement FilePlacer::BesideMedia(std::size_t index, std::size_t media) const {
  // Placed only from its media's turn, once that media's name is decided.
  if (lastMedia_ != media) throw std::logic_error("a sidecar's media was not placed before it");
  return WithMedia(lastMediaAt_, files_, *sidecars_, index, lastMediaDate_);
}

bool FilePlacer::SidecarsFit(std::size_t index, const Path& candidate) {
  if (!sidecars_) return true;
  // Its entries follow the media's in the list.
  for (std::size_t j = index + 1; j < files_.size() && sidecars_->MediaOf(j) == index; ++j) {
    const Path beside = Candidate(WithMedia(candidate, files_, *sidecars_, j), 1);
    if (const auto done = sidecarAt_.find(j); done != sidecarAt_.end()) {
      if (!done->second.at.empty() && done->second.at != beside) return false;
      continue;  // there, or left in the input
    }
    fsys::FileState there;
    // Free (or a placeholder taken back), or not to be looked at: placing
    // the sidecar meets that.
    if (fs_.Stat(beside, there) || TakenBack(beside, there)) continue;
    if (!IdenticalAt(fs_, beside, files_[j])) return false;
  }
  return true;
}

void FilePlacer::SidecarsBefore(std::size_t index, const Path& at, const FileDate& date) {
  if (!sidecars_ || !sidecars_->Leads(index)) return;
  lastMedia_ = index;
  lastMediaAt_ = at;
  lastMediaDate_ = date;
  lastMediaNumbered_ = AttemptOf(pathtext::LastPiece(at, kSep), turnName_) > 1;
  struct Holding {
    bool& on;
    ~Holding() { on = false; }
  } holding{holding_ = true};
  for (std::size_t j = index + 1; j < files_.size() && sidecars_->MediaOf(j) == index; ++j) {
    if (sidecarAt_.count(j)) continue;  // placed by an attempt before, beside this name (SidecarsFit)
    PreparedFile q;
    PreparedFile* const alone[] = {&q};
    PrepareGroup(j, alone, true);
    if (q.failure) std::rethrow_exception(q.failure);
    PlaceSidecar(j, q);
  }
}

void FilePlacer::PlaceSidecar(std::size_t index, PreparedFile& p) {
  const Path& source = files_[index];
  const Path destination = Candidate(p.target, 1);
  if (p.renameAtTurn) {
    if (journal_) JournalRename(index, p, 1);
    p.renamed = fs_.RenameNoReplace(source, destination);
  }
  if (p.renamed && !fsys::CrossDevice(*p.renamed)) {
    const std::error_code ec = *p.renamed;
    if (!ec) {
      ReportRenamed(index, 1, destination, p.target.date, p.hash);
      sidecarAt_[index] = {destination, lastMediaAt_, SidecarAt::How::Renamed};
      return;
    }
    if (ec != std::errc::file_exists) throw MoveFailure(fs_, FileOperation::Rename, source, destination, ec);
    if (!TakeIdentical(index, destination, p.target.date)) SidecarLeft(index);
    return;
  }
  CopyThenPublish(index, p);
}

void FilePlacer::SidecarLeft(std::size_t index) {
  sidecarAt_[index] = {Path(), lastMediaAt_, SidecarAt::How::Published};
  if (sidecarsLeft_) sidecarsLeft_->push_back(files_[index]);
}

void FilePlacer::TakeSidecarsBack(std::size_t index, const Path& at) {
  if (!sidecars_) return;
  for (std::size_t j = index + 1; j < files_.size() && sidecars_->MediaOf(j) == index; ++j) {
    const auto done = sidecarAt_.find(j);
    if (done == sidecarAt_.end() || done->second.at.empty() || done->second.beside != at) continue;
    // A copy stays, its report saying where it went (a name the flush
    // expects to find), and no longer binds the media to that name; so does
    // an identical file whose source is gone.
    if (done->second.how == SidecarAt::How::Published || done->second.how == SidecarAt::How::Gone ||
        (done->second.how == SidecarAt::How::Renamed && fs_.RenameNoReplace(done->second.at, files_[j]))) {
      done->second.at.clear();
      continue;
    }
    // Back in the input, or never moved: placed again beside the media's next name.
    std::erase_if(held_, [&](const HeldReport& h) { return h.index == j; });
    sidecarAt_.erase(done);
  }
}

void FilePlacer::SidecarSourcesGone() {
  for (HeldReport& h : held_) {
    if (!h.deleteSource || h.published) continue;
    batch_.DeleteNow(h.index, h.destination, h.source, h.placed);
    h.deleteSource = false;
    if (const auto at = sidecarAt_.find(h.index); at != sidecarAt_.end()) at->second.how = SidecarAt::How::Gone;
  }
}

void FilePlacer::ReleaseSidecars() {
  for (HeldReport& h : held_)
    batch_.ReportWhenDurable(h.index, h.action, h.destination, h.date, h.deleteSource, h.source, h.placed,
                             h.published, h.elsewhere, h.placedByRun, h.hash,
                             std::move(h.backups), std::move(h.standing));
  held_.clear();
}

void FilePlacer::Report(std::size_t index, FileOutcome::Action action, const Path& destination, const FileDate& date,
                        bool deleteSource, const fsys::FileState& source, const fsys::FileState& placed,
                        bool published, bool elsewhere, bool placedByRun, const std::optional<Hash128>& hash) {
  // A file of a shot numbered with it was placed under a numbered name.
  if (holding_ && lastMediaNumbered_ && action != FileOutcome::Action::Identical && sidecars_->IsCompanion(index))
    action = FileOutcome::Action::Renamed;
  // Its backups once it stands placed, under the name it took.
  std::vector<FileBackup> backups;
  std::vector<BackupStanding> standing;
  if (backups_.Any()) {
    std::vector<BackupAhead> ahead;
    if (const auto found = backupsAhead_.find(index); found != backupsAhead_.end()) {
      ahead = std::move(found->second);
      backupsAhead_.erase(found);
    }
    const auto written = [this](const Path& at, std::uint64_t bytes, std::uint64_t device) {
      batch_.RecordUnflushed(at, bytes, device);
    };
    backups = backups_.Place(files_[index], source, destination, std::move(ahead), written, standing);
  }
  if (holding_)
    return held_.push_back({index, action, destination, date, deleteSource, source, placed, published, elsewhere,
                            placedByRun, hash, std::move(backups), std::move(standing)});
  // A media file's sidecars go first, as they were placed: a move across
  // devices deletes their sources before the media's, so that a run killed
  // between leaves the media in the input for the next run to place beside them.
  ReleaseSidecars();
  batch_.ReportWhenDurable(index, action, destination, date, deleteSource, source, placed, published, elsewhere,
                           placedByRun, hash, std::move(backups), std::move(standing));
}
