#pragma once
// The walk below the input folder, one folder at a time: the media files it
// holds collected by extension, every other file counted by its extension.
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/DestinationRule.h"

namespace scan {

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

 private:
  std::unordered_map<Path, std::size_t> counts_;
  // The first few extensions met, looked up without hashing: a tree holds
  // few kinds of files, met over and over.
  std::vector<std::pair<Path, std::size_t*>> common_;
  bool keepPaths_ = false;
  std::vector<Path> paths_;
};

// Lists `folder` once: appends its media files (the extensions `options`
// collects) to `files` in listing order, tells `left` of every other file,
// and appends its sub-folders to `subfolders` in listing order. Links are
// neither collected nor entered. Throws FileOperationError.
void ListFolder(const Path& folder, const CollectOptions& options, std::vector<Path>& files, LeftFiles& left,
                std::vector<Path>& subfolders);

}  // namespace scan
