#include "engine/run/CopyRun.h"

#include <algorithm>
#include <array>

#include "worker/BackgroundWorker.h"

CopyRun::CopyRun(const RunSettings& settings, BackgroundWorker& bw, const std::vector<Path>& files)
    : bw_(bw),
      files_(files),
      batch_(fsys::Current(), files, bw, settings.outcome, settings.journal),
      placer_(fsys::Current(), settings, files, batch_),
      helpers_(Helpers(fsys::Current())),
      group_(settings.journal && settings.erase ? kJournalGroup : 1),
      slots_(std::max<std::size_t>(4, 2 * group_) * (helpers_ + 1)),
      lookahead_(files.size(), slots_.size(), helpers_, group_,
                 [this](std::size_t first, std::size_t count) { PrepareGroup(first, count); }) {}

void CopyRun::PrepareGroup(std::size_t first, std::size_t count) {
  // The lookahead hands out no more than group_ <= kJournalGroup entries.
  std::array<PreparedFile*, kJournalGroup> group;
  for (std::size_t k = 0; k < count; ++k) group[k] = &Slot(first + k);
  placer_.Prepare(first, {group.data(), count});
}

unsigned CopyRun::Helpers(const fsys::FileSystem& fs) {
  // The job thread works ahead too while it would wait.
  return fs.Concurrent() ? HelpersForOneDisk() : 0;
}

void CopyRun::Run() {
  std::size_t i = 0;
  bool aheadStopped = false;
  bool batchFailed = false;  // the failure is the batch's own: a flush, a check, a delete
  try {
    for (; i < files_.size(); ++i) {
      // A stop waits for the sidecars of a media file placed, not to part them.
      if (bw_.CancellationPending() && !placer_.GoesWithMedia(i)) break;
      lookahead_.Take(i);
      PreparedFile& p = Slot(i);
      PlaceOrRetryAlone(i, p);
      placer_.Released(i);
      p = PreparedFile{};
      lookahead_.Release(i);
      if (batch_.Full()) {
        batchFailed = true;
        batch_.Flush();
        batchFailed = false;
      }
    }
    aheadStopped = true;
    StopWorkingAhead(i);
    batchFailed = true;
    batch_.Flush();
  } catch (...) {
    // The first error wins. The helpers stop; the files handled before a
    // file that failed on its own are finished as any batch is (flushed,
    // checked, their sources deleted), but once the batch itself failed
    // nothing more is deleted: a flush that failed is not trusted. Every
    // file that stands placed is reported before the error is: first those
    // that waited in the batch, then the moves renamed ahead of the file in
    // hand.
    try {
      const std::size_t end = aheadStopped ? 0 : lookahead_.Stop();
      if (!batchFailed) {
        try {
          batch_.Flush();
        } catch (...) {
        }
      }
      batch_.Abandon();
      if (!aheadStopped) ReportMovedAhead(i + 1, end);
    } catch (...) {
    }
    throw;
  }
}

// A failure with work held ahead may come from that work (a disk filled by
// copies not yet published, by helpers still copying): the helpers are
// stopped, what they hold is dropped, and the file is tried again alone,
// so that working ahead never fails a run sooner than one file at a time.
void CopyRun::PlaceOrRetryAlone(std::size_t index, PreparedFile& p) {
  if (helpers_ == 0) return placer_.PlaceAtTurn(index, p);
  try {
    return placer_.PlaceAtTurn(index, p);
  } catch (...) {
  }
  const std::size_t end = lookahead_.Pause();
  for (std::size_t j = index + 1; j < end; ++j) {
    PreparedFile& q = Slot(j);
    q.copy.reset();
    q.copyError.clear();
    q.backups.clear();
  }
  p = PreparedFile{};
  PreparedFile* const alone[] = {&p};
  placer_.Prepare(index, alone);
  placer_.PlaceAtTurn(index, p);  // a failure now is the file's own; Run stops the helpers
  lookahead_.Resume();
}

void CopyRun::StopWorkingAhead(std::size_t from) { ReportMovedAhead(from, lookahead_.Stop()); }

void CopyRun::ReportMovedAhead(std::size_t from, std::size_t end) {
  for (std::size_t j = from; j < end; ++j) {
    PreparedFile& p = Slot(j);
    if (p.renamed && !*p.renamed) placer_.ReportRenamed(j, 1, Candidate(p.target, 1), p.target.date, p.hash);
    p = PreparedFile{};
  }
}
