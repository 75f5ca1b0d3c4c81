#include "cli/Journal.h"

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/Escape.h"
#include "cli/JsonName.h"
#include "engine/fs/FileOperationError.h"

namespace cli {

namespace {

constexpr int kFormat = 1;
using pathtext::kSep;



// The records, one per file placed, are built by hand: the same text the
// JSON library writes, without a map and a dozen allocations per file.
void Quoted(std::string& line, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  line += '"';
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (u < 0x20) {
      line += "\\u00";
      line += kHex[u >> 4];
      line += kHex[u & 15];
    } else {
      line += c;
    }
  }
  line += '"';
}

// `,"key":"name"`, and where the name is not UTF-8 `,"key_bytes":"..."`.
void Name(std::string& line, std::string_view key, const Path& path) {
  const std::string utf8 = pathtext::ToUtf8(path);
  const bool valid = ValidUtf8(utf8);
  line += ",\"";
  line += key;
  line += "\":";
  Quoted(line, valid ? utf8 : Utf8Replaced(utf8));
  if (valid) return;
  line += ",\"";
  line += key;
  line += "_bytes\":\"";
  line += Base64(utf8);
  line += '"';
}


}  // namespace

Path FreeJournalName(const Path& taken, std::string_view day) {
  const PathView name = pathtext::LastPiece(taken, pathtext::kSep);
  const std::size_t dot = name.rfind(PathChar('.'));
  const std::size_t stemEnd = taken.size() - name.size() + (dot == PathView::npos || dot == 0 ? name.size() : dot);
  // Built by append: GCC 12 warns falsely of overlap on a concatenation here.
  Path stem = taken.substr(0, stemEnd);
  stem.append(pathtext::FromUtf8(std::string(1, '-').append(day)));
  const Path ext = taken.substr(stemEnd);
  const auto numbered = [&](unsigned n) {
    Path candidate = stem;
    if (n > 1) candidate.append(pathtext::FromUtf8(std::string(1, '-').append(std::to_string(n))));
    return candidate.append(ext);
  };
  Path candidate = numbered(1);
  fsys::FileState st;
  for (unsigned n = 2; !fsys::Current().Stat(candidate, st) && n < 1000; ++n) candidate = numbered(n);
  return candidate;
}

JournalWriter::JournalWriter(const Path& path, const JournalHeader& header) : path_(path) {
  if (auto ec = fsys::Current().CreateLog(path, log_)) throw FileOperationError(FileOperation::Journal, path, ec);
  nlohmann::ordered_json j;
  j["type"] = "journal";
  j["format"] = kFormat;
  j["version"] = header.version;
  PutName(j, "input", header.input);
  PutName(j, "output", header.output);
  j["mode"] = header.copy ? "copy" : "move";
  j["started"] = header.started;
  if (!header.backups.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Path& dir : header.backups) {
      nlohmann::ordered_json one;
      PutName(one, "path", dir);
      list.push_back(std::move(one));
    }
    j["backups"] = std::move(list);
  }
  if (!header.backupOf.empty()) {
    nlohmann::ordered_json of;
    PutName(of, "path", header.backupOf);
    of["run"] = header.backupOfRun;
    j["backup_of"] = std::move(of);
  }
  Write(JsonLine(j));
}

void JournalWriter::FolderAhead(const Path& folder) {
  std::string line = "{\"type\":\"folder\"";
  Name(line, "path", folder);
  line += "}\n";
  Write(line);
}

void JournalWriter::FileAhead(const PlacedFile& f) {
  std::string line;
  Record(line, f);
  Write(line);
}

void JournalWriter::FilesAhead(std::span<const PlacedFile> files) {
  std::string lines;
  for (const PlacedFile& f : files) Record(lines, f);
  Write(lines);
}

void JournalWriter::BackupFolderAhead(const Path& folder) {
  std::string line = "{\"type\":\"backup_folder\"";
  Name(line, "path", folder);
  line += "}\n";
  Write(line);
}

void JournalWriter::BackupAhead(const PlacedFile& f) {
  std::string line = "{\"type\":\"backup\"";
  Name(line, "source", f.source);
  Name(line, "destination", f.destination);
  line += ",\"size\":" + std::to_string(f.sourceState.size);
  line += ",\"mtime\":" + std::to_string(f.sourceState.modified);
  line += ",\"file_id\":" + std::to_string(f.file.inode);
  line += "}\n";
  Write(line);
}

void JournalWriter::Record(std::string& line, const PlacedFile& f) {
  line.reserve(line.size() + 2 * (f.source.size() + f.destination.size()) + 160);
  line += "{\"type\":\"file\",\"action\":\"";
  line += kActionNames[static_cast<int>(f.action)];
  line += '"';
  if (f.action != FileOutcome::Action::Identical) line += f.byCopy ? ",\"via\":\"copy\"" : ",\"via\":\"rename\"";
  Name(line, "source", f.source);
  Name(line, "destination", f.destination);
  line += ",\"size\":" + std::to_string(f.sourceState.size);
  if (f.hash) line += ",\"xxh128\":\"" + HexOf(*f.hash) + '"';
  line += ",\"mtime\":" + std::to_string(f.sourceState.modified);
  line += ",\"file_id\":" + std::to_string(f.file.inode);
  line += "}\n";
}

