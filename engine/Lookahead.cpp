#include "engine/Lookahead.h"

#include <system_error>

namespace {
constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
}

Lookahead::Lookahead(std::size_t total, std::size_t window, unsigned helpers,
                     std::function<void(std::size_t)> prepare)
    : total_(total),
      window_(window == 0 ? 1 : window),
      prepare_(std::move(prepare)),
      ready_(std::make_unique<std::atomic<bool>[]>(window_)),
      awaited_(kNobody) {
  if (total_ <= 1) helpers = 0;  // nothing to get ahead of
  helpers_.reserve(helpers);
  for (unsigned h = 0; h < helpers; ++h) {
    try {
      helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers only means less ahead
    }
  }
}

Lookahead::~Lookahead() { Stop(); }

// The orderings below pair a store with a load on each side (a waiter's
// count or flag against the state it waits for); they are sequentially
// consistent so that one side always sees the other, and a waker takes the
// mutex before notifying so that no sleeper misses it.

bool Lookahead::CouldClaim() const {
  const std::size_t n = next_.load();
  return !paused_.load() && n < total_ && n < released_.load() + window_;
}

bool Lookahead::TryClaim(std::size_t& i) {
  preparing_.fetch_add(1);  // before the check, so that Pause waits for it
  if (!paused_.load()) {
    std::size_t n = next_.load();
    while (n < total_ && n < released_.load() + window_) {
      if (next_.compare_exchange_weak(n, n + 1)) {
        i = n;
        return true;
      }
    }
  }
  if (preparing_.fetch_sub(1) == 1 && paused_.load()) Notify(prepared_);
  return false;
}

void Lookahead::Prepare(std::size_t i) {
  prepare_(i);
  ready_[i % window_].store(true);
  const bool awaited = awaited_.load() == i;
  const bool lastBeforePause = preparing_.fetch_sub(1) == 1 && paused_.load();
  if (awaited || lastBeforePause) Notify(prepared_);
}

void Lookahead::Notify(std::condition_variable& cv) {
  std::lock_guard lock(mutex_);
  cv.notify_all();
}

void Lookahead::Help() {
  for (;;) {
    std::size_t i = 0;
    if (TryClaim(i)) {
      Prepare(i);
      continue;
    }
    std::unique_lock lock(mutex_);
    helpersWaiting_.fetch_add(1);
    claimable_.wait(lock, [this] { return stopping_.load() || CouldClaim(); });
    helpersWaiting_.fetch_sub(1);
    if (stopping_.load()) return;
  }
}

void Lookahead::Take(std::size_t i) {
  std::atomic<bool>& ready = ready_[i % window_];
  while (!ready.load()) {
    // Rather than sleep while a helper has entry i, prepare a later one.
    std::size_t j = 0;
    if (TryClaim(j)) {
      Prepare(j);
      continue;
    }
    std::unique_lock lock(mutex_);
    awaited_.store(i);
    prepared_.wait(lock, [&] { return ready.load(); });
    awaited_.store(kNobody);
  }
}

void Lookahead::Release(std::size_t i) {
  ready_[i % window_].store(false);
  released_.store(i + 1);
  // Helpers are woken once half the window is free, not for every entry.
  if (helpersWaiting_.load() > 0 && i + 1 + window_ - next_.load() >= (window_ + 1) / 2) Notify(claimable_);
}

std::size_t Lookahead::Pause() {
  paused_.store(true);
  std::unique_lock lock(mutex_);
  prepared_.wait(lock, [this] { return preparing_.load() == 0; });
  return next_.load();
}

void Lookahead::Resume() {
  if (stopping_.load()) return;
  paused_.store(false);
  Notify(claimable_);
}

std::size_t Lookahead::Stop() {
  stopping_.store(true);
  const std::size_t end = Pause();
  Notify(claimable_);
  for (auto& h : helpers_)
    if (h.joinable()) h.join();
  return end;
}
