#include "engine/run/Scan.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Groups.h"
#include "engine/rules/Junk.h"
#include "engine/rules/LibraryIndex.h"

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

bool Excluded(const std::vector<glob::Pattern>& exclude, const std::string& below, PathView name, std::string& rel) {
  if (exclude.empty()) return false;
  rel = below;
  rel += pathtext::ToUtf8(name);
  for (const glob::Pattern& p : exclude)
    if (p.Matches(rel)) return true;
  return false;
}

// Within the folder's media (files[first], ...), those whose names are
// shaped as a copy of another's there ("IMG_1 - Copy.JPG" beside
// "IMG_1.JPG") after the rest, each part in listing order: of identical
// files, the one met first is placed and the other found identical to it,
// so the plain name is the one kept.
void PlainNamesFirst(std::vector<Path>& files, std::size_t first) {
  std::unordered_set<PathView> names;
  names.reserve(files.size() - first);
  for (std::size_t i = first; i < files.size(); ++i) names.insert(pathtext::LastPiece(files[i], kSep));
  std::vector<bool> copy(files.size() - first);
  bool any = false;
  for (std::size_t i = first; i < files.size(); ++i) {
    const auto plain = groups::PlainOfCopy(pathtext::LastPiece(files[i], kSep));
    copy[i - first] = plain && names.count(*plain) > 0;
    any = any || copy[i - first];
  }
  if (!any) return;
  std::vector<Path> copies;
  std::size_t kept = first;
  for (std::size_t i = first; i < files.size(); ++i) {
    if (copy[i - first]) {
      copies.push_back(std::move(files[i]));
      continue;
    }
    if (kept != i) files[kept] = std::move(files[i]);
    ++kept;
  }
  std::move(copies.begin(), copies.end(), files.begin() + static_cast<std::ptrdiff_t>(kept));
}

// The files kept aside as maybe sidecars, against the media collected from
// the same folder (files[first], ...): each that belongs to one is told to
// `links`, and with options.sidecars moved into the list right after it;
// the rest are left as any other file. With options.sidecars the files of
// one shot follow the one that leads it too, each with its sidecars.
void Attach(const Path& folder, const CollectOptions& options, std::vector<Path>& files, std::size_t first,
            const std::vector<Path>& maybe, LeftFiles& left, sidecars::Links& links) {
  sidecars::FolderMedia media;
  groups::FolderGroups shots;
  for (std::size_t i = first; i < files.size(); ++i) {
    const PathView name = pathtext::LastPiece(files[i], kSep);
    const MediaKind kind = *destination::KindOf(Extension(name, Dot(name)).substr(1), options);
    if (!maybe.empty()) media.Add(name, kind);
    if (options.sidecars) shots.Add(name, kind);
  }
  std::vector<std::vector<const Path*>> of(files.size() - first);
  for (const Path& name : maybe) {
    const auto owner = media.Empty() ? std::nullopt : media.OwnerOf(name);
    if (owner) of[*owner].push_back(&name);
    if (!owner || !options.sidecars) left.Add(Extension(name, Dot(name)), folder, name);
  }
  if (!options.sidecars) {
    for (std::size_t k = 0; k < of.size(); ++k)
      for (const Path* s : of[k]) links.Add(first + k, Join(folder, *s));
    return;
  }
  const std::vector<std::size_t> leaders = shots.Leaders();
  // The files each leader's shot holds beside it, in listing order.
  std::unordered_map<std::size_t, std::vector<std::size_t>> companions;
  for (std::size_t k = 0; k < leaders.size(); ++k)
    if (leaders[k] != k) companions[leaders[k]].push_back(k);
  std::vector<Path> found(std::make_move_iterator(files.begin() + static_cast<std::ptrdiff_t>(first)),
                          std::make_move_iterator(files.end()));
  files.resize(first);
  // Media `k` and its sidecars, placed at the turn of `leader` (its own
  // where none): its entry.
  const auto withSidecars = [&](std::size_t k, std::optional<std::size_t> leader) {
    const std::size_t at = files.size();
    files.push_back(std::move(found[k]));
    for (const Path* s : of[k]) {
      links.Add(at, Join(folder, *s), files.size(), leader.value_or(at));
      files.push_back(Join(folder, *s));
    }
    return at;
  };
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (leaders[k] != k) continue;
    const std::size_t at = withSidecars(k, std::nullopt);
    if (const auto shot = companions.find(k); shot != companions.end())
      for (const std::size_t c : shot->second) {
        links.AddCompanion(at, files.size());
        withSidecars(c, at);
      }
  }
}

}  // namespace

PathView ExtensionOf(PathView name) { return Extension(name, Dot(name)); }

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
                LeftFiles& left, std::vector<Path>& subfolders, std::vector<JunkFolder>& junk,
                sidecars::Links* sidecars) {
  const bool excluding = !options.exclude.empty();
  const std::string below = excluding ? BelowInput(input, folder) : std::string();
  std::string rel;
  const std::size_t first = files.size();
  // Sidecars are matched once the folder's media are all known.
  std::vector<Path> maybe;
  const auto ec = fsys::Current().List(folder, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      const auto dot = Dot(e.name);
      if (!Collected(e.name, dot, options)) {
        if (sidecars && sidecars::MayBeOne(e.name) && !Excluded(options.exclude, below, e.name, rel))
          maybe.emplace_back(e.name);
        else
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
      if (Excluded(options.exclude, below, e.name, rel)) {
        left.AddExcluded(folder, e.name);
        return;
      }
      files.push_back(Join(folder, e.name));
    } else if (e.type == fsys::EntryType::Folder) {
      if (e.name == kLibraryFolder) return;
      const char* card = options.skipJunk ? junk::CardFolder(folder, e.name) : nullptr;
      if (card)
        junk.push_back({Join(folder, e.name), card});
      else if (options.skipJunk && junk::IsJunkFolder(e.name))
        junk.push_back({Join(folder, e.name), junk::InFolder(e.name)});
      else
        subfolders.push_back(Join(folder, e.name));
    }
    // Links are neither collected nor entered: the walk stays in the tree.
  });
  if (ec) throw FileOperationError(FileOperation::List, folder, ec);
  if (options.plainFirst && files.size() - first > 1) PlainNamesFirst(files, first);
  if (sidecars && (!maybe.empty() || (options.sidecars && files.size() - first > 1)))
    Attach(folder, options, files, first, maybe, left, *sidecars);
}

void CountJunkFolder(const JunkFolder& folder, LeftFiles& left, std::vector<JunkFolder>& below) {
  // Every file of a junk folder is other programs' (".thumbdata4--1967290299"
  // beside the thumbnails): counted once, as junk, whatever its extension.
  const auto ec = fsys::Current().List(folder.path, [&](const fsys::DirEntry& e) {
    if (e.type == fsys::EntryType::File) {
      left.AddJunk(folder.why, folder.path, e.name);
    } else if (e.type == fsys::EntryType::Folder) {
      below.push_back({Join(folder.path, e.name), folder.why});
    }
  });
  if (ec) left.AddUnreadJunkFolder(folder.path);
}

}  // namespace scan
