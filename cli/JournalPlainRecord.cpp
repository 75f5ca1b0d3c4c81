// A record's line as a run writes it, read without the JSON library: the
// undo of a million files reads a million of these.
#include "cli/Journal.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

#include "cli/Escape.h"
#include "cli/JsonName.h"
#include "engine/fs/Hash128.h"

namespace cli {

namespace {

// Reads `"key":` at `at` and moves past it.
bool Key(std::string_view line, std::size_t& at, std::string_view key) {
  if (line.size() - at < key.size() + 3 || line[at] != '"' || line.substr(at + 1, key.size()) != key ||
      line[at + 1 + key.size()] != '"' || line[at + 2 + key.size()] != ':')
    return false;
  at += key.size() + 3;
  return true;
}

// A string without escapes, whose bytes are UTF-8, and not empty.
bool Text(std::string_view line, std::size_t& at, std::string_view& text) {
  if (at >= line.size() || line[at] != '"') return false;
  const std::size_t start = at + 1;
  bool ascii = true;
  std::size_t end = start;
  for (; end < line.size() && line[end] != '"'; ++end) {
    const auto u = static_cast<unsigned char>(line[end]);
    if (u < 0x20 || u == '\\') return false;
    ascii = ascii && u < 0x80;
  }
  if (end == line.size() || end == start) return false;
  text = line.substr(start, end - start);
  if (!ascii && !ValidUtf8(text)) return false;
  at = end + 1;
  return true;
}

// A JSON integer that fits `T`, as the JSON library reads one.
template <class T>
bool Integer(std::string_view line, std::size_t& at, T& value) {
  const bool negative = at < line.size() && line[at] == '-';
  if (negative && !std::is_signed_v<T>) return false;
  std::size_t end = at + (negative ? 1 : 0);
  const std::size_t digits = end;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == digits || (line[digits] == '0' && end - digits > 1)) return false;
  const auto [ptr, ec] = std::from_chars(line.data() + at, line.data() + end, value);
  if (ec != std::errc() || ptr != line.data() + end) return false;
  at = end;
  return true;
}

bool Is(std::string_view line, std::size_t& at, std::string_view text) {
  if (line.substr(at, text.size()) != text) return false;
  at += text.size();
  return true;
}

}  // namespace

std::optional<JournalRecord> ReadPlainRecord(std::string_view line) {
  JournalRecord r;
  std::size_t at = 0;
  std::string_view text;
  if (Is(line, at, "{\"type\":\"folder\",")) {
    if (!Key(line, at, "path") || !Text(line, at, text) || !Is(line, at, "}") || at != line.size()) return std::nullopt;
    r.kind = JournalRecord::Kind::Folder;
    r.source = pathtext::FromUtf8(text);
    return r;
  }
  if (!Is(line, at, "{\"type\":\"file\",") || !Key(line, at, "action") || !Text(line, at, text)) return std::nullopt;
  const auto action = std::find(std::begin(kActionNames), std::end(kActionNames), text);
  if (action == std::end(kActionNames)) return std::nullopt;
  r.action = static_cast<FileOutcome::Action>(action - std::begin(kActionNames));
  if (Is(line, at, ",\"via\":\"copy\""))
    r.byCopy = true;
  else
    Is(line, at, ",\"via\":\"rename\"");
  if (!Is(line, at, ",") || !Key(line, at, "source") || !Text(line, at, text)) return std::nullopt;
  r.source = pathtext::FromUtf8(text);
  if (!Is(line, at, ",") || !Key(line, at, "destination") || !Text(line, at, text)) return std::nullopt;
  r.destination = pathtext::FromUtf8(text);
  if (!Is(line, at, ",") || !Key(line, at, "size") || !Integer(line, at, r.size)) return std::nullopt;
  // Runs without hashes, and those of older versions, wrote none.
  if (Is(line, at, ",\"xxh128\":")) {
    Hash128 hash;
    if (!Text(line, at, text) || !ParseHash(text, hash)) return std::nullopt;
    r.hash = hash;
  }
  if (!Is(line, at, ",") || !Key(line, at, "mtime") || !Integer(line, at, r.modified)) return std::nullopt;
  if (!Is(line, at, ",") || !Key(line, at, "file_id") || !Integer(line, at, r.fileId)) return std::nullopt;
  if (!Is(line, at, "}") || at != line.size()) return std::nullopt;
  return r;
}

}  // namespace cli
