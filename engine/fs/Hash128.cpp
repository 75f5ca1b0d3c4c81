#include "engine/fs/Hash128.h"

#ifdef BRINDLECOT_XXHASH_INLINE
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <new>

struct ContentHasher::State {
  XXH3_state_t* xxh = XXH3_createState();
  State() {
    if (!xxh) throw std::bad_alloc();
  }
  ~State() { XXH3_freeState(xxh); }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { Reset(); }
ContentHasher::~ContentHasher() = default;

void ContentHasher::Reset() { XXH3_128bits_reset(state_->xxh); }

void ContentHasher::Add(const void* data, std::size_t size) {
  if (size > 0) XXH3_128bits_update(state_->xxh, data, size);
}

Hash128 ContentHasher::Value() const {
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return {h.high64, h.low64};
}

Hash128 HashOf(const void* data, std::size_t size) {
  const XXH128_hash_t h = XXH3_128bits(data, size);
  return {h.high64, h.low64};
}

std::string HexOf(const Hash128& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (std::size_t i = 0; i < 16; ++i) {
    hex[15 - i] = kDigits[(hash.high >> (4 * i)) & 0xf];
    hex[31 - i] = kDigits[(hash.low >> (4 * i)) & 0xf];
  }
  return hex;
}

bool ParseHash(std::string_view hex, Hash128& hash) {
  if (hex.size() != 32) return false;
  Hash128 h;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    std::uint64_t& half = i < 16 ? h.high : h.low;
    half = (half << 4) | digit;
  }
  hash = h;
  return true;
}
