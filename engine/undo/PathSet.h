#pragma once
// Paths remembered by their XXH3-128 rather than their text: what an undo
// must recall of every record of a journal read a block at a time, in
// 16 bytes a path. Two paths with one hash are taken for one, which at
// 128 bits does not happen.
#include <cstddef>
#include <vector>

#include "engine/fs/Hash128.h"
#include "engine/fs/PathText.h"

namespace undo {

class PathSet {
 public:
  // False when the path was in already.
  bool Insert(PathView path);
  bool Contains(PathView path) const;
  std::size_t Size() const { return size_; }

 private:
  static Hash128 Key(PathView path);
  // The slot holding `key`, or the empty one where it would go.
  std::size_t Find(const Hash128& key) const;
  void Grow();

  // Open addressing, probed in turn; the all-zero hash marks an empty slot.
  std::vector<Hash128> slots_;
  std::size_t size_ = 0;
};

}  // namespace undo
