#include "engine/rules/ImportedBefore.h"

#include <algorithm>

void ImportedBefore::Add(std::uint64_t size, const Hash128& hash) { files_.push_back({size, hash.high, hash.low}); }

void ImportedBefore::Seal() {
  std::sort(files_.begin(), files_.end());
  files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
  files_.shrink_to_fit();
}

bool ImportedBefore::MayHold(std::uint64_t size) const {
  const auto at = std::lower_bound(files_.begin(), files_.end(), File{size, 0, 0});
  return at != files_.end() && at->size == size;
}

bool ImportedBefore::Holds(std::uint64_t size, const Hash128& hash) const {
  return std::binary_search(files_.begin(), files_.end(), File{size, hash.high, hash.low});
}
