#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Event.h"
#include "base/TaskQueue.h"
#include "base/Utf8.h"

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

// UTF-8 as every layer reads it: what is valid, what replaces the rest, the
// columns, and UTF-16 both ways.
TEST(Utf8, DecodesValidatesAndConvertsAlike) {
  struct Case {
    std::string text;
    bool valid;
    std::string replaced;
    std::size_t columns;
  };
  const std::vector<Case> cases = {
      {"plain.jpg", true, "plain.jpg", 9},
      {"caf\xc3\xa9", true, "caf\xc3\xa9", 4},
      {"e\xcc\x81", true, "e\xcc\x81", 1},                       // a combining accent
      {"\xe5\x86\x99\xe7\x9c\x9f", true, "\xe5\x86\x99\xe7\x9c\x9f", 4},  // two wide characters
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80", 2},          // an emoji
      {"a\xff" "b", false, "a\xef\xbf\xbd" "b", 3},
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd", 2},          // overlong
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 3},  // a surrogate
      {"\xe5\x86", false, "\xef\xbf\xbd\xef\xbf\xbd", 2},          // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8::Valid(c.text), c.valid);
    EXPECT_EQ(utf8::Replaced(c.text), c.replaced);
    EXPECT_EQ(utf8::Width(c.text), c.columns);
    // Through UTF-16 and back, a valid text is itself; the rest its replacement.
    EXPECT_EQ(utf8::FromUtf16(std::u16string_view(utf8::ToUtf16(c.text))), c.replaced);
  }
  EXPECT_EQ(utf8::ToUtf16(std::string("\xf0\x9f\x98\x80")), std::u16string(u"\U0001F600"));
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(utf8::FromUtf16(std::u16string_view(lone, 3)), "a\xef\xbf\xbd" "b");
}

}  // namespace
