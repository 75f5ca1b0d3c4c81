#include "worker/BackgroundWorker.h"

#include <utility>

// State that posted tasks share with the worker: a task that arrives after
// the worker is gone finds `alive` false and does nothing.
struct BackgroundWorker::Shared {
  std::atomic<bool> alive{true};
  std::atomic<bool> busy{false};
  std::atomic<bool> cancellationPending{false};
};

BackgroundWorker::BackgroundWorker(PostFunction post) : post_(std::move(post)), shared_(std::make_shared<Shared>()) {}

BackgroundWorker::~BackgroundWorker() {
  if (thread_.joinable()) thread_.join();
  shared_->alive = false;
}

void BackgroundWorker::RunWorkerAsync() {
  if (shared_->busy) throw InvalidOperationError("BackgroundWorker is busy: a job is already running");
  // The previous job has posted its completion, so it has (nearly) returned.
  if (thread_.joinable()) thread_.join();
  shared_->cancellationPending = false;
  shared_->busy = true;
  thread_ = std::thread([this] { RunJob(); });
}

void BackgroundWorker::RunJob() {
  DoWorkEventArgs work;
  RunWorkerCompletedEventArgs done;
  try {
    DoWork.Raise(*this, work);
  } catch (...) {
    done.Error = std::current_exception();
  }
  done.Cancelled = !done.Error && work.Cancel;
  done.Result = std::move(work.Result);
  // Posted last, so it runs after every report of this job. Moved, so the
  // job thread keeps no share of the error or the result the owner reads.
  post_([this, shared = shared_, done = std::move(done)]() mutable {
    if (!shared->alive) return;
    shared->busy = false;
    RunWorkerCompleted.Raise(*this, done);
  });
}

void BackgroundWorker::ReportProgress(int percentProgress, std::string userState, ProgressItem item) {
  if (!WorkerReportsProgress) throw InvalidOperationError("BackgroundWorker does not report progress");
  post_([this, shared = shared_, percentProgress, text = std::move(userState), item = std::move(item)]() mutable {
    if (!shared->alive) return;
    ProgressChangedEventArgs e{percentProgress, std::move(text), std::move(item)};
    ProgressChanged.Raise(*this, e);
  });
}

void BackgroundWorker::CancelAsync() {
  if (!WorkerSupportsCancellation) throw InvalidOperationError("BackgroundWorker does not support cancellation");
  shared_->cancellationPending = true;
}

bool BackgroundWorker::CancellationPending() const noexcept { return shared_->cancellationPending; }

bool BackgroundWorker::IsBusy() const noexcept { return shared_->busy; }
