#include "engine/rules/NameTemplate.h"

#include <type_traits>

namespace layout {
namespace {

// A camera's text as a name may hold it.
Path SafeInName(PathView value) {
  Path safe;
  bool space = false;  // spaces before the next character, kept as one
  for (const PathChar c : value) {
    if (c == 0) break;
    if (c == ' ') {
      space = !safe.empty();
      continue;
    }
    const bool refused =
        static_cast<std::make_unsigned_t<PathChar>>(c) < 0x20 || c == 0x7F ||
        (static_cast<std::make_unsigned_t<PathChar>>(c) < 0x80 &&
         std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos);
    if (space) safe += PathChar(' ');
    space = false;
    safe += refused ? PathChar('_') : c;
  }
  return safe;
}

PathView ValueOf(Token t, const Values& v) {
  switch (t) {
    case Token::RunDay: return v.runDay;
    case Token::Kind: return v.kind;
    case Token::WhatsApp: return {};
    case Token::Year: return v.year;
    case Token::Month: return v.month;
    case Token::Day: return v.day;
    case Token::Hour: return v.hour;
    case Token::Minute: return v.minute;
    case Token::Second: return v.second;
    case Token::Subsec: return v.subsec;
    case Token::Name: return v.name;
    case Token::Make: return v.make;
    case Token::Model: return v.model;
  }
  return {};
}

}  // namespace

std::optional<NameTemplate> ParseName(std::string_view text, ParseError& error) {
  if (text.empty()) {
    error = {"empty template", 0};
    return std::nullopt;
  }
  auto pieces = ParsePieces(text, 0, text.size(), Names::File, error);
  if (!pieces) return std::nullopt;
  NameTemplate t{std::move(*pieces)};
  for (const Piece& p : t.pieces)
    t.usesCamera = t.usesCamera || p.token == Token::Make || p.token == Token::Model;
  return t;
}

std::optional<Path> ExpandName(const NameTemplate& t, const Values& v, Token* missing) {
  Path stem;
  for (const Piece& p : t.pieces) {
    if (!p.token) {
      stem += p.text;
      continue;
    }
    if (*p.token == Token::WhatsApp) {
      if (v.whatsapp) stem += BC_PATH("WhatsApp");
      continue;
    }
    const PathView value = ValueOf(*p.token, v);
    const Path safe = *p.token == Token::Make || *p.token == Token::Model ? SafeInName(value) : Path(value);
    if (safe.empty()) {
      if (missing) *missing = *p.token;
      return std::nullopt;
    }
    stem += safe;
  }
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  if (stem.empty()) return std::nullopt;
  if (const std::size_t device = DevicePrefix(stem)) stem.insert(device, 1, PathChar('_'));
  return stem;
}

}  // namespace layout
