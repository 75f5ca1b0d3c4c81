#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "base/TaskQueue.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPerThread = 2000;

TEST(TaskQueue, RunsEveryTaskInPostingOrderAndWakesOnlyAnEmptyQueue) {
  std::atomic<int> wakes{0};
  base::TaskQueue queue([&] { ++wakes; });
  std::vector<int> ran;
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t)
    posters.emplace_back([&, t] {
      const auto post = queue.Poster();
      for (int i = 0; i < kPerThread; ++i) post([&ran, t, i] { ran.push_back(t * kPerThread + i); });
    });
  // The owner drains while the posters post.
  std::size_t total = 0;
  while (total < 2 * kPerThread) {
    queue.WaitFor(10ms);
    total += queue.Drain();
  }
  for (auto& p : posters) p.join();
  ASSERT_EQ(ran.size(), 2u * kPerThread);
  // Each thread's tasks in its own order.
  int last[2] = {-1, -1};
  for (int v : ran) {
    const int t = v / kPerThread;
    EXPECT_LT(last[t], v);
    last[t] = v;
  }
  // One wake per batch at the most, never one per task.
  EXPECT_GE(wakes.load(), 1);
  EXPECT_LT(wakes.load(), 2 * kPerThread);
  EXPECT_EQ(queue.Drain(), 0u);
}

TEST(TaskQueue, ADrainFromInsideATaskLetsNothingOvertakeTheBatch) {
  base::TaskQueue queue;
  std::vector<std::string> ran;
  queue.Post([&] {
    ran.push_back("a");
    queue.Post([&] { ran.push_back("c"); });
    EXPECT_TRUE(queue.InBatch());
    EXPECT_EQ(queue.Drain(), 0u);  // a nested message loop
  });
  queue.Post([&] { ran.push_back("b"); });
  EXPECT_EQ(queue.Drain(), 2u);
  EXPECT_FALSE(queue.InBatch());
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TaskQueue, ATaskThatThrowsLeavesTheRestQueuedAheadOfLaterPosts) {
  base::TaskQueue queue;
  std::vector<int> ran;
  queue.Post([&] { ran.push_back(1); });
  queue.Post([] { throw std::runtime_error("task"); });
  queue.Post([&] { ran.push_back(3); });
  EXPECT_THROW(queue.Drain(), std::runtime_error);
  EXPECT_FALSE(queue.InBatch());
  queue.Post([&] { ran.push_back(4); });
  EXPECT_EQ(queue.Drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(TaskQueue, WaitForReturnsWhenATaskArrivesOrTimeRunsOut) {
  base::TaskQueue queue;
  EXPECT_FALSE(queue.WaitFor(1ms));
  std::thread poster([&] {
    std::this_thread::sleep_for(20ms);
    queue.Post([] {});
  });
  EXPECT_TRUE(queue.WaitFor(std::chrono::minutes(1)));
  poster.join();
  EXPECT_EQ(queue.Drain(), 1u);
}

TEST(Event, RaisesEveryHandlerInTheOrderAdded) {
  struct Sender {};
  base::Event<Sender, std::vector<int>> event;
  EXPECT_TRUE(event.Empty());
  event += [](Sender&, std::vector<int>& seen) { seen.push_back(1); };
  event += [](Sender&, std::vector<int>& seen) { seen.push_back(2); };
  Sender sender;
  std::vector<int> seen;
  event.Raise(sender, seen);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

}  // namespace
