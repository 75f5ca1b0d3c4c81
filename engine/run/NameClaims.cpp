#include "engine/run/NameClaims.h"

std::uint64_t NameClaims::Key(const Path& name) {
  // Letter case folded: on a disk that ignores it two such names are one.
  // Two names of one key only send a file to its turn.
  return std::hash<Path>{}(pathtext::AsciiFolded(name));
}

std::vector<bool> NameClaims::Claim(std::size_t first, std::size_t end,
                                    const std::function<std::vector<Path>(std::size_t)>& namesOf) {
  std::vector<bool> free(end - first, false);
  std::unique_lock lock(mutex_);
  turn_.wait(lock, [&] { return next_ >= first; });
  if (next_ > first) return free;
  struct Advance {
    NameClaims& c;
    std::size_t end;
    ~Advance() {
      c.next_ = end;
      c.turn_.notify_all();
    }
  } advance{*this, end};
  for (std::size_t k = first; k < end; ++k) {
    const std::vector<Path> names = namesOf(k);
    bool mine = !names.empty();
    std::vector<std::uint64_t>& held = held_[k];
    for (const Path& name : names) {
      const std::uint64_t key = Key(name);
      const auto [at, fresh] = owner_.emplace(key, k);
      if (fresh)
        held.push_back(key);
      else
        mine = mine && at->second == k;
    }
    if (held.empty()) held_.erase(k);
    free[k - first] = mine;
  }
  return free;
}

void NameClaims::Pass(std::size_t first, std::size_t end) {
  std::unique_lock lock(mutex_);
  turn_.wait(lock, [&] { return next_ >= first; });
  if (next_ > first) return;
  next_ = end;
  turn_.notify_all();
}

void NameClaims::Release(std::size_t entry) {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(entry);
  if (it == held_.end()) return;
  for (const std::uint64_t key : it->second) owner_.erase(key);
  held_.erase(it);
}
