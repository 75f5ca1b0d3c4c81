#include "engine/run/Lookahead.h"

#include <algorithm>
#include <system_error>

namespace {
constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
}

unsigned HelpersForOneDisk() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

Lookahead::Lookahead(std::size_t total, std::size_t window, unsigned helpers, std::size_t group,
                     std::function<void(std::size_t, std::size_t)> prepare)
    : total_(total),
      group_(group == 0 ? 1 : group),
      window_(std::max(window, group_)),
      prepare_(std::move(prepare)),
      ready_(std::make_unique<bool[]>(window_)),
      awaited_(kNobody) {
  if (total_ <= group_) helpers = 0;  // nothing to get ahead of
  helpers_.reserve(helpers);
  for (unsigned h = 0; h < helpers; ++h) {
    try {
      helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers only means less ahead
    }
  }
}

Lookahead::Lookahead(std::size_t total, std::size_t window, unsigned helpers, std::function<void(std::size_t)> prepare)
    : Lookahead(total, window, helpers, 1,
                [prepare = std::move(prepare)](std::size_t first, std::size_t) { prepare(first); }) {}

Lookahead::~Lookahead() { Stop(); }

std::size_t Lookahead::NextGroup() const { return std::min(group_, total_ - next_); }

// A group is claimed whole or not at all.
bool Lookahead::CanClaim() const { return !paused_ && next_ < total_ && next_ + NextGroup() <= released_ + window_; }

void Lookahead::ClaimAndPrepare(std::unique_lock<std::mutex>& lock) {
  const std::size_t first = next_;
  const std::size_t count = NextGroup();
  next_ += count;
  preparing_ += count;
  lock.unlock();
  prepare_(first, count);
  lock.lock();
  for (std::size_t i = first; i < first + count; ++i) ready_[i % window_] = true;
  preparing_ -= count;
  if ((awaited_ >= first && awaited_ < first + count) || (paused_ && preparing_ == 0)) prepared_.notify_one();
}

void Lookahead::Help() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (CanClaim()) {
      ClaimAndPrepare(lock);
      continue;
    }
    ++helpersWaiting_;
    claimable_.wait(lock);
    --helpersWaiting_;
  }
}

void Lookahead::Take(std::size_t i) {
  std::unique_lock lock(mutex_);
  while (!ready_[i % window_]) {
    // Rather than sleep while a helper has entry i, prepare a later one.
    if (CanClaim()) {
      ClaimAndPrepare(lock);
      continue;
    }
    awaited_ = i;
    prepared_.wait(lock);
    awaited_ = kNobody;
  }
}

void Lookahead::Release(std::size_t i) {
  std::lock_guard lock(mutex_);
  ready_[i % window_] = false;
  released_ = i + 1;
  // Helpers are woken once half the window is free, not for every entry.
  if (helpersWaiting_ > 0 && CanClaim() && released_ + window_ - next_ >= (window_ + 1) / 2) claimable_.notify_all();
}

std::size_t Lookahead::Pause() {
  std::unique_lock lock(mutex_);
  paused_ = true;
  prepared_.wait(lock, [this] { return preparing_ == 0; });
  return next_;
}

void Lookahead::Resume() {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  paused_ = false;
  claimable_.notify_all();
}

std::size_t Lookahead::Stop() {
  std::size_t end = 0;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    paused_ = true;
    prepared_.wait(lock, [this] { return preparing_ == 0; });
    end = next_;
    claimable_.notify_all();
  }
  for (auto& h : helpers_)
    if (h.joinable()) h.join();
  return end;
}
