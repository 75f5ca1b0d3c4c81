#include "engine/run/Scan.h"

#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Junk.h"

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

// Where the extension of `name` starts, npos for none. The text after the
// last "." of the full path; a name without "." leaves a separator in it,
// so testing the name alone is the same test.
std::size_t Dot(PathView name) { return name.rfind(PathChar('.')); }

bool Collected(PathView name, std::size_t dot, const CollectOptions& options) {
  return dot != PathView::npos && destination::KindOf(name.substr(dot + 1), options).has_value();
}

PathView Extension(PathView name, std::size_t dot) { return dot == PathView::npos ? PathView() : name.substr(dot); }

// `folder` below `input` as --exclude matches it: UTF-8, "/" between the
// pieces and after the last; "" for the input folder itself.
std::string BelowInput(const Path& input, const Path& folder) {
  PathView rel = folder;
  if (rel.compare(0, input.size(), input) == 0) rel.remove_prefix(input.size());
  while (!rel.empty() && pathtext::IsSeparator(rel.front())) rel.remove_prefix(1);
  std::string text = pathtext::ToUtf8(rel);
  if constexpr (kSep != '/')
    for (char& c : text)
      if (c == static_cast<char>(kSep)) c = '/';
  if (!text.empty()) text += '/';
  return text;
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

void LeftFiles::AddJunk(const std::string& why, const Path& folder, PathView name) {
  ++junk_[why];
  if (keepPaths_) held_.push_back({Join(folder, name), false, why});
}

void LeftFiles::AddExcluded(const Path& folder, PathView name) {
  ++excluded_;
  if (keepPaths_) held_.push_back({Join(folder, name), true, {}});
}

void ListFolder(const Path& input, const Path& folder, const CollectOptions& options, std::vector<Path>& files,
                LeftFiles& left, std::vector<Path>& subfolders, std::vector<JunkFolder>& junk) {
  const bool excluding = !options.exclude.empty();
  const std::string below = excluding ? BelowInput(input, folder) : std::string();
  std::string rel;
  const auto ec = fsys::Current().List(folder, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      const auto dot = Dot(e.name);
      if (!Collected(e.name, dot, options)) {
        left.Add(Extension(e.name, dot), folder, e.name);
        return;
      }
      if (options.skipJunk) {
        const junk::NameShape shape = junk::ShapeOf(e.name);
        // "._beach.jpg" may be a photo of that name: only the magic tells.
        if (shape != junk::NameShape::None &&
            (shape != junk::NameShape::AppleDouble || junk::IsAppleDouble(Join(folder, e.name)))) {
          left.AddJunk(junk::Why(shape), folder, e.name);
          return;
        }
      }
      if (excluding) {
        rel = below;
        rel += pathtext::ToUtf8(e.name);
        for (const glob::Pattern& p : options.exclude) {
          if (p.Matches(rel)) {
            left.AddExcluded(folder, e.name);
            return;
          }
        }
      }
      files.push_back(Join(folder, e.name));
    } else if (e.type == fsys::EntryType::Folder) {
      if (options.skipJunk && junk::IsJunkFolder(e.name))
        junk.push_back({Join(folder, e.name), junk::InFolder(e.name)});
      else
        subfolders.push_back(Join(folder, e.name));
    }
    // Links are neither collected nor entered: the walk stays in the tree.
  });
  if (ec) throw FileOperationError(FileOperation::List, folder, ec);
}

void CountJunkFolder(const JunkFolder& folder, const CollectOptions& options, LeftFiles& left,
                     std::vector<JunkFolder>& below) {
  const auto ec = fsys::Current().List(folder.path, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      const auto dot = Dot(e.name);
      if (Collected(e.name, dot, options))
        left.AddJunk(folder.why, folder.path, e.name);
      else
        left.Add(Extension(e.name, dot), folder.path, e.name);
    } else if (e.type == fsys::EntryType::Folder) {
      below.push_back({Join(folder.path, e.name), folder.why});
    }
  });
  if (ec) left.AddUnreadJunkFolder(folder.path);
}

}  // namespace scan
