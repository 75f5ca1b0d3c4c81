#pragma once
// Runs one job at a time on its own thread and delivers its progress reports
// and its completion on the owner's thread, through the posting function it
// was given, in the order the job made them.
#include <any>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/Event.h"
#include "base/TaskQueue.h"

class BackgroundWorker;

struct DoWorkEventArgs {
  // Set by the job when it stopped on a stop request.
  bool Cancel = false;
  // What the job hands to its completion, as a value: set on the job
  // thread, read on the owner's once the job has ended.
  std::any Result;
};

// What a report is about, beside its text: entry Index of Total, and its
// source path (UTF-8). Total is 0 for a report about no entry.
struct ProgressItem {
  std::size_t Index = 0;
  std::size_t Total = 0;
  std::string SourcePath;
  bool operator==(const ProgressItem&) const = default;
};

struct ProgressChangedEventArgs {
  int ProgressPercentage = 0;
  std::string UserState;  // UTF-8 text
  ProgressItem Item;
};

struct RunWorkerCompletedEventArgs {
  std::exception_ptr Error;  // what ended the job, if it failed
  bool Cancelled = false;
  // The job's DoWorkEventArgs::Result, also when it failed or stopped: a
  // job that failed may still say how far it got.
  std::any Result;
};

// A call the worker refuses in its current state.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class BackgroundWorker {
 public:
  using Task = base::Task;
  // Queues a task to run later on the owner's thread, in posting order.
  using PostFunction = base::PostFunction;

  explicit BackgroundWorker(PostFunction post);
  // Waits for a running job; its undelivered events are dropped.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  bool WorkerReportsProgress = false;
  bool WorkerSupportsCancellation = false;

  base::Event<BackgroundWorker, DoWorkEventArgs> DoWork;
  base::Event<BackgroundWorker, ProgressChangedEventArgs> ProgressChanged;
  base::Event<BackgroundWorker, RunWorkerCompletedEventArgs> RunWorkerCompleted;

  // Owner's thread. Starts DoWork on the job thread; throws
  // InvalidOperationError while a job runs.
  void RunWorkerAsync();
  // Job thread. Posts a report and returns at once.
  void ReportProgress(int percentProgress, std::string userState, ProgressItem item = {});
  // Any thread. Records a stop request; the job decides where to stop.
  void CancelAsync();

  bool CancellationPending() const noexcept;
  // True from RunWorkerAsync until RunWorkerCompleted is raised.
  bool IsBusy() const noexcept;

 private:
  struct Shared;
  void RunJob();

  PostFunction post_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
