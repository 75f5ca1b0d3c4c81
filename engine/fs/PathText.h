#pragma once
// Native path text: UTF-8 bytes on Linux, UTF-16 code units on Windows.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

using Path = std::filesystem::path::string_type;
using PathChar = Path::value_type;
using PathView = std::basic_string_view<PathChar>;

#ifdef _WIN32
#define BC_PATH(s) L##s
#else
#define BC_PATH(s) s
#endif

namespace pathtext {

inline constexpr PathChar kSep = std::filesystem::path::preferred_separator;

// `c` with an ASCII capital made small, as names are compared where the
// file systems people use ignore letter case; other characters as they are.
constexpr PathChar AsciiLower(PathChar c) {
  return c >= PathChar('A') && c <= PathChar('Z') ? static_cast<PathChar>(c - PathChar('A') + PathChar('a')) : c;
}

// `s` with its ASCII letters made small.
inline Path AsciiFolded(PathView s) {
  Path out(s);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

// Whether `c` separates the pieces of a path: Windows takes "/" for one too.
constexpr bool IsSeparator(PathChar c) {
#ifdef _WIN32
  return c == L'\\' || c == L'/';
#else
  return c == '/';
#endif
}

// Whether `p` is absolute: from the root on Linux, from a drive ("C:\") or
// a share ("\\server") on Windows.
constexpr bool IsAbsolute(PathView p) {
#ifdef _WIN32
  return (p.size() >= 3 && p[1] == L':' && IsSeparator(p[2])) ||
         (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]));
#else
  return !p.empty() && p[0] == '/';
#endif
}

// Whether a file's name may hold the ASCII character `c`: Windows keeps
// \ / : * ? " < > | out of names, Linux only "/".
constexpr bool NameMayHold(char c) {
#ifdef _WIN32
  return std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos;
#else
  return c != '/';
#endif
}

// The last piece of `p` split at `sep` (the whole text if it has none).
PathView LastPiece(PathView p, PathChar sep);

// The folder holding `p` (no trailing separator, but the root keeps its
// one), "." for a bare name.
Path Parent(PathView p);

// `folder` and `name` with one separator between them.
Path Join(PathView folder, PathView name);

// Native text to UTF-8 for reports and messages; invalid sequences are kept
// as bytes on Linux and replaced on Windows.
std::string ToUtf8(PathView p);
Path FromUtf8(std::string_view s);

// The longest start of `s` of at most `most` units that splits no
// character: no UTF-8 sequence on Linux (a byte that is not UTF-8 counts
// alone), no surrogate pair on Windows.
PathView WholeCharsPrefix(PathView s, std::size_t most);

// The most units one character takes: a UTF-8 sequence, a surrogate pair.
#ifdef _WIN32
inline constexpr std::size_t kLongestChar = 2;
#else
inline constexpr std::size_t kLongestChar = 4;
#endif

// `n` in decimal, as native text.
Path Number(std::uint64_t n);

// Length of `s` in UTF-16 code units. Linux text that is not valid UTF-8 is
// measured in bytes.
std::size_t Utf16Length(PathView s);

// The slice [first, first + count) of `s` in UTF-16 code units, or false when
// a boundary would fall inside a character (a surrogate pair, or a UTF-8
// sequence on Linux). Invalid UTF-8 is sliced in bytes.
bool Utf16Slice(PathView s, std::size_t first, std::size_t count, Path& out);

}  // namespace pathtext
