#include "engine/undo/PathSet.h"

namespace undo {

namespace {
constexpr Hash128 kEmpty{};
}

Hash128 PathSet::Key(PathView path) {
  Hash128 key = HashOf(path.data(), path.size() * sizeof(PathChar));
  // Kept apart from the mark of an empty slot.
  if (key == kEmpty) key.low = 1;
  return key;
}

std::size_t PathSet::Find(const Hash128& key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(key.low) & mask;; at = (at + 1) & mask)
    if (slots_[at] == key || slots_[at] == kEmpty) return at;
}

bool PathSet::Contains(PathView path) const {
  if (size_ == 0) return false;
  return slots_[Find(Key(path))] != kEmpty;
}

bool PathSet::Insert(PathView path) {
  // At most three quarters full: probes stay short for hashes this even.
  if (4 * (size_ + 1) > 3 * slots_.size()) Grow();
  const Hash128 key = Key(path);
  Hash128& slot = slots_[Find(key)];
  if (slot != kEmpty) return false;
  slot = key;
  ++size_;
  return true;
}

void PathSet::Grow() {
  std::vector<Hash128> old(slots_.empty() ? 64 : 2 * slots_.size());
  old.swap(slots_);
  for (const Hash128& key : old)
    if (key != kEmpty) slots_[Find(key)] = key;
}

}  // namespace undo
