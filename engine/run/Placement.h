#pragma once
// The placement of one file: its destination name, the numbered names
// beside it, and the rule for identical content. Whichever way a file is
// placed (a rename within one file system, a copy, a copy across devices),
// an identical file already standing under a name the rules could give it
// counts as the file placed: nothing is written, and a move deletes the
// source once that file is known to be on disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"
#include "engine/rules/DestinationRule.h"
#include "engine/rules/Sidecars.h"
#include "engine/run/Outcome.h"

// Where entry i goes: its sub-folder and its name under the run folder.
struct Placement {
  Path ownFolder;  // run folder + the file's sub-folder, made for every file
  Path folder;     // where it goes: ownFolder, or its twin in the Copy tree
  Path name;
  FileDate date;  // what gave its year and month folders
  // The Copy-tree twin of ownFolder, where an earlier run may have put it
  // as a repeat; none under a layout or --name, which have no Copy tree.
  Path twin;
  NameOrigin named;  // under --name
};

// Whether each file is the first of its name in the list: the first goes to
// its own folder, later ones to the Copy tree. With `foldCase`, names that
// differ only in ASCII letter case count as one.
std::vector<bool> FirstOfName(const std::vector<Path>& files, bool foldCase = false);

// Whether each file shares its name with another file of the list, ASCII
// letter case folded and a " (n)" number left out: only such a file can
// meet one this run placed under a name of its own.
std::vector<bool> SharesName(const std::vector<Path>& files);

// Under `options.layout` the run folder is OUTPUT itself, `runDay` stands
// for {run-day}, and every file keeps its name in its own folder: names
// are decided there alone, and `firstOfName` does not matter. So under
// `options.name`, which gives the name.
// `sidecars` may date it (dates::FoldersFor).
Placement Place(const Path& runFolder, const Path& source, std::size_t index, bool firstOfName,
                const CollectOptions& options, PathView runDay, std::span<const Path> sidecars = {});

// Where the sidecar `sidecar` of `media` (both their sources) goes once that
// media stands at `placed`: in its folder, named after it.
Placement BesidePlaced(const Path& placed, const Path& sidecar, const Path& media, const FileDate& date = {});

// The name `member`, a file of the shot `leader` leads (their names), takes
// once the leader is placed under `leaderPlaced`: its own beside the
// leader's own, the same number beside a numbered one ("IMG_1 (2).CR2"
// takes "IMG_1 (2).JPG"), else the same shape around the new name.
Path MemberPlaced(PathView member, PathView leader, PathView leaderPlaced);

// Where entry `entry` of `files`, placed at the turn of the entry it goes
// with (links.MediaOf), goes once that one stands at `placed`: a file of its
// shot beside it, a sidecar beside the file it belongs to, all in its folder.
Placement WithMedia(const Path& placed, const std::vector<Path>& files, const sidecars::Links& links,
                    std::size_t entry, const FileDate& date = {});

// The attempt n at which the name `base` became `placed` ("x (3).jpg" of
// "x.jpg": 3); 1 for the name itself or any other.
unsigned AttemptOf(PathView placed, PathView base);

// Where attempt n (1 = the plain name) puts the file.
Path Candidate(const Placement& p, unsigned n);

// The numbered names known taken, by plain name: every number from 2 up
// to the first not known taken was offered and refused, each with the size
// of the file that holds it. Many files of one name in one folder (a
// template without the time, a burst within one second) then cost a look
// or two each, not one for each file before them; a number held by a file
// of the size of the one placed is offered again, as it may hold its
// content. A run and its plan keep one each and use it alike.
class TakenNumbers {
 public:
  // The first number not known taken of the plain name `plain`.
  unsigned From(const Path& plain) const;
  // The numbers known taken of `plain` by a file of `size` bytes, ascending.
  std::vector<unsigned> OfSize(const Path& plain, std::uint64_t size) const;
  // Number n of `plain` is held by a file of `size` bytes that is not the
  // one placed: kept where it follows those known.
  void Refused(const Path& plain, unsigned n, std::uint64_t size);

 private:
  struct Known {
    unsigned next = 2;
    std::unordered_multimap<std::uint64_t, unsigned> bySize;
  };
  std::unordered_map<Path, Known> known_;
};

// The one walk over a file's names, shared by the run and the plan, so that
// a plan shows the name a run takes: the plain name, then "name (2).ext",
// ..., each offered to `attempt(n, candidate)` until it answers. It returns
// nothing to go on to the next name. With `taken`, which `attempt` tells
// of each name held by another file, the numbers known taken are passed
// over but for those held by a file of the placed one's size, `size()`.
template <class Attempt, class Size = std::uint64_t (*)()>
auto FirstName(const Placement& p, const Attempt& attempt, const TakenNumbers* taken = nullptr,
               const Size& size = nullptr) {
  if (auto answer = attempt(1, Candidate(p, 1))) return *answer;
  unsigned n = 2;
  if (taken) {
    const Path plain = Candidate(p, 1);
    for (const unsigned same : taken->OfSize(plain, size()))
      if (auto answer = attempt(same, Candidate(p, same))) return *answer;
    n = taken->From(plain);
  }
  for (;; ++n)
    if (auto answer = attempt(n, Candidate(p, n))) return *answer;
}

// The Copy-tree twin of a file's own folder, where an earlier run may have
// put it as a repeat.
Path CopyTwin(const Path& runFolder, const Placement& p);

FileOutcome::Action PlacedAction(unsigned attempt, bool erase);


// A file that holds the content of a source: a regular file with its
// content, or the source itself.
struct Identical {
  Path path;
  fsys::Sameness same;       // SameContent, or SameFile: the source itself
  fsys::FileState source;    // the source when compared
  fsys::FileState existing;  // the file at `path`, read before the comparison; a move's source goes only while
                             // it stands so (DurableBatch)
  bool elsewhere = false;    // anywhere below OUTPUT (--skip-duplicates), not under a name of its own
  bool placedByRun = false;  // a file this run placed
};

// What stands at `existing` when it holds `source`, else nothing: another
// file, a link, a FIFO or a folder (never the copy), or nothing any more
// (moved away meanwhile: the input lying inside the output). The real run
// and the plan both decide by this, so that a plan shows what a run does.
std::optional<Identical> IdenticalAt(fsys::FileSystem& fs, const Path& existing, const Path& source);
