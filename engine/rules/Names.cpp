#include "engine/rules/Names.h"

#include <climits>

namespace names {
namespace {

struct Parts {
  PathView stem, ext;  // ext from the last ".", or empty
};

Parts Split(PathView name) {
  const auto dot = name.rfind(PathChar('.'));
  if (dot == PathView::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

Path Fit(PathView name, std::size_t room) {
  const Parts p = Split(name);
  if (name.size() <= room || p.ext.size() > room) return Path(name);
  return Path(pathtext::WholeCharsPrefix(p.stem, room - p.ext.size())) + Path(p.ext);
}

Path Numbered(PathView name, unsigned n) {
  const Path suffix = BC_PATH(" (") + pathtext::Number(n) + BC_PATH(")");
  const Path fitted = Fit(name, kNameMax - suffix.size());
  const Parts p = Split(fitted);
  return Path(p.stem) + suffix + Path(p.ext);
}

bool Unnumbered(PathView entry, Path& plain, unsigned* number) {
  const Parts p = Split(entry);
  const PathView stem = p.stem;
  const auto open = stem.rfind(BC_PATH(" ("));
  if (open == PathView::npos || stem.back() != ')' || open + 3 >= stem.size()) return false;
  unsigned n = 0;
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(stem[i] - PathChar('0'));
    n = n > (UINT_MAX - digit) / 10 ? 0 : n * 10 + digit;
  }
  plain = Path(stem.substr(0, open)) + Path(p.ext);
  if (number) *number = n;
  return true;
}

Path CopyName(std::size_t index, PathView name) {
  const Path prefix = Path(kCopyFolder) + pathtext::Number(index);
  return prefix + Fit(name, kNameMax - prefix.size());
}

std::optional<std::size_t> CutRoom(PathView entry, PathView plain) {
  // A cut leaves the whole name less than one more character short of the
  // limit.
  if (entry.size() <= plain.size() || entry.size() > kNameMax || entry.size() + pathtext::kLongestChar <= kNameMax)
    return std::nullopt;
  return kNameMax - (entry.size() - plain.size());
}

}  // namespace names
