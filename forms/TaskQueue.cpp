#include "forms/TaskQueue.h"

#include <iterator>
#include <utility>

namespace forms {

TaskQueue::TaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void TaskQueue::Post(Application::Task task) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wake) wake_();
}

void TaskQueue::Drain(const std::function<void(Application::Task&)>& run,
                      const std::function<void(std::size_t)>& afterBatch) {
  std::deque<Application::Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  if (batch.empty()) return;
  // A task that opens a nested loop (a dialog) must not let later tasks
  // overtake the rest of this batch; the outer drain goes on where it stopped.
  if (inBatch_) {
    std::lock_guard lock(mutex_);
    batch.insert(batch.end(), std::make_move_iterator(tasks_.begin()), std::make_move_iterator(tasks_.end()));
    tasks_.swap(batch);
    return;
  }
  inBatch_ = true;
  const std::size_t count = batch.size();
  for (auto& task : batch) run(task);
  batch.clear();
  inBatch_ = false;
  afterBatch(count);
  bool more;
  {
    std::lock_guard lock(mutex_);
    more = !tasks_.empty();
  }
  if (more) wake_();
}

}  // namespace forms
