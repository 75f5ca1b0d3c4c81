/*
 * Adds a number to a file name before its extension, recognises such names again, and builds
 * indexed names for copies.
 */
#include "engine/Names.h"

namespace names {

// The last dot starts the extension: "a.tar.gz" with 2 becomes "a.tar (2).gz".
Path Numbered(PathView name, unsigned n) {
  const auto dot = name.rfind(PathChar('.'));
  const PathView stem = dot == PathView::npos ? name : name.substr(0, dot);
  const PathView ext = dot == PathView::npos ? PathView() : name.substr(dot);
  Path out(stem);
  out += BC_PATH(" (");
  out += pathtext::Number(n);
  out += BC_PATH(")");
  out += ext;
  return out;
}

bool Unnumbered(PathView entry, Path& plain) {
  const auto dot = entry.rfind(PathChar('.'));
  const PathView stem = dot == PathView::npos ? entry : entry.substr(0, dot);
  const PathView ext = dot == PathView::npos ? PathView() : entry.substr(dot);
  const auto open = stem.rfind(BC_PATH(" ("));
  // At least one character must stand between the parentheses: "a ()" has open 1 and size 4, so 1
  // + 3 >= 4 rejects it.
  if (open == PathView::npos || stem.back() != ')' || open + 3 >= stem.size()) return false;
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return false;
  plain = Path(stem.substr(0, open)) + Path(ext);
  return true;
}

Path CopyName(std::size_t index, PathView name) {
  return Path(kCopyFolder) + pathtext::Number(index) + Path(name);
}

}  // namespace names
