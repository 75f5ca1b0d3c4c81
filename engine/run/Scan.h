#pragma once
// The walk below the input folder, one folder at a time: the media files it
// holds collected by extension, every other file counted by its extension,
// and, with --skip-junk and --exclude, the media it leaves counted by why.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/DestinationRule.h"
#include "engine/rules/Sidecars.h"

namespace scan {

// A media file the walk left although its extension is collected.
struct HeldFile {
  Path path;
  bool excluded = false;  // by --exclude; else junk
  std::string junk;       // why it is junk: "in @eaDir", "AppleDouble"
};

// The extension a file left in the input is counted by: from the last "."
// of `name` on, with the dot; "" for a name without one.
PathView ExtensionOf(PathView name);

// The files a walk met and did not collect.
class LeftFiles {
 public:
  // One more file ending in `ext` (with its dot, as written; "" for a name
  // without one), at `path`.
  void Add(PathView ext, const Path& folder, PathView name);
  const std::unordered_map<Path, std::size_t>& Counts() const noexcept { return counts_; }
  // Keeps their full paths too, for a caller that lists them; off by
  // default, as they may be many more than the media.
  void KeepPaths(bool keep) { keepPaths_ = keep; }
  const std::vector<Path>& Paths() const noexcept { return paths_; }

  // A media file --skip-junk left, and why ("in @eaDir", "AppleDouble").
  void AddJunk(const std::string& why, const Path& folder, PathView name);
  // A media file --exclude left.
  void AddExcluded(const Path& folder, PathView name);
  // A junk folder that could not be listed: the files in it are left
  // uncounted, and the walk goes on.
  void AddUnreadJunkFolder(const Path& folder) { unreadJunk_.push_back(folder); }

  // Junk files by why.
  const std::unordered_map<std::string, std::size_t>& JunkCounts() const noexcept { return junk_; }
  std::size_t Excluded() const noexcept { return excluded_; }
  const std::vector<Path>& UnreadJunkFolders() const noexcept { return unreadJunk_; }
  // With KeepPaths, the junk and excluded files, as met.
  const std::vector<HeldFile>& Held() const noexcept { return held_; }

 private:
  std::unordered_map<Path, std::size_t> counts_;
  // The first few extensions met, looked up without hashing: a tree holds
  // few kinds of files, met over and over.
  std::vector<std::pair<Path, std::size_t*>> common_;
  bool keepPaths_ = false;
  std::vector<Path> paths_;
  std::unordered_map<std::string, std::size_t> junk_;
  std::size_t excluded_ = 0;
  std::vector<Path> unreadJunk_;
  std::vector<HeldFile> held_;
};

// A junk folder the walk met: counted, never entered for its media.
struct JunkFolder {
  Path path;
  std::string why;  // "in " and the name of the top junk folder
};

// Lists `folder`, which is `input` or lies below it, once: appends its media
// files (the extensions `options` collects) to `files` in listing order,
// tells `left` of every other file, and appends its sub-folders to
// `subfolders` in listing order. With options.skipJunk, junk files are left
// and junk sub-folders go to `junk` instead; a file whose path below
// `input` matches options.exclude is left. Links are neither collected nor
// entered. With `sidecars`, the files that belong to a media file collected
// here are told to it; with options.sidecars they are collected too, each
// right after its media, else left as any other file. Throws
// FileOperationError.
void ListFolder(const Path& input, const Path& folder, const CollectOptions& options, std::vector<Path>& files,
                LeftFiles& left, std::vector<Path>& subfolders, std::vector<JunkFolder>& junk,
                sidecars::Links* sidecars = nullptr);

// Lists the junk folder `folder` once, by names alone: every file in it,
// media or not, is told to `left` as junk, and its sub-folders go to
// `below`. A listing that fails is told to `left`, not thrown: Windows keeps
// System Volume Information from its users.
void CountJunkFolder(const JunkFolder& folder, LeftFiles& left, std::vector<JunkFolder>& below);

}  // namespace scan
