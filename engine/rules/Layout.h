#pragma once
// A folder layout chosen by the user: the folders below OUTPUT as a
// template of segments separated by "/" on every platform, each literal
// text and tokens ("{year}/{month}", "Phone {kind}/{year}"), and the
// folders it gives one file.
#include <optional>
#include <string_view>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/Template.h"

namespace layout {

struct Segment {
  std::vector<Piece> pieces;
  bool dated = false;  // holds {year}, {month} or {day}
};

struct Layout {
  std::vector<Segment> segments;
  bool usesDay = false;  // a file's date source must know its day
};

// The template `text` (UTF-8), or nothing with `error` set: an unknown
// token or one that names a file, a stray brace, an empty template or
// segment, "." or "..", an absolute path, a character or a name that
// Windows refuses in a folder name, or a trailing dot or space, which
// Windows drops.
std::optional<Layout> Parse(std::string_view text, ParseError& error);

// The folders `layout` gives a file, each followed by a separator; empty
// where it gives none. A segment that {whatsapp} leaves empty is dropped;
// for a file no source dated, the segments that hold a date token become
// one "others".
Path Expand(const Layout& layout, const Values& v);

// The layout runs have without a template, but for its Copy tree.
inline constexpr std::string_view kDefault = "{run-day}/{kind}/{whatsapp}/{year}/{month}";

}  // namespace layout
