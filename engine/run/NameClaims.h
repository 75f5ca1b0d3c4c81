#pragma once
// Under --name, the names entries prepared ahead of their turn mean to
// take, claimed in list order. An entry renames ahead only into names no
// earlier entry still to be placed has claimed; one that meets such a
// claim waits for its turn. So of two files given one name the first in
// the list takes it, as a plan says, while files of names of their own go
// on being renamed ahead. Once an entry stands placed its names are the
// disk's to refuse, and its claims go: only the entries between the
// file at its turn and the work ahead are held.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/fs/PathText.h"

class NameClaims {
 public:
  // Claims, for each entry of [first, end) in order, the names `namesOf`
  // gives it (none: it claims nothing), once every entry before `first`
  // has: true for an entry none of whose names an earlier entry holds. An
  // entry already past (a file prepared again at its turn) claims nothing
  // and is told false. Entries after `end` may claim once this returns,
  // or throws.
  std::vector<bool> Claim(std::size_t first, std::size_t end,
                          const std::function<std::vector<Path>(std::size_t)>& namesOf);
  // The same where the entries of [first, end) claim nothing (their work
  // failed): the entries after them need not wait for them.
  void Pass(std::size_t first, std::size_t end);
  // Entry `entry` stands placed, or was dropped.
  void Release(std::size_t entry);

 private:
  static std::uint64_t Key(const Path& name);

  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_ = 0;  // the first entry that has not claimed
  std::unordered_map<std::uint64_t, std::size_t> owner_;         // a name's key -> the entry holding it
  std::unordered_map<std::size_t, std::vector<std::uint64_t>> held_;  // an entry -> the keys it holds
};
