// The walk: collects the media files below the input folder, depth first.
#include <iostream>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "worker/BackgroundWorker.h"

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

void FileHandler::StartExplore() {
  while (!Directory.empty()) Explore();
  Directory.push(in);
}

void FileHandler::StartExplore(const BackgroundWorker& bw) {
  while (!Directory.empty()) {
    if (bw.CancellationPending()) {
      Directory = {};
      break;
    }
    Explore();
  }
  Directory.push(in);
}

void FileHandler::Explore() {
  const Path folder = std::move(Directory.top());
  Directory.pop();
  // Files are collected in listing order; sub-folders are pushed in listing
  // order once the listing is done, so the last listed is entered first.
  std::vector<Path> subfolders;
  const auto ec = fsys::Current().List(folder, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      // The text after the last "." of the full path; a name without "."
      // leaves a separator in it, so testing the name alone is the same test.
      const auto dot = e.name.rfind(PathChar('.'));
      if (dot != PathView::npos && KindOf(e.name.substr(dot + 1), options_))
        FileList.push_back(Join(folder, e.name));
      else {
        CountSkipped(dot == PathView::npos ? PathView() : e.name.substr(dot));
        if (keepSkipped_) skippedFiles_.push_back(Join(folder, e.name));
      }
    } else if (e.type == fsys::EntryType::Folder) {
      subfolders.push_back(Join(folder, e.name));
    }
    // Links are neither collected nor entered: the walk stays in the tree.
  });
  if (ec) throw FileOperationError(FileOperation::List, folder, ec);
  for (auto& s : subfolders) Directory.push(std::move(s));
}

void FileHandler::CountSkipped(PathView ext) {
  for (auto& [known, count] : commonSkipped_) {
    if (known == ext) {
      ++*count;
      return;
    }
  }
  std::size_t& count = skipped_[Path(ext)];  // map nodes stay put as it grows
  ++count;
  if (commonSkipped_.size() < 8) commonSkipped_.emplace_back(Path(ext), &count);
}

void FileHandler::CrateTxt() {
  for (const auto& p : FileList) std::cout << pathtext::ToUtf8(p) << '\n';
  std::cout.flush();
}
