#pragma once
// The posting queue both backends share: tasks from any thread, run on the
// user-interface thread in posting order. The thread is woken only when the
// queue was empty, and one wake runs everything queued by then: a job that
// reports thousands of times a second costs one wake-up and one repaint per
// batch, not per report.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "forms/Forms.h"

namespace forms {

class TaskQueue {
 public:
  // `wake` asks the user-interface thread to call Drain() soon; it is called
  // from any thread.
  explicit TaskQueue(std::function<void()> wake);

  // Any thread.
  void Post(Application::Task task);

  // User-interface thread: runs every queued task through `run`, in order,
  // then `afterBatch` with their number.
  void Drain(const std::function<void(Application::Task&)>& run, const std::function<void(std::size_t)>& afterBatch);

  // True while Drain() runs the tasks of a batch.
  bool InBatch() const noexcept { return inBatch_; }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Application::Task> tasks_;
  bool inBatch_ = false;
};

}  // namespace forms
