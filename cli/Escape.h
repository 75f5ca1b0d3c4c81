#pragma once
// File names as one line of text that a terminal shows as it is and a
// script can split: names may hold newlines, escape sequences, bytes that
// are not UTF-8, or the " -> " of a dry-run line.
#include <string>
#include <string_view>

namespace cli {

enum class Arrow { Plain, Escaped };

// C-style escapes: "\\", "\n", "\t", "\r", "\xNN" for other control bytes,
// DEL and bytes that are not UTF-8, "\u0080" to "\u009f" for the C1
// controls; with Arrow::Escaped, " -> " as " -\x3e ". Anything else,
// valid UTF-8 included, stays as it is. On Windows, where the backslash is
// the separator and names hold neither ">" nor control characters, paths
// print as they are.
std::string Escaped(std::string_view text, Arrow arrow = Arrow::Plain);

// The longest tail of `text` (valid UTF-8) that fits `bytes`, starting at a
// character.
std::string_view TailAtCharacter(std::string_view text, std::size_t bytes);

// Whether `text` is valid UTF-8 throughout.
bool ValidUtf8(std::string_view text);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string Utf8Replaced(std::string_view text);

// Columns a terminal gives `text` (valid UTF-8): two for wide East Asian
// characters and most emoji, none for combining marks, one otherwise.
std::size_t DisplayWidth(std::string_view text);

// The longest tail of `text` (valid UTF-8) that fits `columns`, starting at
// a character.
std::string_view TailByWidth(std::string_view text, std::size_t columns);

}  // namespace cli
