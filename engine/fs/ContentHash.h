#pragma once
// A fast 64-bit hash of a byte stream, to sort files of equal size by
// content before comparing them byte by byte. Not cryptographic: equal
// hashes are always confirmed by a comparison.
#include <cstddef>
#include <cstdint>
#include <cstring>

class ContentHash {
 public:
  void Add(const char* data, std::size_t n) {
    length_ += n;
    while (n > 0 && pendingBytes_ > 0 && pendingBytes_ < 8) {
      pending_[pendingBytes_++] = *data++;
      --n;
      if (pendingBytes_ == 8) {
        Mix(Word(pending_));
        pendingBytes_ = 0;
      }
    }
    for (; n >= 8; n -= 8, data += 8) Mix(Word(data));
    for (; n > 0; --n) pending_[pendingBytes_++] = *data++;
  }

  std::uint64_t Value() const {
    std::uint64_t h = state_;
    char tail[8] = {};
    std::memcpy(tail, pending_, pendingBytes_);
    h = Step(h, Word(tail) ^ length_);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }

 private:
  static std::uint64_t Word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static std::uint64_t Step(std::uint64_t h, std::uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w = (w << 31) | (w >> 33);
    w *= 0x4cf5ad432745937fULL;
    h ^= w;
    h = (h << 27) | (h >> 37);
    return h * 5 + 0x52dce729;
  }
  void Mix(std::uint64_t w) { state_ = Step(state_, w); }

  std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
  std::uint64_t length_ = 0;
  char pending_[8] = {};
  std::size_t pendingBytes_ = 0;
};
