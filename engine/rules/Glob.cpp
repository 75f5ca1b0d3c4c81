#include "engine/rules/Glob.h"

#include "base/Utf8.h"

namespace glob {

namespace {

// One character of a pattern or a path as a number: its code point, or,
// for a byte that starts no UTF-8 sequence, a value past every code point,
// so that such a byte matches only itself.
constexpr char32_t kRawByte = 0x110000;

struct Unit {
  char32_t key;
  std::size_t length;
};

Unit Next(std::string_view s, std::size_t i) {
  const utf8::CodePoint cp = utf8::Decode(s, i);
  if (cp.valid) return {cp.value, cp.length};
  return {kRawByte + static_cast<unsigned char>(s[i]), 1};
}

bool Special(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

}  // namespace

std::optional<Pattern> Pattern::Parse(std::string_view text, std::string& why) {
  Pattern p;
  p.text_ = std::string(text);
  std::string_view rest = text;
  const bool anchored = !rest.empty() && rest.front() == '/';
  if (anchored) rest.remove_prefix(1);
  const bool folder = !rest.empty() && rest.back() == '/';
  if (folder) rest.remove_suffix(1);
  if (rest.empty()) {
    why = "no name in it";
    return std::nullopt;
  }
  // A bare name is looked for at any depth; a trailing "/" does not anchor.
  if (!anchored && rest.find('/') == std::string_view::npos) p.pieces_.push_back({Piece::Kind::AnyFolders, {}, {}});

  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = rest.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) {
      why = "an empty folder name (\"//\")";
      return std::nullopt;
    }
    if (piece == "." || piece == "..") {
      why = "\"" + std::string(piece) + "\" as a folder: paths below INPUT hold none";
      return std::nullopt;
    }
    if (piece == "**") {
      if (p.pieces_.empty() || p.pieces_.back().kind != Piece::Kind::AnyFolders)
        p.pieces_.push_back({Piece::Kind::AnyFolders, {}, {}});
      continue;
    }
    Piece out{Piece::Kind::Literal, {}, {}};
    bool wild = false;
    for (std::size_t i = 0; i < piece.size();) {
      const char c = piece[i];
      if (c == '\\') {
        if (i + 1 >= piece.size() || !Special(piece[i + 1])) {
          why =
              "\"\\\" only takes one of * ? [ ] \\ as itself; folders are "
              "separated by \"/\" on every platform";
          return std::nullopt;
        }
        out.literal += piece[i + 1];
        out.atoms.push_back({Atom::Kind::Char, static_cast<char32_t>(piece[i + 1]), 0});
        i += 2;
      } else if (c == '*') {
        wild = true;
        // "**" within a piece is one "*"; runs of stars are one.
        if (out.atoms.empty() || out.atoms.back().kind != Atom::Kind::Star) out.atoms.push_back({Atom::Kind::Star});
        ++i;
      } else if (c == '?') {
        wild = true;
        out.atoms.push_back({Atom::Kind::One});
        ++i;
      } else if (c == '[') {
        wild = true;
        Set set;
        std::size_t j = i + 1;
        if (j < piece.size() && (piece[j] == '!' || piece[j] == '^')) set.negated = true, ++j;
        bool first = true, closed = false;
        while (j < piece.size()) {
          if (piece[j] == ']' && !first) {
            closed = true;
            ++j;
            break;
          }
          first = false;
          if (piece[j] == '\\' && j + 1 < piece.size()) ++j;
          const Unit lo = Next(piece, j);
          j += lo.length;
          char32_t hi = lo.key;
          if (j + 1 < piece.size() && piece[j] == '-' && piece[j + 1] != ']') {
            ++j;
            if (piece[j] == '\\' && j + 1 < piece.size()) ++j;
            const Unit h = Next(piece, j);
            j += h.length;
            hi = h.key;
          }
          if (hi < lo.key) {
            why = "a set with a range backwards";
            return std::nullopt;
          }
          set.ranges.emplace_back(lo.key, hi);
        }
        if (!closed) {
          why = "a \"[\" without its \"]\" (a set never holds \"/\")";
          return std::nullopt;
        }
        out.atoms.push_back({Atom::Kind::Set, 0, p.sets_.size()});
        p.sets_.push_back(std::move(set));
        i = j;
      } else if (c == ']') {
        why = "a \"]\" without its \"[\" (\"\\]\" for the character)";
        return std::nullopt;
      } else {
        const Unit u = Next(piece, i);
        out.literal.append(piece.substr(i, u.length));
        out.atoms.push_back({Atom::Kind::Char, u.key, 0});
        i += u.length;
      }
    }
    if (wild) {
      out.kind = Piece::Kind::Atoms;
      out.literal.clear();
    } else {
      out.atoms.clear();
    }
    p.pieces_.push_back(std::move(out));
  }
  if (folder && p.pieces_.back().kind != Piece::Kind::AnyFolders)
    p.pieces_.push_back({Piece::Kind::AnyFolders, {}, {}});
  // A "**" at the end takes what lies below: at least one more piece.
  if (p.pieces_.back().kind == Piece::Kind::AnyFolders)
    p.pieces_.insert(p.pieces_.end() - 1, Piece{Piece::Kind::AnyOne, {}, {}});
  return p;
}

