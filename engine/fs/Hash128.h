#pragma once
// The XXH3-128 hash of a file's content: what a run records of each file it
// places, and what a later check of the library compares against. Spelt as
// xxh128sum spells it, so that a user can check a library without us.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

// 32 lowercase hex digits, high half first, as xxh128sum prints them.
std::string HexOf(const Hash128& hash);
// The reverse of HexOf; false for anything but 32 hex digits (either case).
bool ParseHash(std::string_view hex, Hash128& hash);

// Hashes a stream of bytes given in pieces of any size.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void Add(const void* data, std::size_t size);
  // Of everything added so far; more may be added after.
  Hash128 Value() const;
  // Starts again, as newly made.
  void Reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of bytes held whole in memory.
Hash128 HashOf(const void* data, std::size_t size);
