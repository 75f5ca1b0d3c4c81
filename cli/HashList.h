#pragma once
// A hash list read back: the lines xxh128sum writes ("HEX  path"), and the
// escaped form for a name holding a line break ("\HEX  a\nb", with "\\" for
// a backslash). Read piece by piece, so that a list of a million files is
// never held whole, and never trusted: a line that is not a hash line is
// counted and passed over, and a last line without its line break (its
// writer killed mid-line) is left out.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"

namespace cli {

// One line of a list: a file's hash and its path as written there (UTF-8,
// `/` between folders).
struct HashListEntry {
  Hash128 hash;
  std::string path;
  std::size_t line = 0;  // from 1
};

// What a list held besides its entries.
struct HashListFaults {
  std::size_t junk = 0;       // lines that are not hash lines
  std::size_t firstJunk = 0;  // the first one's number, 0 for none
  bool cutShort = false;      // the last line had no line break and is left out
};

class HashListParser {
 public:
  using Each = std::function<void(HashListEntry&&)>;
  // A line longer than this is no hash line; it is not kept while it lasts.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  explicit HashListParser(Each each) : each_(std::move(each)) {}

  // The next bytes of the list, cut anywhere.
  void Add(std::string_view bytes);
  // The end of the list.
  HashListFaults Finish();

 private:
  void Line(std::string_view line);

  Each each_;
  std::string pending_;  // the line begun and not yet ended
  bool overlong_ = false;
  std::size_t lines_ = 0;
  HashListFaults faults_;
};

// Reads the list `path` in blocks, telling `each` its entries in order.
// Throws FileOperationError when it cannot be opened or read.
HashListFaults ReadHashList(const Path& path, const HashListParser::Each& each);

}  // namespace cli
