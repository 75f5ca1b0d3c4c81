#include "engine/run/Scan.h"

#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"

namespace scan {

namespace {

using pathtext::kSep;

Path Join(const Path& folder, PathView name) {
  Path p;
  p.reserve(folder.size() + 1 + name.size());
  p += folder;
  if (p.empty() || p.back() != kSep) p += kSep;
  p += name;
  return p;
}

}  // namespace

void LeftFiles::Add(PathView ext, const Path& folder, PathView name) {
  if (keepPaths_) paths_.push_back(Join(folder, name));
  for (auto& [known, count] : common_) {
    if (known == ext) {
      ++*count;
      return;
    }
  }
  std::size_t& count = counts_[Path(ext)];  // map nodes stay put as it grows
  ++count;
  if (common_.size() < 8) common_.emplace_back(Path(ext), &count);
}

void ListFolder(const Path& folder, const CollectOptions& options, std::vector<Path>& files, LeftFiles& left,
                std::vector<Path>& subfolders) {
  const auto ec = fsys::Current().List(folder, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      // The text after the last "." of the full path; a name without "."
      // leaves a separator in it, so testing the name alone is the same test.
      const auto dot = e.name.rfind(PathChar('.'));
      if (dot != PathView::npos && destination::KindOf(e.name.substr(dot + 1), options))
        files.push_back(Join(folder, e.name));
      else
        left.Add(dot == PathView::npos ? PathView() : e.name.substr(dot), folder, e.name);
    } else if (e.type == fsys::EntryType::Folder) {
      subfolders.push_back(Join(folder, e.name));
    }
    // Links are neither collected nor entered: the walk stays in the tree.
  });
  if (ec) throw FileOperationError(FileOperation::List, folder, ec);
}

}  // namespace scan
