#pragma once
// The files that stand anywhere below OUTPUT, by size, for a run that skips
// a file whose content the library already holds (--skip-duplicates). One
// walk before the run fills it; the files the run places join it as they
// are placed, so a second copy within the run is found too. A source is
// compared only with files of its own size: alone, byte for byte at once;
// among several, by content hash first, then byte for byte. The files of a
// size are hashed once each, in the order they are candidates, and only as
// far as a look-up needs; a source then finds the files of its hash
// directly, so a run over many files of one size stays linear.
//
// Memory: each file's name once in one arena, each folder's path once, and
// 28 bytes a file (size, where its name is, its folder, its place in the
// size order). Beyond that, about 56 bytes (with the allocator's and the
// table's share) for each file hashed, only files that met a source of their
// size, and as much for each size that met several files or a placed one;
// a file the run placed keeps its path and where its content is read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/PathText.h"

// The library's own folder, which the command line keeps directly below
// OUTPUT for the runs it records: wherever a walk meets one (an INPUT that
// is, or holds, another library), it is neither collected, nor junk, nor
// left, nor a duplicate candidate.
inline constexpr PathView kLibraryFolder = BC_PATH(".brindlecot");

// What a run does with what stands below OUTPUT already. Off by default:
// the window and a default run look only at the names a file could get.
struct LibraryOptions {
  // A file whose content stands anywhere below OUTPUT, under any name, or
  // that the run placed already, is not placed again: it counts as identical.
  bool skipDuplicates = false;
  // The run's own journal, when it lies below OUTPUT: never a candidate.
  Path journal;
  // The walk of INPUT leaves out OUTPUT's own folder and all below it,
  // wherever it meets it (INPUT itself, where both are one folder): a
  // library's files are never sorted into it again, nor taken for
  // duplicates of each other.
  bool outputApart = false;
  // Every file placed is hashed (XXH3-128) and its outcome tells the hash.
  bool hashes = false;
};

class LibraryIndex {
 public:
  explicit LibraryIndex(fsys::FileSystem& fs) : fs_(fs) {}

  // Walks `root` once, links neither followed nor taken. Left out: the
  // folder `input` and all below it (the input lying inside the output:
  // its files are this run's sources), the engine's temporary and set-aside
  // files, and, at each look, the file `journal` (the run's own journal).
  // `input` and `journal` are found by identity, whatever their spelling;
  // either may be empty. A root that is not there holds nothing; a root
  // that cannot be listed throws FileOperationError; a folder below that
  // cannot be listed is left out, as it cannot be compared with either.
  // `stop` (if any) is asked between folders; once it answers true the walk
  // ends, the index left partial.
  void Walk(const Path& root, const Path& input, const Path& journal, const std::function<bool()>& stop = {});

  // Reads the sizes of the run's sources, in list order, so that a source
  // that may repeat an earlier one of the run is known before any is placed.
  void ExpectRun(const std::vector<Path>& sources);
  // Whether an earlier source of the run had the size of source `index`
  // when ExpectRun read it: only then can it find a file the run placed.
  bool Repeats(std::size_t index) const { return index < repeats_.size() && repeats_[index]; }
  // Source `index`'s size as ExpectRun read it (a size no file has when
  // unread).
  std::uint64_t SizeOf(std::size_t index) const { return index < sourceSizes_.size() ? sourceSizes_[index] : kUnread; }

  struct Match {
    Path path;              // the file that holds the content
    fsys::FileState state;  // of that file, read before its comparison: a write during it shows
    fsys::Sameness same;    // SameContent, or SameFile: the source itself under another name
    bool placed = false;    // a file this run placed (AddPlaced), not one the walk found
  };

  // A regular file of the library with the content of `source`, whose state
  // is `sourceState`; with `placedToo`, the files the run placed are
  // candidates as well. Any thread.
  std::optional<Match> Find(const Path& source, const fsys::FileState& sourceState, bool placedToo);

  // Hashes `source` now, on the caller's thread, for its look-up at its
  // turn. Any thread; the file is read without the index held.
  void HashAhead(const Path& source);

  // The run placed a file of `size` bytes at `path`, whose content is read
  // at `content` (the same path, or, for a plan, the source that would go
  // there), from `source`: a digest that Find took of `source` is taken as
  // the placed file's, not read again. Any thread.
  void AddPlaced(const Path& path, const Path& content, std::uint64_t size, const Path& source);

  // Files the walk indexed, and folders it could not list.
  std::size_t Files() const { return entries_.size(); }
  std::size_t Unlisted() const { return unlisted_; }
  // The first few of those folders, for a summary to name.
  static constexpr std::size_t kNamedUnlisted = 3;
  const std::vector<Path>& FirstUnlisted() const { return firstUnlisted_; }

  // True for a name the engine gives a file of its own while it works
  // (".brindlecot-<token>-<n>.tmp", ".brindlecot-undo-<hash>.tmp"): never
  // a photo of the library.
  static bool PrivateName(PathView name);

 private:
  static constexpr std::uint64_t kUnread = ~std::uint64_t{0};

  struct Entry {
    std::uint64_t size;
    std::uint64_t nameAt;  // into names_
    std::uint32_t folder;  // into folders_
    std::uint32_t nameLength;
  };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Placed {
    Path path;
    Path content;
    std::uint64_t size;
    std::uint32_t next = kNone;  // the next placed file of its size
  };
  // A candidate: an entry of the walk (< entries_.size()) or a placed file
  // (after them).
  using Id = std::size_t;
  // What is known of one size: the files the run placed of it, in order,
  // and how far its candidates are hashed. The walk's files of a size are
  // hashed first, in the walk's order, then the placed ones: so the files
  // of one hash are met in the order they are candidates.
  struct SizeState {
    std::uint32_t placedFirst = kNone, placedLast = kNone, placedCount = 0;
    std::uint32_t walkHashed = 0;       // of the walk's files of this size
    std::uint32_t placedNext = kNone;  // the first placed one not hashed
  };
  // The hashed files of one digest, in the order they were hashed.
  struct Alike {
    Id first, last;
  };

  Path PathOf(Id id) const;
  const Path& ContentOf(Id id, Path& scratch) const;
  std::optional<Match> Confirm(Id id, const Path& source, const fsys::FileState& sourceState);
  // Hashes candidate `id` into byDigest_; false when it cannot be read.
  bool Hash(Id id, std::uint64_t& digest);
  void Join(Id id, std::uint64_t digest);
  // The walk's files of `size`, in bySize_.
  std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator> OfSize(
      std::uint64_t size) const;
  std::uint64_t SizeOfId(Id id) const;

  fsys::FileSystem& fs_;
  std::mutex mutex_;  // guards everything below once the run has begun
  std::vector<Path> folders_;
  Path names_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> bySize_;  // entries_ in order of size, then of the walk
  std::vector<Placed> placed_;
  std::unordered_map<std::uint64_t, SizeState> sizes_;
  std::unordered_map<std::uint64_t, Alike> byDigest_;
  std::unordered_map<Id, Id> nextAlike_;  // only for a digest held by several files
  // Of sources hashed ahead of their look-up, or that Find hashed and found
  // nowhere, until they are looked up or placed; at most a few thousand,
  // far more than the run works ahead.
  static constexpr std::size_t kKeptSourceDigests = 4096;
  std::unordered_map<Path, std::uint64_t> sourceDigests_;
  std::optional<fsys::FileState> journal_;
  std::size_t unlisted_ = 0;
  std::vector<Path> firstUnlisted_;
  std::vector<std::uint64_t> sourceSizes_;  // of the run's sources
  std::vector<bool> repeats_;
};
