#include "engine/undo/UndoFolders.h"

#include <string>
#include <unordered_set>

namespace undo {

namespace {

// A file of this program's own that a run or an undo killed midway left:
// never a user's.
bool Leftover(fsys::FileSystem& fs, const Path& folder, const fsys::DirEntry& d) {
  if (d.type != fsys::EntryType::File) return false;
  if (fsys::IsProbeName(d.name)) return true;
  fsys::FileState st;
  return !fs.Stat(pathtext::Join(folder, d.name), st) && fsys::IsPlaceholder(st);
}

std::error_code RemoveFolder(fsys::FileSystem& fs, const Path& folder) {
  auto ec = fs.RemoveFolder(folder);
  if (ec != std::errc::directory_not_empty) return ec;
  std::vector<Path> leftovers;
  bool others = false;
  fs.List(folder, [&](const fsys::DirEntry& d) {
    if (Leftover(fs, folder, d))
      leftovers.push_back(pathtext::Join(folder, d.name));
    else
      others = true;
  });
  if (others || leftovers.empty()) return ec;
  for (const Path& p : leftovers) fs.Remove(p);
  return fs.RemoveFolder(folder);
}

}  // namespace

std::size_t RemoveEmptyFolders(fsys::FileSystem& fs, const std::vector<const JournalRecord*>& folders, bool dryRun,
                               const PathSet& gone) {
  std::size_t removed = 0;
  std::unordered_set<Path> emptied;
  for (const JournalRecord* f : folders) {
    if (!dryRun) {
      if (!RemoveFolder(fs, f->source)) ++removed;
      continue;
    }
    // Removed only if nothing but what this undo takes away is left in it.
    if (!fs.IsFolder(f->source)) continue;
    bool empty = true;
    const auto ec = fs.List(f->source, [&](const fsys::DirEntry& d) {
      const Path full = pathtext::Join(f->source, d.name);
      if (!gone.Contains(full) && !emptied.count(full) && !Leftover(fs, f->source, d)) empty = false;
    });
    if (ec || !empty) continue;
    emptied.insert(f->source);
    ++removed;
  }
  return removed;
}

}  // namespace undo
