#pragma once
// A file's name chosen by the user: a template of literal text and tokens
// ("{year}{month}{day}_{hour}{minute}{second}", "{model} {name}") giving
// the name a file takes in its folder, without the extension, which the
// file keeps as written.
#include <optional>
#include <string_view>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/Template.h"

namespace layout {

struct NameTemplate {
  std::vector<Piece> pieces;
  bool usesCamera = false;  // {make} or {model}: the file is read for them
};

// The template `text` (UTF-8), or nothing with `error` set: an empty
// template, an unknown token, a stray brace, "/" or "\", a control
// character or one Windows refuses in a name, a name that is "." or "..",
// that {whatsapp} may leave empty, that ends in a dot or a space or that
// Windows keeps for a device.
std::optional<NameTemplate> ParseName(std::string_view text, ParseError& error);

// The stem `t` gives a file (its extension is added by the caller), or
// nothing where a token it uses has no value: then `missing` (if given) is
// set to the first such token, in the template's order. {whatsapp} stands
// for "WhatsApp" or nothing; every other token's value must be known.
// {make} and {model} are made safe in a name: a character Windows or Linux
// refuses in one, or a control character, becomes "_", a run of spaces
// one space, the ends are trimmed, and the text stops at a NUL (metadata
// pads with them); one that leaves nothing counts as unknown. Values are
// kept as written otherwise: a model that repeats the make does so in the
// name too. The stem is trimmed of trailing dots and spaces (Windows drops
// them); where that leaves nothing, nothing is returned with `missing`
// left as it was, and the file keeps its own name. A stem Windows would
// take for a device, whatever the extension ("NUL", "con.2024"), gets "_"
// after the device's name ("NUL_", "con_.2024"): the file still takes the
// name its template gives, only safe.
std::optional<Path> ExpandName(const NameTemplate& t, const Values& v, Token* missing = nullptr);

}  // namespace layout
