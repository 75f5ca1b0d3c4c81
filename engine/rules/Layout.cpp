#include "engine/rules/Layout.h"

namespace layout {
namespace {

using pathtext::kSep;

bool IsDated(Token t) { return t == Token::Year || t == Token::Month || t == Token::Day; }

std::optional<Layout> Refuse(ParseError& error, std::string what, std::size_t at) {
  error = {std::move(what), at};
  return std::nullopt;
}

}  // namespace

std::optional<Layout> Parse(std::string_view text, ParseError& error) {
  if (text.empty()) return Refuse(error, "empty template", 0);
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (text[0] == '/' || text[0] == '\\' || drive)
    return Refuse(error, "an absolute path; the template names folders below OUTPUT", 0);
  Layout layout;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end == start) return Refuse(error, "empty segment", start);
    auto pieces = ParsePieces(text, start, end, Names::Folder, error);
    if (!pieces) return std::nullopt;
    Segment segment{std::move(*pieces)};
    for (const Piece& p : segment.pieces) {
      if (!p.token) continue;
      segment.dated = segment.dated || IsDated(*p.token);
      layout.usesDay = layout.usesDay || *p.token == Token::Day;
    }
    layout.segments.push_back(std::move(segment));
    start = end + 1;
  }
  return layout;
}

Path Expand(const Layout& layout, const Values& v) {
  Path folders;
  bool others = false;
  for (const Segment& s : layout.segments) {
    if (s.dated && v.year.empty()) {
      if (!others) {
        folders += BC_PATH("others");
        folders += kSep;
      }
      others = true;
      continue;
    }
    const std::size_t before = folders.size();
    for (const Piece& p : s.pieces) {
      if (!p.token) {
        folders += p.text;
        continue;
      }
      switch (*p.token) {
        case Token::RunDay: folders += v.runDay; break;
        case Token::Kind: folders += v.kind; break;
        case Token::WhatsApp:
          if (v.whatsapp) folders += BC_PATH("WhatsApp");
          break;
        case Token::Year: folders += v.year; break;
        case Token::Month: folders += v.month; break;
        case Token::Day: folders += v.day; break;
        default: break;  // names a file: Parse refuses it in a folder
      }
    }
    if (folders.size() != before) folders += kSep;
  }
  return folders;
}

}  // namespace layout
