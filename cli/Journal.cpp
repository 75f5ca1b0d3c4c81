#include "cli/Journal.h"

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/JsonName.h"
#include "engine/FileOperationError.h"

namespace cli {

namespace {

constexpr int kFormat = 1;

// The --json names of the actions, in FileOutcome::Action order.
constexpr const char* kActions[] = {"moved", "copied", "identical", "renamed"};

std::string Line(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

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
  Write(Line(j));
}

void JournalWriter::FolderAhead(const Path& folder) {
  nlohmann::ordered_json j;
  j["type"] = "folder";
  PutName(j, "path", folder);
  Write(Line(j));
}

void JournalWriter::FileAhead(const PlacedFile& f) {
  nlohmann::ordered_json j;
  j["type"] = "file";
  j["action"] = kActions[static_cast<int>(f.action)];
  if (f.action != FileOutcome::Action::Identical) j["via"] = f.byCopy ? "copy" : "rename";
  PutName(j, "source", f.source);
  PutName(j, "destination", f.destination);
  j["size"] = f.sourceState.size;
  j["mtime"] = f.sourceState.modified;
  j["file_id"] = f.file.inode;
  Write(Line(j));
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
  return *name;
}

template <class T>
T Number(const nlohmann::json& j, const char* key, std::size_t line) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) Bad(line, std::string("has no valid \"") + key + "\"");
  return it->get<T>();
}

}  // namespace

Journal ReadJournal(const Path& path) {
  std::string text;
  if (auto ec = fsys::Current().ReadAll(path, text)) throw FileOperationError(FileOperation::Journal, path, ec);
  Journal journal;
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++line;
    const auto end = text.find('\n', at);
    const bool last = end == std::string::npos;
    const std::string_view piece(text.data() + at, (last ? text.size() : end) - at);
    at = last ? text.size() : end + 1;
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
      continue;
    }
    JournalRecord r;
    if (type == "folder") {
      r.kind = JournalRecord::Kind::Folder;
      r.source = Name(j, "path", line);
    } else if (type == "file") {
      const auto action = j.value("action", std::string());
      int a = 0;
      while (a < 4 && action != kActions[a]) ++a;
      if (a == 4) Bad(line, "has an unknown \"action\"");
      r.action = static_cast<FileOutcome::Action>(a);
      r.byCopy = j.value("via", std::string()) == "copy";
      r.source = Name(j, "source", line);
      r.destination = Name(j, "destination", line);
      r.size = Number<std::uint64_t>(j, "size", line);
      r.modified = Number<std::int64_t>(j, "mtime", line);
      r.fileId = Number<std::uint64_t>(j, "file_id", line);
    } else {
      Bad(line, "has an unknown \"type\"");
    }
    journal.records.push_back(std::move(r));
  }
  // Created, and killed before its header was written: nothing was placed.
  if (line == 0) journal.cutShort = true;
  return journal;
}

}  // namespace cli
