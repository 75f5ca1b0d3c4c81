#pragma once
// Prepares the entries of a list ahead of one consumer that takes them in
// order. Entries are claimed in order, in groups of `group` consecutive
// entries (fewer only at the end of the list), at most `window` past the
// last one the consumer released, by helper threads and by the consumer
// itself while its next entry is still in a helper's hands; with no helpers
// everything runs in order on the consumer's thread. A group is prepared by
// one call on one thread, so that work shared by its entries (one write for
// all of them) is done once.
//
// One mutex guards all of the state; `prepare` runs outside it. An
// uncontended lock costs no system call, and the helpers sleep only when the
// window is full or the list done.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How many helper threads work ahead on one disk: one per further core,
// one at least (waiting for a slow card or disk overlaps even on one core),
// and no more than three, which only queue on one disk.
unsigned HelpersForOneDisk();

class Lookahead {
 public:
  // `prepare(first, count)` runs once per claimed group, on any of the
  // threads, and must not throw. Entry i may use slot i % window. The window
  // holds at least one group.
  Lookahead(std::size_t total, std::size_t window, unsigned helpers, std::size_t group,
            std::function<void(std::size_t, std::size_t)> prepare);
  // One entry a group.
  Lookahead(std::size_t total, std::size_t window, unsigned helpers, std::function<void(std::size_t)> prepare);
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  // Consumer: returns once entry i, the one after the last released, is
  // prepared.
  void Take(std::size_t i);
  // Consumer: done with entry i; its slot may take another entry.
  void Release(std::size_t i);
  // Consumer: claims nothing more until Resume, and waits for the claimed
  // entries to be prepared. Returns one past the last entry claimed.
  std::size_t Pause();
  void Resume();
  // Consumer: claims nothing more, ever; waits like Pause and ends the helpers.
  std::size_t Stop();

 private:
  void Help();
  bool CanClaim() const;
  // The size of the next group: the group, or what is left of the list.
  std::size_t NextGroup() const;
  // Claims the next group and prepares it, unlocking around `prepare`.
  void ClaimAndPrepare(std::unique_lock<std::mutex>& lock);

  const std::size_t total_;
  const std::size_t group_;
  const std::size_t window_;
  const std::function<void(std::size_t, std::size_t)> prepare_;

  std::mutex mutex_;  // guards everything below but the threads
  std::unique_ptr<bool[]> ready_;  // by slot
  std::size_t next_ = 0;           // first entry nobody claimed
  std::size_t released_ = 0;       // entries below are done with
  std::size_t preparing_ = 0;      // claimed, not yet prepared
  std::size_t awaited_;            // the entry the consumer sleeps for
  unsigned helpersWaiting_ = 0;
  bool paused_ = false;
  bool stopping_ = false;
  // Each kind of sleeper has its own, so that a prepared entry wakes the
  // consumer alone and a freed slot the helpers alone.
  std::condition_variable claimable_;  // helpers sleep on it
  std::condition_variable prepared_;   // the consumer sleeps on it

  std::vector<std::thread> helpers_;
};
