#include "engine/rules/Layout.h"

#include "engine/dates/NameRule.h"

namespace layout {
namespace {

using pathtext::kSep;

struct Named {
  std::string_view name;
  Token token;
};
constexpr Named kTokens[] = {{"run-day", Token::RunDay}, {"kind", Token::Kind},   {"whatsapp", Token::WhatsApp},
                             {"year", Token::Year},      {"month", Token::Month}, {"day", Token::Day}};

std::string KnownTokens() {
  std::string list;
  for (const Named& t : kTokens) list += (list.empty() ? "{" : ", {") + std::string(t.name) + "}";
  return list;
}

bool IsDated(Token t) { return t == Token::Year || t == Token::Month || t == Token::Day; }

std::optional<Layout> Refuse(ParseError& error, std::string what, std::size_t at) {
  error = {std::move(what), at};
  return std::nullopt;
}

// A segment's text where {whatsapp} stands for nothing, if it holds no
// other token: what it is named for a file from no WhatsApp folder.
std::optional<Path> LiteralText(const Segment& s) {
  Path text;
  for (const Piece& p : s.pieces) {
    if (!p.token)
      text += p.text;
    else if (*p.token != Token::WhatsApp)
      return std::nullopt;
  }
  return text;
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
    Segment segment;
    std::string literal;
    std::size_t lastLiteral = start;  // the segment's last literal byte
    const auto flush = [&] {
      if (!literal.empty()) segment.pieces.push_back({pathtext::FromUtf8(literal), std::nullopt});
      literal.clear();
    };
    for (std::size_t i = start; i < end; ++i) {
      const char c = text[i];
      if (c == '{') {
        const std::size_t close = text.find_first_of("{}", i + 1);
        if (close >= end || text[close] == '{') return Refuse(error, "'{' without '}'", i);
        const std::string_view name = text.substr(i + 1, close - i - 1);
        const Named* found = nullptr;
        for (const Named& t : kTokens)
          if (t.name == name) found = &t;
        if (!found)
          return Refuse(error, "unknown token '{" + std::string(name) + "}' (known: " + KnownTokens() + ")", i);
        flush();
        segment.pieces.push_back({Path(), found->token});
        segment.dated = segment.dated || IsDated(found->token);
        layout.usesDay = layout.usesDay || found->token == Token::Day;
        i = close;
        continue;
      }
      if (c == '}') return Refuse(error, "'}' without '{'", i);
      if (static_cast<unsigned char>(c) < 0x20)
        return Refuse(error, "a control character, which Windows refuses in a folder name", i);
      if (std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)
        return Refuse(error, std::string("'") + c + "', which Windows refuses in a folder name", i);
      literal += c;
      lastLiteral = i;
    }
    flush();
    const auto plain = LiteralText(segment);
    if (plain && (*plain == BC_PATH(".") || *plain == BC_PATH("..")))
      return Refuse(error, "'.' or '..', which names no folder below OUTPUT", start);
    // Windows drops a trailing dot or space: the folder would not be the
    // one named. {whatsapp} may stand for nothing after it.
    for (auto p = segment.pieces.rbegin(); p != segment.pieces.rend(); ++p) {
      if (p->token == Token::WhatsApp) continue;
      if (!p->token && (p->text.back() == '.' || p->text.back() == ' '))
        return Refuse(error, "a folder name ending in a dot or a space, which Windows drops", lastLiteral);
      break;
    }
    if (plain && !plain->empty() && !dates::IsSafeFolderName(*plain))
      return Refuse(error, "a name Windows keeps for a device", start);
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
      }
    }
    if (folders.size() != before) folders += kSep;
  }
  return folders;
}

}  // namespace layout
