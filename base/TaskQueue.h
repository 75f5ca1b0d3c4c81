#pragma once
// The posting queue: tasks from any thread, run by one owner thread in
// posting order, every one of them. The owner is woken only when the queue
// was empty, and one wake runs everything queued by then: a job that reports
// thousands of times a second costs one wake-up (and one repaint) per batch,
// not per report.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace base {

using Task = std::function<void()>;
// Queues a task to run later on the owner's thread.
using PostFunction = std::function<void(Task)>;

class TaskQueue {
 public:
  // `wake`, if given, asks the owner thread to call Drain() soon; it is
  // called from the posting thread. Owners without one wait in WaitFor().
  explicit TaskQueue(std::function<void()> wake = {});
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Any thread.
  void Post(Task task);
  // Post() as a function to hand to a poster; the queue must outlive it.
  PostFunction Poster();

  // Owner thread: waits up to `timeout` for a task; true if one is queued.
  bool WaitFor(std::chrono::milliseconds timeout);

  // Owner thread: runs every task queued by now through `run`, in order,
  // and returns their number. Called again from inside one of those tasks
  // (a nested message loop), it runs nothing and returns 0: later tasks must
  // not overtake the rest of the batch, which the outer call goes on with.
  std::size_t Drain(const std::function<void(Task&)>& run = [](Task& task) { task(); });

  // True while Drain() runs the tasks of a batch.
  bool InBatch() const noexcept { return inBatch_; }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Task> tasks_;
  bool inBatch_ = false;
};

}  // namespace base
