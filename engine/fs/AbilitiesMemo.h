#pragma once
// What each file system can do, kept once learnt: a probe tried once per
// file system (one at a time, so that helpers asking together wait for the
// first), a guess where nothing may be written. Both platforms' halves of
// the seam keep theirs so, each by its own key for a file system.
#include <map>
#include <mutex>
#include <system_error>

#include "engine/fs/FileSystem.h"

namespace fsys {

template <class Key>
class AbilitiesMemo {
 public:
  // `probe(abilities)` tries the file system and fails where nothing could
  // be tried; `guess()` answers from its type or name alone.
  template <class Probe, class Guess>
  Abilities Of(const Key& key, bool mayWrite, const Probe& probe, const Guess& guess) {
    {
      std::lock_guard lock(mutex_);
      const auto known = byKey_.find(key);
      // Tried once: a file system that cannot be written is not tried again per file.
      if (known != byKey_.end() && (known->second.tried || !mayWrite)) return known->second.abilities;
    }
    std::unique_lock probing(probeMutex_, std::defer_lock);
    if (mayWrite) {
      probing.lock();
      std::lock_guard lock(mutex_);
      const auto known = byKey_.find(key);
      if (known != byKey_.end() && known->second.tried) return known->second.abilities;
    }
    Known found;
    found.tried = mayWrite;
    if (!mayWrite || probe(found.abilities)) found.abilities = guess();
    std::lock_guard lock(mutex_);
    Known& kept = byKey_[key];
    if (!kept.tried) kept = found;
    return kept.abilities;
  }

 private:
  struct Known {
    Abilities abilities;
    bool tried = false;  // by a probe, learnt or not
  };
  std::mutex mutex_;
  std::mutex probeMutex_;  // held while a probe writes, taken before mutex_
  std::map<Key, Known> byKey_;
};

}  // namespace fsys
