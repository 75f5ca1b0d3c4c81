#pragma once
// The one grammar of the user's templates, for folders (--layout) and for
// names (--name): literal text and tokens in braces, a token meaning the
// same in both, and what neither may hold.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/PathText.h"

namespace layout {

// Hour to Model name a file alone: a folder refuses them.
enum class Token : unsigned char {
  RunDay, Kind, WhatsApp, Year, Month, Day,
  Hour, Minute, Second, Subsec, Name, Make, Model
};

// "year", "hour", ...: a token's name as written in a template, for messages.
std::string_view TokenName(Token t);

// Literal text where `token` is empty.
struct Piece {
  Path text;
  std::optional<Token> token;
};

// What is wrong with a template, and the byte of it where it is.
struct ParseError {
  std::string what;
  std::size_t at = 0;
};

// What the tokens stand for, for one file; empty where it is not known.
// The members after `day` say {} so that a brace list that stops at `day`
// sets the rest to nothing without a warning.
struct Values {
  PathView runDay;  // "14-12-2026"
  PathView kind;    // "Images", "Video"
  bool whatsapp = false;
  PathView year, month, day;  // year empty: no source dated the file
  PathView hour{}, minute{}, second{}, subsec{};  // "09", "05", "07", "123": the time of day taken
  PathView name{};                                // the file's own name without its extension
  PathView make{}, model{};                       // the camera's, as its metadata writes them: "Canon", "Canon EOS R5"
};

// What a template's text names: one folder (a segment of a layout), or a
// file's name without the extension it keeps.
enum class Names { Folder, File };

// The pieces of the one name text[begin, end) gives, literal text and
// tokens, or nothing with `error` set at a byte of all of `text`: an
// unknown token or one that names a file in a folder, a stray brace, a
// control character or one Windows refuses in a name (a file's name holds
// no "/" either); literal text that makes the name "." or "..", ends it in
// a dot or a space (which Windows drops) or makes it a name Windows keeps
// for a device; a file's name that {whatsapp} may leave empty. What the
// tokens give one file is for the expansion to keep safe.
std::optional<std::vector<Piece>> ParsePieces(std::string_view text, std::size_t begin, std::size_t end, Names what,
                                              ParseError& error);

// The length of the device name `stem` starts with where Windows would
// take a file of that stem, with any extension, for the device ("NUL",
// "com1 .tar"), else 0.
std::size_t DevicePrefix(PathView stem);

}  // namespace layout
