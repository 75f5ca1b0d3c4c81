#pragma once
// What earlier runs placed into a library, by size and content (XXH3-128),
// whether or not it still stands there: under --skip-imported a source
// that one of them placed is not placed again. Built once before the run,
// then only read, from any thread. A source is read only where its size is
// one of those recorded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/Hash128.h"

class ImportedBefore {
 public:
  // A file of `size` bytes with content `hash` was placed. Not once reading began.
  void Add(std::uint64_t size, const Hash128& hash);
  // Ends the adding: sorted for the look-ups.
  void Seal();

  // Whether any file recorded had `size` bytes: only then is a source hashed.
  bool MayHold(std::uint64_t size) const;
  bool Holds(std::uint64_t size, const Hash128& hash) const;
  // Files recorded, each content once.
  std::size_t Files() const { return files_.size(); }

 private:
  struct File {
    std::uint64_t size, high, low;
    auto operator<=>(const File&) const = default;
  };
  // 24 bytes a file: a library's whole history is held for the run.
  std::vector<File> files_;
};
