#pragma once
// Recognises files that an interrupted earlier run of today placed for a
// source. Which repeat keeps the plain name, and the indices of the Copy
// tree, follow the files still in the input, so a re-run may aim at another
// name than the earlier run used: an identical file under any name the rules
// could give the source counts as its copy.
//
// Each folder is listed once, each candidate stated once, and where several
// candidates share a size each is hashed once, so a re-run over many files
// of one name grows with the number of files, not with its square.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"

class EarlierCopies {
 public:
  explicit EarlierCopies(fsys::FileSystem& fs) : fs_(fs) {}

  struct Match {
    Path path;
    fsys::FileState state;  // of the match, read before its comparison: a write during it shows
    fsys::Sameness same;    // SameContent, or SameFile: the source itself
  };

  // Whether either folder holds a file named for `name` at all: when not,
  // Find finds nothing, and the source need not be read. An empty
  // `copyFolder` is none (a layout has no Copy tree).
  bool MayHold(const Path& ownFolder, const Path& copyFolder, PathView name);

  // A regular file in `ownFolder` (under `name` or `name` with a " (n)"
  // before its extension) or in `copyFolder` (the same, after "Copy" and an
  // index), `name` cut as those rules cut it where the whole would not fit,
  // holding the content of `source`, whose state is `sourceState`.
  std::optional<Match> Find(const Path& ownFolder, const Path& copyFolder, PathView name, const Path& source,
                            const fsys::FileState& sourceState);

 private:
  struct Candidate {
    Path path;
    fsys::FileState state;
  };
  struct SameSize {
    std::vector<Candidate> files;
    bool hashed = false;
    std::unordered_multimap<std::uint64_t, std::size_t> byDigest;
  };
  // The files of one folder that may stand for one plain name.
  struct Group {
    std::vector<Path> unstated;
    std::unordered_map<std::uint64_t, SameSize> bySize;
  };
  using Names = std::unordered_map<Path, Group>;
  // One folder's files by the plain names they stand for; those that may
  // hold a name cut to fit also by the room of that cut (names::CutRoom),
  // where a name is looked for cut to each room.
  struct Listing {
    Names whole;
    std::map<std::size_t, Names> cut;
  };

  Listing& Listed(const Path& folder, bool inCopyTree);
  // Calls `each(group)` for every group of `listing` that stands for `name`.
  template <class Each>
  static void ForGroups(Listing& listing, PathView name, const Each& each);
  std::optional<Match> FindInGroup(Group& g, const Path& source, const fsys::FileState& sourceState,
                                   std::optional<std::uint64_t>& sourceDigest);
  std::optional<Match> FindIn(SameSize& bucket, const Path& source, std::optional<std::uint64_t>& sourceDigest);
  std::optional<Match> Confirm(const Candidate& c, const Path& source);

  fsys::FileSystem& fs_;
  std::unordered_map<Path, Listing> folders_;
};
