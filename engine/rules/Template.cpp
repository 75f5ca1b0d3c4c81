#include "engine/rules/Template.h"

#include "engine/dates/NameRule.h"

namespace layout {
namespace {

struct Named {
  std::string_view name;
  Token token;
  bool fileOnly;  // names a file alone: no folder takes it
};
constexpr Named kTokens[] = {
    {"run-day", Token::RunDay, false}, {"kind", Token::Kind, false},    {"whatsapp", Token::WhatsApp, false},
    {"year", Token::Year, false},      {"month", Token::Month, false},  {"day", Token::Day, false},
    {"hour", Token::Hour, true},       {"minute", Token::Minute, true}, {"second", Token::Second, true},
    {"subsec", Token::Subsec, true},   {"name", Token::Name, true},     {"make", Token::Make, true},
    {"model", Token::Model, true}};

std::string KnownTokens(Names what) {
  std::string list;
  for (const Named& t : kTokens)
    if (what == Names::File || !t.fileOnly) list += (list.empty() ? "{" : ", {") + std::string(t.name) + "}";
  return list;
}

std::optional<std::vector<Piece>> Refuse(ParseError& error, std::string what, std::size_t at) {
  error = {std::move(what), at};
  return std::nullopt;
}

// The name `pieces` give where {whatsapp} stands for nothing, if they hold
// no other token.
std::optional<Path> LiteralText(const std::vector<Piece>& pieces) {
  Path text;
  for (const Piece& p : pieces) {
    if (!p.token)
      text += p.text;
    else if (*p.token != Token::WhatsApp)
      return std::nullopt;
  }
  return text;
}

// The start of a file's name up to its first dot, where no token but
// {whatsapp} (taken as nothing) comes before that dot: what Windows
// compares with its devices whatever follows.
std::optional<Path> LiteralHead(const std::vector<Piece>& pieces) {
  Path head;
  for (const Piece& p : pieces) {
    if (p.token) {
      if (*p.token != Token::WhatsApp) return std::nullopt;
      continue;
    }
    const std::size_t dot = p.text.find(PathChar('.'));
    head += p.text.substr(0, dot);
    if (dot != Path::npos) break;
  }
  return head;
}

}  // namespace

std::string_view TokenName(Token t) {
  for (const Named& n : kTokens)
    if (n.token == t) return n.name;
  return {};
}

std::size_t DevicePrefix(PathView stem) {
  PathView head = stem.substr(0, stem.find(PathChar('.')));
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  return dates::IsReservedDeviceName(head) ? head.size() : 0;
}

std::optional<std::vector<Piece>> ParsePieces(std::string_view text, std::size_t begin, std::size_t end, Names what,
                                              ParseError& error) {
  const bool folder = what == Names::Folder;
  const std::string named = folder ? "a folder name" : "a name";
  const std::string refusedIn = "which Windows refuses in " + named;
  std::vector<Piece> pieces;
  std::string literal;
  std::size_t lastLiteral = begin;  // the name's last literal byte
  const auto flush = [&] {
    if (!literal.empty()) pieces.push_back({pathtext::FromUtf8(literal), std::nullopt});
    literal.clear();
  };
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c == '{') {
      const std::size_t close = text.find_first_of("{}", i + 1);
      if (close >= end || text[close] == '{') return Refuse(error, "'{' without '}'", i);
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const Named* found = nullptr;
      for (const Named& t : kTokens)
        if (t.name == name) found = &t;
      if (found && found->fileOnly && folder)
        return Refuse(error, "'{" + std::string(name) + "}' names a file, not a folder: use it in --name", i);
      if (!found)
        return Refuse(error, "unknown token '{" + std::string(name) + "}' (known: " + KnownTokens(what) + ")", i);
      flush();
      pieces.push_back({Path(), found->token});
      i = close;
      continue;
    }
    if (c == '}') return Refuse(error, "'}' without '{'", i);
    if (static_cast<unsigned char>(c) < 0x20) return Refuse(error, "a control character, " + refusedIn, i);
    if (!folder && (c == '/' || c == '\\'))
      return Refuse(error, std::string("'") + c + "', which a name cannot hold: the folders are --layout's", i);
    if (std::string_view("<>:\"\\|?*").find(c) != std::string_view::npos)
      return Refuse(error, std::string("'") + c + "', " + refusedIn, i);
    literal += c;
    lastLiteral = i;
  }
  flush();
  const auto plain = LiteralText(pieces);
  if (plain && (*plain == BC_PATH(".") || *plain == BC_PATH("..")))
    return Refuse(error, std::string("'.' or '..', which names no ") + (folder ? "folder below OUTPUT" : "file"),
                  begin);
  if (plain && plain->empty() && !folder) return Refuse(error, "a name {whatsapp} may leave empty", begin);
  // Windows drops a trailing dot or space: the folder or file would not be
  // the one named. {whatsapp} may stand for nothing after it.
  for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
    if (p->token == Token::WhatsApp) continue;
    if (!p->token && (p->text.back() == '.' || p->text.back() == ' '))
      return Refuse(error, named + " ending in a dot or a space, which Windows drops", lastLiteral);
    break;
  }
  // A file's name is a device's where its start is, whatever extension follows.
  const auto device = folder ? plain : LiteralHead(pieces);
  if (device && !device->empty() && (folder ? !dates::IsSafeFolderName(*device) : DevicePrefix(*device) != 0))
    return Refuse(error, "a name Windows keeps for a device", begin);
  return pieces;
}

}  // namespace layout
