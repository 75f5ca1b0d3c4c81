#include "engine/undo/SetAside.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/fs/FileOperationError.h"
#include "engine/rules/Names.h"

using pathtext::kSep;

namespace {

// The 64-bit hash of a name that its set-aside name is made of. Its bits
// never change: an undo stopped by an older version and resumed by this one
// must find the file that version set aside.
std::uint64_t NameHash(const char* data, std::size_t n) {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  const auto step = [](std::uint64_t h, std::uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w = (w << 31) | (w >> 33);
    w *= 0x4cf5ad432745937fULL;
    h ^= w;
    h = (h << 27) | (h >> 37);
    return h * 5 + 0x52dce729;
  };
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  const std::uint64_t length = n;
  for (; n >= 8; n -= 8, data += 8) h = step(h, word(data));
  char tail[8] = {};
  std::memcpy(tail, data, n);
  h = step(h, word(tail) ^ length);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

Path SetAsideName(const Path& sorted) {
  const PathView name = pathtext::LastPiece(sorted, kSep);
  const std::uint64_t hash = NameHash(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(PathChar));
  static constexpr char kDigits[] = "0123456789abcdef";
  Path aside = BC_PATH(".brindlecot-undo-");
  for (int shift = 60; shift >= 0; shift -= 4) aside += PathChar(kDigits[(hash >> shift) & 0xf]);
  aside += BC_PATH(".tmp");
  return pathtext::Join(pathtext::Parent(sorted), aside);
}

namespace undo {

namespace {

// A sorted file set aside goes back to its name; where a save took the
// name meanwhile, beside it under the next free numbered name, never
// hidden. Throws, naming where it now is, in that case.
void PutBack(fsys::FileSystem& fs, const Path& aside, const Path& sorted) {
  auto ec = fs.RenameNoReplace(aside, sorted);
  if (!ec) return;
  const Path folder = pathtext::Parent(sorted);
  const PathView name = pathtext::LastPiece(sorted, kSep);
  for (unsigned n = 2; ec == std::errc::file_exists && n < 1000; ++n) {
    const Path numbered = pathtext::Join(folder, names::Numbered(name, n));
    ec = fs.RenameNoReplace(aside, numbered);
    if (!ec) throw FileOperationError(FileOperation::Restore, numbered, FileProblem::KeptBeside);
  }
  throw FileOperationError(FileOperation::Rename, aside, ec);
}

}  // namespace

bool AsPlaced(const fsys::FileState& d, const JournalRecord& r, const fsys::Abilities& at) {
  return d.regular && d.size == r.size && fsys::SameTimeAt(at.timeGrain, r.modified, d.modified);
}

bool Absent(std::error_code ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

bool Exists(const Path& path, const std::error_code& ec) {
  if (!ec) return true;
  if (Absent(ec)) return false;
  throw FileOperationError(FileOperation::Restore, path, ec);
}

bool Exists(fsys::FileSystem& fs, const Path& path, fsys::FileState& state) {
  return Exists(path, fs.Stat(path, state));
}

fsys::Sameness Same(fsys::FileSystem& fs, const Path& a, const Path& b) {
  fsys::Sameness same = fsys::Sameness::Different;
  if (auto ec = fs.Compare(a, b, same)) throw FileOperationError(FileOperation::Compare, a, ec);
  return same;
}

Removal RemoveAsChecked(fsys::FileSystem& fs, const JournalRecord& r, const fsys::FileState& found,
                        const fsys::Abilities& at) {
  const Path aside = SetAsideName(r.destination);
  if (auto ec = fs.RenameNoReplace(r.destination, aside)) {
    if (Absent(ec)) return Removal::Gone;
    throw FileOperationError(FileOperation::Rename, r.destination, ec);
  }
  fsys::Sameness same = fsys::Sameness::Different;
  bool unchanged = false;
  try {
    fsys::FileState now;
    unchanged = Exists(fs, aside, now) && fsys::SameFileOn(at, now, found) && AsPlaced(now, r, at);
    if (unchanged) same = Same(fs, r.source, aside);
  } catch (const FileOperationError&) {
    PutBack(fs, aside, r.destination);
    throw;
  }
  if (same == fsys::Sameness::SameContent) {
    if (auto ec = fs.Remove(aside)) {
      PutBack(fs, aside, r.destination);
      throw FileOperationError(FileOperation::Delete, r.destination, ec);
    }
    return Removal::Removed;
  }
  PutBack(fs, aside, r.destination);
  return unchanged ? Removal::Differs : Removal::Changed;
}

}  // namespace undo
