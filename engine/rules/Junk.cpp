#include "engine/rules/Junk.h"

#include <memory>

#include "engine/fs/FileSystem.h"

namespace junk {

namespace {

bool StartsWith(PathView name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (name[i] != static_cast<PathChar>(prefix[i])) return false;
  return true;
}

// Equal to `ascii` with ASCII letters in either case.
bool EqualsAnyCase(PathView name, std::string_view ascii) {
  if (name.size() != ascii.size()) return false;
  const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (std::size_t i = 0; i < ascii.size(); ++i)
    if (lower(static_cast<long>(name[i])) != lower(static_cast<long>(static_cast<unsigned char>(ascii[i]))))
      return false;
  return true;
}

}  // namespace

bool IsJunkFolder(PathView name) {
  if (!name.empty() && name.front() == PathChar('.')) return true;
  for (const std::string_view known :
       {"@eaDir", "@__thumb", "#recycle", "#snapshot", "$RECYCLE.BIN", "System Volume Information"})
    if (EqualsAnyCase(name, known)) return true;
  return false;
}

std::string InFolder(PathView name) { return "in " + pathtext::ToUtf8(name); }

const char* CardFolder(PathView parent, PathView name) {
  const char* why = EqualsAnyCase(name, "THMBNL") ? kCardThumbnail : EqualsAnyCase(name, "SUB") ? kProxyClip : nullptr;
  if (!why) return nullptr;
  // The last two pieces of `parent`, trailing separators left out.
  const auto piece = [&parent]() {
    while (!parent.empty() && pathtext::IsSeparator(parent.back())) parent.remove_suffix(1);
    std::size_t start = parent.size();
    while (start > 0 && !pathtext::IsSeparator(parent[start - 1])) --start;
    const PathView last = parent.substr(start);
    parent = parent.substr(0, start);
    return last;
  };
  if (!EqualsAnyCase(piece(), "M4ROOT") || !EqualsAnyCase(piece(), "PRIVATE")) return nullptr;
  return why;
}

NameShape ShapeOf(PathView name) {
  if (name.empty()) return NameShape::None;
  if (name.front() == PathChar('.')) {
    if (StartsWith(name, "._")) return NameShape::AppleDouble;
    if (StartsWith(name, ".trashed-")) return NameShape::AndroidTrash;
  } else if (name.front() == PathChar('S')) {
    if (StartsWith(name, "SYNOPHOTO_THUMB_") || StartsWith(name, "SYNOFILE_THUMB_")) return NameShape::SynologyThumb;
  } else if (name.front() == PathChar('L')) {
    // The date of the clip follows, as in its own VID_ name: a person's
    // "LRV_notes.mp4" is no proxy.
    constexpr std::size_t kDate = 4, kUnder = kDate + 8;
    const auto digits = [&] {
      for (std::size_t i = kDate; i < kUnder; ++i)
        if (name[i] < PathChar('0') || name[i] > PathChar('9')) return false;
      return true;
    };
    if (StartsWith(name, "LRV_") && name.size() > kUnder && digits() && name[kUnder] == PathChar('_'))
      return NameShape::InstaProxy;
  }
  return NameShape::None;
}

const char* Why(NameShape shape) {
  switch (shape) {
    case NameShape::AppleDouble: return "AppleDouble";
    case NameShape::AndroidTrash: return "Android trash";
    case NameShape::SynologyThumb: return "Synology thumbnail";
    case NameShape::InstaProxy: return kProxyClip;
    case NameShape::None: break;
  }
  return "";
}

std::string Counted(std::size_t n, std::string_view why) {
  std::string text = std::to_string(n) + " " + std::string(why);
  if (n == 1) return text;
  for (const std::string_view one : {std::string_view(kCardThumbnail), std::string_view(kProxyClip),
                                     std::string_view("Synology thumbnail")})
    if (why == one) return text + "s";
  return text;
}

bool IsAppleDoubleHead(const unsigned char* head, std::size_t size) {
  if (size < sizeof kAppleDoubleMagic) return false;
  for (std::size_t i = 0; i < sizeof kAppleDoubleMagic; ++i)
    if (head[i] != kAppleDoubleMagic[i]) return false;
  return true;
}

bool IsAppleDouble(const Path& path) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (fsys::Current().OpenToRead(path, file) || !file) return false;
  unsigned char head[sizeof kAppleDoubleMagic] = {};
  std::size_t got = 0;
  if (file->ReadAt(0, head, sizeof head, got)) return false;
  return IsAppleDoubleHead(head, got);
}

}  // namespace junk
