#pragma once
// Shell-style patterns over a file's path below the input folder, written
// with "/" between folders on every platform, for --exclude.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glob {

// A pattern, its pieces split at "/":
//   *       any run of characters within one piece (dots included)
//   ?       one character
//   [a-z]   one character of a set; [!a] or [^a] one outside it
//   **      as a whole piece, any number of folders (none too)
//   \       the next of * ? [ ] \ taken as itself
// A pattern without "/" is matched against the file's name at any depth,
// as "**/PATTERN"; one starting with "/" only from the input folder on;
// one ending with "/" takes everything below such a folder. Letter case
// counts. Matching takes time in proportion to the path's length times the
// pattern's, never more: no pattern makes it backtrack without end.
class Pattern {
 public:
  // The pattern of `text` (UTF-8), or nothing with `why` told: an empty
  // piece, "." or "..", an unclosed "[", a "\" before another character
  // (a Windows habit: folders are separated by "/").
  static std::optional<Pattern> Parse(std::string_view text, std::string& why);

  // Whether `path` (UTF-8, pieces joined by "/", no leading "/") matches.
  // A byte that is not UTF-8 is one character, which only ? * and a
  // negated set take.
  bool Matches(std::string_view path) const;

  const std::string& Text() const noexcept { return text_; }

 private:
  struct Atom {
    enum class Kind { Char, One, Star, Set } kind;
    char32_t c = 0;       // Char
    std::size_t set = 0;  // Set: index into sets_
  };
  struct Set {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;
  };
  struct Piece {
    enum class Kind { Literal, Atoms, AnyFolders, AnyOne } kind;
    std::string literal;  // Literal: the piece's exact text
    std::vector<Atom> atoms;
  };

  bool PieceMatches(const Piece& piece, std::string_view text) const;

  std::string text_;
  std::vector<Piece> pieces_;
  std::vector<Set> sets_;
};

}  // namespace glob
