// The lookahead: every entry prepared exactly once and before the consumer
// takes it, in whole groups, never more than a window past the consumer,
// nothing prepared while paused or after a stop.
#include "engine/run/Lookahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// Counts the preparations of each entry and checks the window as they run.
struct Recorder {
  Recorder(std::size_t total, std::size_t windowSize) : window(windowSize), prepared(total), slot(windowSize) {
    for (auto& p : prepared) p = 0;
  }
  void Prepare(std::size_t i) {
    if (i >= released.load() + window) beyondWindow = true;
    if (std::this_thread::get_id() != consumer) onHelper = true;
    ++prepared[i];
    slot[i % window] = i;  // what the consumer must find in the slot
  }
  const std::size_t window;
  std::thread::id consumer = std::this_thread::get_id();
  std::vector<std::atomic<int>> prepared;
  std::vector<std::size_t> slot;
  std::atomic<std::size_t> released{0};
  std::atomic<bool> beyondWindow{false};
  std::atomic<bool> onHelper{false};
};

struct Shape {
  std::size_t total;
  std::size_t window;
  unsigned helpers;
  std::size_t group = 1;
};

void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.total << " entries, window " << s.window << ", " << s.helpers << " helpers, groups of " << s.group;
}

class LookaheadShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(LookaheadShapes, EachEntryOnceInOrderWithinTheWindow) {
  const Shape s = GetParam();
  const std::size_t window = std::max(s.window, s.group);  // a window holds a group
  Recorder r(s.total, window);
  std::atomic<bool> badGroup{false};
  Lookahead ahead(s.total, s.window, s.helpers, s.group, [&](std::size_t first, std::size_t count) {
    // Whole groups from the list's start, the last one maybe shorter.
    if (first % s.group != 0 || (count != s.group && first + count != s.total)) badGroup = true;
    for (std::size_t i = first; i < first + count; ++i) r.Prepare(i);
  });
  for (std::size_t i = 0; i < s.total; ++i) {
    ahead.Take(i);
    ASSERT_EQ(r.prepared[i].load(), 1) << "entry " << i;
    ASSERT_EQ(r.slot[i % window], i) << "slot of entry " << i;
    r.released = i + 1;
    ahead.Release(i);
  }
  EXPECT_EQ(ahead.Stop(), s.total);
  for (std::size_t i = 0; i < s.total; ++i) EXPECT_EQ(r.prepared[i].load(), 1) << "entry " << i;
  EXPECT_FALSE(r.beyondWindow);
  EXPECT_FALSE(badGroup);
  if (s.helpers == 0) {
    EXPECT_FALSE(r.onHelper) << "with no helpers everything runs on the consumer's thread";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LookaheadShapes,
                         ::testing::Values(Shape{0, 4, 2},     // nothing to do
                                           Shape{1, 4, 2},     // one entry: no helper started
                                           Shape{50, 1, 2},    // a window of one: strictly in turn
                                           Shape{50, 3, 0},    // no helpers: all on the consumer
                                           Shape{500, 8, 1}, Shape{500, 8, 3},
                                           Shape{500, 600, 2},  // a window wider than the list
                                           Shape{500, 64, 1, 16}, Shape{503, 48, 3, 16},  // groups, a short last one
                                           Shape{50, 10, 2, 16},  // a window narrower than a group
                                           Shape{7, 64, 2, 16}    // one short group: no helper started
                                           ));

TEST(Lookahead, PauseHoldsClaimsUntilResume) {
  constexpr std::size_t kTotal = 200, kWindow = 16;
  Recorder r(kTotal, kWindow);
  Lookahead ahead(kTotal, kWindow, 2, [&](std::size_t i) { r.Prepare(i); });
  std::size_t i = 0;
  for (; i < 20; ++i) {
    ahead.Take(i);
    r.released = i + 1;
    ahead.Release(i);
  }
  const std::size_t end = ahead.Pause();
  ASSERT_GE(end, i);
  ASSERT_LE(end, i + kWindow);
  int total = 0;
  for (std::size_t j = 0; j < kTotal; ++j) {
    total += r.prepared[j].load();
    EXPECT_EQ(r.prepared[j].load(), j < end ? 1 : 0) << "entry " << j;
  }
  // Helpers that would claim now find the pause; give them the chance.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int after = 0;
  for (std::size_t j = 0; j < kTotal; ++j) after += r.prepared[j].load();
  EXPECT_EQ(after, total) << "prepared while paused";
  ahead.Resume();
  for (; i < kTotal; ++i) {
    ahead.Take(i);
    ASSERT_EQ(r.prepared[i].load(), 1) << "entry " << i;
    r.released = i + 1;
    ahead.Release(i);
  }
  EXPECT_FALSE(r.beyondWindow);
}

TEST(Lookahead, StopMidwayPreparesNothingMore) {
  constexpr std::size_t kTotal = 1000, kWindow = 8;
  Recorder r(kTotal, kWindow);
  auto ahead = std::make_unique<Lookahead>(kTotal, kWindow, 3, [&](std::size_t i) { r.Prepare(i); });
  for (std::size_t i = 0; i < 10; ++i) {
    ahead->Take(i);
    r.released = i + 1;
    ahead->Release(i);
  }
  const std::size_t end = ahead->Stop();
  EXPECT_GE(end, 10u);
  EXPECT_LE(end, 10 + kWindow);
  ahead.reset();  // joins the helpers
  for (std::size_t j = 0; j < kTotal; ++j) EXPECT_EQ(r.prepared[j].load(), j < end ? 1 : 0) << "entry " << j;
}

}  // namespace
