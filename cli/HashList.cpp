#include "cli/HashList.h"

#include <stdexcept>
#include <vector>

#include "cli/Escape.h"

namespace cli {

namespace {

// The name of an escaped line: "\\" and "\n" (and "\r", which other
// tools of the kind write) undone; false for any other escape.
bool Unescaped(std::string_view text, std::string& name) {
  name.clear();
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': name += '\\'; break;
      case 'n': name += '\n'; break;
      case 'r': name += '\r'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

void HashListParser::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      if (pending_.size() + piece.size() > kMaxLine) {
        overlong_ = true;
        pending_.clear();
      } else {
        pending_.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    ++lines_;
    if (overlong_) {
      if (!faults_.junk++) faults_.firstJunk = lines_;
    } else {
      Line(pending_);
    }
    pending_.clear();
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
}

HashListFaults HashListParser::Finish() {
  // What a killed writer left of its last line: the line is not there.
  faults_.cutShort = overlong_ || !pending_.empty();
  pending_.clear();
  overlong_ = false;
  return faults_;
}

void HashListParser::Line(std::string_view line) {
  // A list that went through Windows ends its lines with CR LF; a name
  // ending in CR is written escaped.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return;
  const bool escaped = line[0] == '\\';
  if (escaped) line.remove_prefix(1);
  HashListEntry entry;
  entry.line = lines_;
  // "HEX  name", or "HEX *name" as a tool in binary mode writes it.
  const bool shaped = line.size() > 34 && line[32] == ' ' && (line[33] == ' ' || line[33] == '*');
  bool good = shaped && ParseHash(line.substr(0, 32), entry.hash);
  if (good) {
    const std::string_view name = line.substr(34);
    if (escaped)
      good = Unescaped(name, entry.path);
    else
      entry.path = name;
    good = good && entry.path.find('\0') == std::string::npos;
  }
  if (!good) {
    if (!faults_.junk++) faults_.firstJunk = lines_;
    return;
  }
  each_(std::move(entry));
}

HashListFaults ReadHashList(const Path& path, const HashListParser::Each& each) {
  auto failed = [&](std::error_code ec) {
    return std::runtime_error("read hash list '" + Escaped(pathtext::ToUtf8(path)) + "': " + ec.message());
  };
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fsys::Current().OpenToRead(path, file)) throw failed(ec);
  HashListParser parser(each);
  std::vector<char> block(256 * 1024);
  for (std::uint64_t at = 0;;) {
    std::size_t got = 0;
    if (auto ec = file->ReadAt(at, block.data(), block.size(), got)) throw failed(ec);
    if (got == 0) break;
    parser.Add({block.data(), got});
    at += got;
  }
  return parser.Finish();
}

}  // namespace cli
