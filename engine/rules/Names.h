#pragma once
// The names a run gives a file beside its own, each with its inverse: what
// the run writes, a re-run must read back, so both live here.
#include <cstddef>
#include <optional>

#include "engine/fs/PathText.h"

namespace names {

// The longest name a file system takes, in native units: 255 bytes on
// Linux, 255 UTF-16 units on Windows.
inline constexpr std::size_t kNameMax = 255;

// `name` with its stem cut between characters so that the whole takes at
// most `room` units, its extension kept: the rules below cut a name only
// where it would not fit with what they add. Whole where it fits, or where
// not even its extension would.
Path Fit(PathView name, std::size_t room);

// "x.jpg" -> "x (2).jpg": attempt `n` at a name another file holds; a name
// without "." gets the suffix at its end.
Path Numbered(PathView name, unsigned n);

// The inverse: the name `entry` was numbered from ("x (2).jpg" -> "x.jpg"),
// or nothing when it bears no " (digits)" before its extension; with
// `number`, the digits' value too (0 past what an unsigned holds).
bool Unnumbered(PathView entry, Path& plain, unsigned* number = nullptr);

// "Copy" + the file's index in the list + its name: a repeat's name in the
// Copy tree.
Path CopyName(std::size_t index, PathView name);

// The inverse: calls `each(name)` for every name `entry` may be the Copy
// name of ("Copy12x.jpg": "2x.jpg" at index 1, "x.jpg" at index 12), as the
// index and the name may both start with digits.
template <class Each>
void CopyNameSources(PathView entry, const Each& each) {
  constexpr PathView kCopy = BC_PATH("Copy");
  if (entry.substr(0, kCopy.size()) != kCopy) return;
  for (std::size_t i = kCopy.size(); i < entry.size() && entry[i] >= '0' && entry[i] <= '9'; ++i)
    each(entry.substr(i + 1));
}

// The inverse of the cut: the inverses above read a cut name back cut.
// Where `entry` fills a name to within one character, the `plain` name an
// inverse read from it may be a longer name cut: this is the room that cut
// had, and `entry` is the rule's name for every longer `name` whose
// Fit(name, room) is `plain`. Nothing where `entry` can hold no cut.
std::optional<std::size_t> CutRoom(PathView entry, PathView plain);

// The Copy tree's folder name.
inline constexpr PathView kCopyFolder = BC_PATH("Copy");

}  // namespace names
