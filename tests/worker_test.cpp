#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/FalseWarning.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"

namespace {

using support::TaskQueue;

struct Harness {
  // Declared before the worker so that it is destroyed after it: the worker posts through this
  // queue until its job has ended.
  TaskQueue queue;
  BackgroundWorker bw{queue.Poster()};
  std::vector<std::string> events;  // in delivery order, on the test's thread
  bool completed = false;
  RunWorkerCompletedEventArgs result;

  Harness() {
    bw.WorkerReportsProgress = true;
    bw.WorkerSupportsCancellation = true;
    bw.ProgressChanged += [this](BackgroundWorker&, ProgressChangedEventArgs& e) {
      events.push_back(std::to_string(e.ProgressPercentage) + " " + e.UserState);
    };
    bw.RunWorkerCompleted += [this](BackgroundWorker& sender, RunWorkerCompletedEventArgs& e) {
      events.push_back(sender.IsBusy() ? "done while busy" : "done");
      result = e;
      completed = true;
    };
  }
  // A failed ASSERT here returns from this helper only, not from the calling test. The flag stays
  // true after a run, so a test that starts a second job must clear it first.
  void WaitForCompletion() { ASSERT_TRUE(support::DrainUntil(queue, [this] { return completed; })); }
};

TEST(BackgroundWorker, DeliversReportsInOrderThenTheCompletionOnTheOwnersThread) {
  Harness h;
  const auto owner = std::this_thread::get_id();
  std::thread::id jobThread, reportThread;
  h.bw.DoWork += [&](BackgroundWorker& bw, DoWorkEventArgs&) {
    jobThread = std::this_thread::get_id();
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    for (int i = 1; i <= 500; ++i) bw.ReportProgress(i / 5, "r" + std::to_string(i));
    BRINDLECOT_FALSE_WARNING_END
  };
  h.bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs&) { reportThread = std::this_thread::get_id(); };
  h.bw.RunWorkerAsync();
  EXPECT_TRUE(h.bw.IsBusy());
  h.WaitForCompletion();
  EXPECT_NE(jobThread, owner);
  EXPECT_EQ(reportThread, owner);
  ASSERT_EQ(h.events.size(), 501u);
  for (int i = 1; i <= 500; ++i) EXPECT_EQ(h.events[static_cast<std::size_t>(i - 1)], std::to_string(i / 5) + " r" + std::to_string(i));
  EXPECT_EQ(h.events.back(), "done");
  EXPECT_FALSE(h.result.Error);
  EXPECT_FALSE(h.result.Cancelled);
  EXPECT_FALSE(h.bw.IsBusy());
}

TEST(BackgroundWorker, RefusesASecondStartWhileBusyAndRunsAgainAfter) {
  Harness h;
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  h.bw.DoWork += [&](BackgroundWorker&, DoWorkEventArgs&) {
    // Counting entries shows that the refused start ran nothing: two accepted starts leave 2. The
    // spin below keeps the first job running until the refusal has been checked.
    ++runs;
    while (!release) std::this_thread::yield();
  };
  h.bw.RunWorkerAsync();
  EXPECT_THROW(h.bw.RunWorkerAsync(), InvalidOperationError);
  release = true;
  h.WaitForCompletion();
  // Busy until the completion is delivered, not merely until the job returned.
  h.completed = false;
  h.bw.RunWorkerAsync();
  h.WaitForCompletion();
  EXPECT_EQ(runs, 2);
}

TEST(BackgroundWorker, CarriesTheJobsErrorAndCancellationToTheCompletion) {
  {
    Harness h;
    h.bw.DoWork += [](BackgroundWorker& bw, DoWorkEventArgs& e) {
      bw.ReportProgress(50, "half");
      e.Result = std::string("one file done");
      throw std::runtime_error("disk full");
    };
    h.bw.RunWorkerAsync();
    h.WaitForCompletion();
    EXPECT_EQ(h.events, (std::vector<std::string>{"50 half", "done"}));
    EXPECT_EQ(support::What(h.result.Error), "disk full");
    EXPECT_FALSE(h.result.Cancelled);
    // What the job set before it failed still reaches the owner.
    ASSERT_NE(std::any_cast<std::string>(&h.result.Result), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(h.result.Result), "one file done");
  }
  {
    Harness h;
    std::atomic<bool> sawRequest{false};
    h.bw.DoWork += [&](BackgroundWorker& bw, DoWorkEventArgs& e) {
      while (!bw.CancellationPending()) std::this_thread::yield();
      sawRequest = true;
      e.Cancel = true;
      e.Result = 7;
    };
    h.bw.RunWorkerAsync();
    h.bw.CancelAsync();
    h.WaitForCompletion();
    EXPECT_TRUE(sawRequest);
    EXPECT_TRUE(h.result.Cancelled);
    // The pointer form of any_cast gives null on a wrong type, so the test stops here instead of
    // throwing at the cast below.
    ASSERT_NE(std::any_cast<int>(&h.result.Result), nullptr);
    EXPECT_EQ(std::any_cast<int>(h.result.Result), 7);
  }
  {
    // A new job starts without an old request.
    Harness h;
    // Starts true so that only a job that really ran and saw no request can make it false.
    bool pending = true;
    h.bw.DoWork += [&](BackgroundWorker& bw, DoWorkEventArgs&) { pending = bw.CancellationPending(); };
    h.bw.CancelAsync();
    h.bw.RunWorkerAsync();
    h.WaitForCompletion();
    EXPECT_FALSE(pending);
  }
}

TEST(BackgroundWorker, RefusesWhatItsSettingsDoNotAllow) {
  TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  EXPECT_THROW(bw.ReportProgress(1, "x"), InvalidOperationError);
  EXPECT_THROW(bw.CancelAsync(), InvalidOperationError);
}

TEST(BackgroundWorker, DestructionWaitsForTheJobAndDropsItsEvents) {
  TaskQueue queue;
  std::atomic<bool> finished{false};
  bool delivered = false;
  {
    BackgroundWorker bw(queue.Poster());
    bw.WorkerReportsProgress = true;
    bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs&) { delivered = true; };
    bw.DoWork += [&](BackgroundWorker& w, DoWorkEventArgs&) {
      // Keeps the job running while the block ends, so that the destructor has something to wait
      // for.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      w.ReportProgress(100, "late");
      finished = true;
    };
    bw.RunWorkerAsync();
  }
  EXPECT_TRUE(finished);
  queue.Drain();  // the report and completion of a destroyed worker do nothing
  EXPECT_FALSE(delivered);
}

}  // namespace
