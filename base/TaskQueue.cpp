#include "base/TaskQueue.h"

#include <iterator>
#include <utility>

namespace base {

TaskQueue::TaskQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void TaskQueue::Post(Task task) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (!wasEmpty) return;
  queued_.notify_one();
  if (wake_) wake_();
}

PostFunction TaskQueue::Poster() {
  return [this](Task task) { Post(std::move(task)); };
}

bool TaskQueue::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return queued_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
}

std::size_t TaskQueue::Drain(const std::function<void(Task&)>& run) {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  if (batch.empty()) return 0;
  // Puts back, ahead of anything posted since, what this call did not run.
  auto requeue = [&] {
    std::lock_guard lock(mutex_);
    batch.insert(batch.end(), std::make_move_iterator(tasks_.begin()), std::make_move_iterator(tasks_.end()));
    tasks_.swap(batch);
  };
  if (inBatch_) {
    requeue();
    return 0;
  }
  inBatch_ = true;
  const std::size_t count = batch.size();
  // A task that throws leaves the rest of its batch queued.
  while (!batch.empty()) {
    Task task = std::move(batch.front());
    batch.pop_front();
    try {
      run(task);
    } catch (...) {
      inBatch_ = false;
      requeue();
      throw;
    }
  }
  inBatch_ = false;
  bool more;
  {
    std::lock_guard lock(mutex_);
    more = !tasks_.empty();
  }
  if (more && wake_) wake_();
  return count;
}

}  // namespace base