void JournalWriter::Sync() {
  std::lock_guard lock(mutex_);
  if (!failed_) failed_ = log_->Sync();
  if (failed_) throw FileOperationError(FileOperation::Journal, path_, failed_);
}

void JournalWriter::Write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!failed_) failed_ = log_->Append(line);
  if (failed_) throw FileOperationError(FileOperation::Journal, path_, failed_);
}

namespace {

[[noreturn]] void Bad(std::size_t line, const std::string& why) {
  throw std::runtime_error("line " + std::to_string(line) + " of the journal " + why);
}

Path Name(const nlohmann::json& j, const char* key, std::size_t line) {
  auto name = GetName(j, key);
  if (!name || name->empty()) Bad(line, std::string("has no valid \"") + key + "\"");
  // The exact bytes and the text shown beside them tell of one name.
  const std::string bytesKey = std::string(key) + "_bytes";
  if (j.contains(bytesKey) && j.value(key, std::string()) != Utf8Replaced(pathtext::ToUtf8(*name)))
    Bad(line, "has a \"" + bytesKey + "\" that is not its \"" + key + "\"");
  return *name;
}

// The pieces of an absolute path, or nothing for a relative path or one
// with "." or ".." in it: those a run never writes, and they could lead
// anywhere.
std::optional<std::vector<PathView>> Pieces(const Path& p) {
  if (!pathtext::IsAbsolute(p)) return std::nullopt;
  std::vector<PathView> pieces;
  const PathView v(p);
  for (std::size_t at = 0; at <= v.size();) {
    auto end = at;
    while (end < v.size() && !pathtext::IsSeparator(v[end])) ++end;
    const PathView piece = v.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    if (piece == BC_PATH(".") || piece == BC_PATH("..")) return std::nullopt;
    pieces.push_back(piece);
  }
  return pieces;
}

// Whether `inner` lies below `outer` (strictly, or `outer` itself with `self`).
bool Below(const std::vector<PathView>& inner, const std::vector<PathView>& outer, bool self) {
  return (inner.size() > outer.size() || (self && inner.size() == outer.size())) &&
         std::equal(outer.begin(), outer.end(), inner.begin());
}

// A journal is obeyed only within its own run: its files came from below
// its INPUT and went below its OUTPUT, and the folders it made are OUTPUT,
// below it, or OUTPUT's own parents made for it. A record beyond that was
// not written by a run, and the whole journal is refused before anything
// is touched.
struct RunBounds {
  std::vector<PathView> input, output;
  std::vector<std::vector<PathView>> backups;
};

// A backup's record lies within its run: its source below INPUT, its copy
// below one of the run's backup folders, a folder made there below one or
// among one's parents.
void CheckBackupWithinRun(const RunBounds& run, const JournalRecord& r, std::size_t line) {
  const bool folder = r.kind == JournalRecord::Kind::Folder;
  const auto at = Pieces(folder ? r.source : r.destination);
  if (!at) Bad(line, "names a backup by a path that is not a plain absolute path");
  bool within = false;
  for (const auto& dir : run.backups) within = within || Below(*at, dir, folder) || (folder && Below(dir, *at, false));
  if (!within) Bad(line, "names a backup outside the journal's backup folders");
  if (folder) return;
  const auto source = Pieces(r.source);
  if (!source || !Below(*source, run.input, false)) Bad(line, "names a backup's source outside the journal's INPUT");
}

void CheckWithinRun(const RunBounds& run, const JournalRecord& r, std::size_t line) {
  const auto& input = run.input;
  const auto& output = run.output;
  if (r.kind == JournalRecord::Kind::Folder) {
    const auto folder = Pieces(r.source);
    if (!folder) Bad(line, "names a folder that is not a plain absolute path");
    if (!Below(*folder, output, true) && !Below(output, *folder, false))
      Bad(line, "names a folder outside the journal's OUTPUT");
    return;
  }
  const auto source = Pieces(r.source), destination = Pieces(r.destination);
  if (!source || !destination) Bad(line, "names a file by a path that is not a plain absolute path");
  if (!Below(*source, input, false)) Bad(line, "names a source outside the journal's INPUT");
  if (!Below(*destination, output, false)) Bad(line, "names a destination outside the journal's OUTPUT");
  // A file that already stood where the run puts it (OUTPUT being INPUT)
  // is recorded as found there, which the undo leaves alone; any other
  // action onto itself was not written by a run.
  if (*source == *destination && r.action != FileOutcome::Action::Identical)
    Bad(line, "names a file as its own destination");
}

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

namespace {

template <class T>
T Number(const nlohmann::json& j, const char* key, std::size_t line) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) Bad(line, std::string("has no valid \"") + key + "\"");
  return it->get<T>();
}

}  // namespace