bool Pattern::PieceMatches(const Piece& piece, std::string_view text) const {
  switch (piece.kind) {
    case Piece::Kind::Literal: return text == piece.literal;
    case Piece::Kind::AnyOne: return true;
    case Piece::Kind::AnyFolders: return false;  // taken by Matches
    case Piece::Kind::Atoms: break;
  }
  // Each atom but "*" takes one character: on a mismatch only the last "*"
  // takes one more and the rest is tried again from there, as any earlier
  // "*" could only take less of what the later one can take.
  const std::vector<Atom>& atoms = piece.atoms;
  const std::size_t none = atoms.size() + 1;
  std::size_t a = 0, t = 0, starAtom = none, starText = 0;
  while (t < text.size()) {
    if (a < atoms.size() && atoms[a].kind == Atom::Kind::Star) {
      starAtom = ++a;
      starText = t;
      continue;
    }
    if (a < atoms.size()) {
      const Unit u = Next(text, t);
      const Atom& atom = atoms[a];
      bool ok = false;
      if (atom.kind == Atom::Kind::One) {
        ok = true;
      } else if (atom.kind == Atom::Kind::Char) {
        ok = u.key == atom.c;
      } else {
        const Set& set = sets_[atom.set];
        for (const auto& [lo, hi] : set.ranges) ok = ok || (u.key >= lo && u.key <= hi);
        ok = ok != set.negated;
      }
      if (ok) {
        ++a;
        t += u.length;
        continue;
      }
    }
    if (starAtom == none) return false;
    a = starAtom;
    starText += Next(text, starText).length;
    t = starText;
  }
  while (a < atoms.size() && atoms[a].kind == Atom::Kind::Star) ++a;
  return a == atoms.size();
}

bool Pattern::Matches(std::string_view path) const {
  // The same walk one level up: pieces of the path for characters, "**"
  // for "*".
  const auto next = [&](std::size_t at) {
    const std::size_t slash = path.find('/', at);
    return slash == std::string_view::npos ? path.size() + 1 : slash + 1;
  };
  const std::size_t none = pieces_.size() + 1;
  std::size_t p = 0, at = 0, starPiece = none, starAt = 0;
  while (at <= path.size()) {
    if (p < pieces_.size() && pieces_[p].kind == Piece::Kind::AnyFolders) {
      starPiece = ++p;
      starAt = at;
      continue;
    }
    const std::size_t after = next(at);
    if (p < pieces_.size() && PieceMatches(pieces_[p], path.substr(at, after - 1 - at))) {
      ++p;
      at = after;
      continue;
    }
    if (starPiece == none) return false;
    p = starPiece;
    starAt = next(starAt);
    at = starAt;
  }
  while (p < pieces_.size() && pieces_[p].kind == Piece::Kind::AnyFolders) ++p;
  return p == pieces_.size();
}

}  // namespace glob
