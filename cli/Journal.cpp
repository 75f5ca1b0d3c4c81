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
  j["format"] = kJournalFormat;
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

}  // namespace cli