Journal ReadJournal(const Path& path) {
  std::string text;
  if (auto ec = fsys::Current().ReadAll(path, text)) throw FileOperationError(FileOperation::ReadJournal, path, ec);
  Journal journal;
  RunBounds run;  // views into journal.header, which stays put while read
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++line;
    const auto end = text.find('\n', at);
    const bool last = end == std::string::npos;
    const std::string_view piece(text.data() + at, (last ? text.size() : end) - at);
    at = last ? text.size() : end + 1;
    // Lines as a run writes them are read without the JSON library, which
    // took most of an undo's time; any other line is read in full.
    if (line > 1) {
      if (auto plain = ReadPlainRecord(piece)) {
        CheckWithinRun(run, *plain, line);
        journal.records.push_back(std::move(*plain));
        continue;
      }
    }
    nlohmann::json j = nlohmann::json::parse(piece, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      // A run killed in the middle of a write leaves its last line short;
      // killed while writing its header, nothing was placed yet.
      constexpr std::string_view kHead = "{\"type\":\"journal\"";
      const bool header = piece.substr(0, kHead.size()) == kHead.substr(0, piece.size());
      if (last && (line > 1 || header)) {
        journal.cutShort = true;
        break;
      }
      if (line == 1) throw std::runtime_error("not a brindlecot-sort journal (no header line)");
      Bad(line, "is not a JSON object");
    }
    const auto type = j.value("type", std::string());
    if (line == 1) {
      if (type != "journal") throw std::runtime_error("not a brindlecot-sort journal (no header line)");
      if (j.value("format", 0) != kFormat) Bad(line, "has a format this version does not read");
      journal.header.version = j.value("version", std::string());
      journal.header.input = Name(j, "input", line);
      journal.header.output = Name(j, "output", line);
      const auto mode = j.value("mode", std::string());
      if (mode != "move" && mode != "copy") Bad(line, "has no valid \"mode\"");
      journal.header.copy = mode == "copy";
      journal.header.started = j.value("started", std::string());
      const auto input = Pieces(journal.header.input), output = Pieces(journal.header.output);
      if (!input || !output) Bad(line, "names an INPUT or OUTPUT that is not a plain absolute path");
      run = {*input, *output, {}};
      if (const auto list = j.find("backups"); list != j.end()) {
        if (!list->is_array()) Bad(line, "has no valid \"backups\"");
        for (const auto& one : *list) {
          if (!one.is_object()) Bad(line, "has no valid \"backups\"");
          journal.header.backups.push_back(Name(one, "path", line));
        }
        // Views into the header's own paths, which stay put from here.
        for (const Path& dir : journal.header.backups) {
          const auto pieces = Pieces(dir);
          if (!pieces) Bad(line, "names a backup folder that is not a plain absolute path");
          run.backups.push_back(*pieces);
        }
      }
      if (const auto of = j.find("backup_of"); of != j.end()) {
        if (!of->is_object()) Bad(line, "has no valid \"backup_of\"");
        journal.header.backupOf = Name(*of, "path", line);
        journal.header.backupOfRun = of->value("run", std::string());
      }
      continue;
    }
    if (type == "backup" || type == "backup_folder") {
      JournalRecord r;
      if (type == "backup_folder") {
        r.kind = JournalRecord::Kind::Folder;
        r.source = Name(j, "path", line);
      } else {
        r.action = FileOutcome::Action::Copied;
        r.byCopy = true;
        r.source = Name(j, "source", line);
        r.destination = Name(j, "destination", line);
        r.size = Number<std::uint64_t>(j, "size", line);
        r.modified = Number<std::int64_t>(j, "mtime", line);
        r.fileId = Number<std::uint64_t>(j, "file_id", line);
      }
      CheckBackupWithinRun(run, r, line);
      journal.backups.push_back(std::move(r));
      continue;
    }
    JournalRecord r;
    if (type == "folder") {
      r.kind = JournalRecord::Kind::Folder;
      r.source = Name(j, "path", line);
    } else if (type == "file") {
      const auto action = j.value("action", std::string());
      std::size_t a = 0;
      while (a < std::size(kActionNames) && action != kActionNames[a]) ++a;
      if (a == std::size(kActionNames)) Bad(line, "has an unknown \"action\"");
      r.action = static_cast<FileOutcome::Action>(a);
      r.byCopy = j.value("via", std::string()) == "copy";
      r.source = Name(j, "source", line);
      r.destination = Name(j, "destination", line);
      r.size = Number<std::uint64_t>(j, "size", line);
      r.modified = Number<std::int64_t>(j, "mtime", line);
      r.fileId = Number<std::uint64_t>(j, "file_id", line);
      if (const auto hash = j.find("xxh128"); hash != j.end()) {
        Hash128 h;
        if (!hash->is_string() || !ParseHash(hash->get<std::string>(), h)) Bad(line, "has no valid \"xxh128\"");
        r.hash = h;
      }
    } else {
      Bad(line, "has an unknown \"type\"");
    }
    CheckWithinRun(run, r, line);
    journal.records.push_back(std::move(r));
  }
  // Created, and killed before its header was written: nothing was placed.
  if (line == 0) journal.cutShort = true;
  return journal;
}

}  // namespace cli
