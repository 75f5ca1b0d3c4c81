// Reading a journal back: whole, or from its end a block at a time, each
// record checked against the bounds of its own run.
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

using pathtext::kSep;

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

template <class T>
T Number(const nlohmann::json& j, const char* key, std::size_t line) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) Bad(line, std::string("has no valid \"") + key + "\"");
  return it->get<T>();
}

}  // namespace

namespace {

// Reads a journal's lines one at a time, the header first, each record
// checked against the run's bounds.
class LineReader {
 public:
  enum class Got { Header, Record, Backup, CutShort };

  LineReader() = default;
  LineReader(const LineReader&) = delete;  // run_ views into header_
  LineReader& operator=(const LineReader&) = delete;

  const JournalHeader& Header() const { return header_; }

  // Reads line number `line`, `last` when no newline ends it: the last of
  // the file. A record goes into `r`. Throws std::runtime_error.
  Got Read(std::string_view piece, std::size_t line, bool last, JournalRecord& r) {
    // Lines as a run writes them are read without the JSON library, which
    // took most of an undo's time; any other line is read in full.
    if (line > 1) {
      if (auto plain = ReadPlainRecord(piece)) {
        CheckWithinRun(run_, *plain, line);
        r = std::move(*plain);
        return Got::Record;
      }
    }
    nlohmann::json j = nlohmann::json::parse(piece, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      // A run killed in the middle of a write leaves its last line short;
      // killed while writing its header, nothing was placed yet.
      constexpr std::string_view kHead = "{\"type\":\"journal\"";
      const bool header = piece.substr(0, kHead.size()) == kHead.substr(0, piece.size());
      if (last && (line > 1 || header)) return Got::CutShort;
      if (line == 1) throw std::runtime_error("not a brindlecot-sort journal (no header line)");
      Bad(line, "is not a JSON object");
    }
    const auto type = j.value("type", std::string());
    if (line == 1) {
      if (type != "journal") throw std::runtime_error("not a brindlecot-sort journal (no header line)");
      if (j.value("format", 0) != kJournalFormat) Bad(line, "has a format this version does not read");
      header_.version = j.value("version", std::string());
      header_.input = Name(j, "input", line);
      header_.output = Name(j, "output", line);
      const auto mode = j.value("mode", std::string());
      if (mode != "move" && mode != "copy") Bad(line, "has no valid \"mode\"");
      header_.copy = mode == "copy";
      header_.started = j.value("started", std::string());
      const auto input = Pieces(header_.input), output = Pieces(header_.output);
      if (!input || !output) Bad(line, "names an INPUT or OUTPUT that is not a plain absolute path");
      run_ = {*input, *output, {}};
      if (const auto list = j.find("backups"); list != j.end()) {
        if (!list->is_array()) Bad(line, "has no valid \"backups\"");
        for (const auto& one : *list) {
          if (!one.is_object()) Bad(line, "has no valid \"backups\"");
          header_.backups.push_back(Name(one, "path", line));
        }
        // Views into the header's own paths, which stay put from here.
        for (const Path& dir : header_.backups) {
          const auto pieces = Pieces(dir);
          if (!pieces) Bad(line, "names a backup folder that is not a plain absolute path");
          run_.backups.push_back(*pieces);
        }
      }
      if (const auto of = j.find("backup_of"); of != j.end()) {
        if (!of->is_object()) Bad(line, "has no valid \"backup_of\"");
        header_.backupOf = Name(*of, "path", line);
        header_.backupOfRun = of->value("run", std::string());
      }
      return Got::Header;
    }
    r = JournalRecord{};
    if (type == "backup" || type == "backup_folder") {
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
      CheckBackupWithinRun(run_, r, line);
      return Got::Backup;
    }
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
    CheckWithinRun(run_, r, line);
    return Got::Record;
  }

 private:
  JournalHeader header_;
  RunBounds run_;  // views into header_
};

std::unique_ptr<fsys::ReadableFile> Open(const Path& path) {
  std::unique_ptr<fsys::ReadableFile> file;
  if (auto ec = fsys::Current().OpenToRead(path, file)) throw FileOperationError(FileOperation::ReadJournal, path, ec);
  return file;
}

// Reads `size` bytes at `offset`, all of them: the journal was this long
// when opened.
void ReadAt(fsys::ReadableFile& file, const Path& path, std::uint64_t offset, std::size_t size, std::string& into) {
  into.resize(size);
  std::size_t got = 0;
  auto ec = file.ReadAt(offset, into.data(), size, got);
  if (!ec && got != size) ec = std::make_error_code(std::errc::io_error);
  if (ec) throw FileOperationError(FileOperation::ReadJournal, path, ec);
}

// Calls `take(piece, start, line, last)` for each line of `file` in turn,
// read a block at a time, a line split across blocks joined; `last` for a
// line no newline ends, which only the file's last can be. Stops when
// `take` returns false. Returns the count of lines given.
template <class Take>
std::size_t ForwardLines(fsys::ReadableFile& file, const Path& path, std::size_t blockSize, Take take) {
  const std::uint64_t size = file.Size();
  std::string text, block;
  std::uint64_t textStart = 0;  // the file's offset of text[0]
  std::size_t line = 0;
  for (std::uint64_t read = 0; read < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size - read));
    ReadAt(file, path, read, n, block);
    read += n;
    text += block;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      if (!take(std::string_view(text).substr(at, end - at), textStart + at, ++line, false)) return line;
    if (read == size && at < text.size()) {
      take(std::string_view(text).substr(at), textStart + at, ++line, true);
      return line;
    }
    text.erase(0, at);
    textStart += at;
  }
  return line;
}

}  // namespace

Journal ReadJournal(const Path& path) {
  const auto file = Open(path);
  Journal journal;
  LineReader reader;
  JournalRecord r;
  const auto take = [&](std::string_view piece, std::uint64_t, std::size_t line, bool last) {
    switch (reader.Read(piece, line, last, r)) {
      case LineReader::Got::Header: break;
      case LineReader::Got::Record: journal.records.push_back(std::move(r)); break;
      case LineReader::Got::Backup: journal.backups.push_back(std::move(r)); break;
      case LineReader::Got::CutShort: journal.cutShort = true; return false;
    }
    return true;
  };
  const std::size_t lines = ForwardLines(*file, path, JournalReader::kBlock, take);
  journal.header = reader.Header();
  // Created, and killed before its header was written: nothing was placed.
  if (lines == 0) journal.cutShort = true;
  return journal;
}

struct JournalReader::Lines {
  LineReader reader;
  std::unique_ptr<fsys::ReadableFile> file;
};

JournalReader::JournalReader(const Path& path, std::size_t blockSize)
    : path_(path), blockSize_(blockSize == 0 ? 1 : blockSize), lines_(std::make_unique<Lines>()) {
  lines_->file = Open(path);
  // Every record is read and checked before any is given: a journal
  // refused is refused before the undo acts on any part of it.
  JournalRecord r;
  const std::size_t lines = ForwardLines(
      *lines_->file, path, blockSize_, [&](std::string_view piece, std::uint64_t start, std::size_t line, bool last) {
        switch (lines_->reader.Read(piece, line, last, r)) {
          case LineReader::Got::Header: begin_ = end_ = start + piece.size() + (last ? 0 : 1); break;
          case LineReader::Got::Record: end_ = start + piece.size(); line_ = line; break;
          case LineReader::Got::Backup:
            end_ = start + piece.size();
            line_ = line;
            hasBackups_ = true;
            break;
          case LineReader::Got::CutShort: cutShort_ = true; return false;
        }
        return true;
      });
  if (lines == 0) cutShort_ = true;
  at_ = end_;
  lastLine_ = line_;
}

void JournalReader::ReadBackups() {
  backups_ = true;
  at_ = end_;
  line_ = lastLine_;
  carry_.clear();
}

JournalReader::~JournalReader() = default;

const JournalHeader& JournalReader::Header() const { return lines_->reader.Header(); }

void JournalReader::Next(std::vector<JournalRecord>& block) {
  block.clear();
  // The records' lines lie between begin_ and end_, one newline between
  // two: read backward, a block at a time, until a line is whole.
  while (block.empty() && (at_ > begin_ || !carry_.empty())) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, at_ - begin_));
    at_ -= n;
    ReadAt(*lines_->file, path_, at_, n, text_);
    text_ += carry_;
    std::size_t end = text_.size();
    for (std::size_t nl; end > 0 && (nl = text_.rfind('\n', end - 1)) != std::string::npos; end = nl)
      Take(std::string_view(text_).substr(nl + 1, end - nl - 1), block);
    // What comes before the first newline is the end of a line that began
    // in an earlier block, or at the start, the first record.
    carry_.assign(text_, 0, end);
    if (at_ == begin_ && !carry_.empty()) {
      Take(carry_, block);
      carry_.clear();
    }
  }
}

void JournalReader::Take(std::string_view piece, std::vector<JournalRecord>& block) {
  // Read as the first reading read it; should the file have changed since,
  // a line that no longer reads still stops the undo there.
  JournalRecord& r = block.emplace_back();
  const LineReader::Got got = lines_->reader.Read(piece, line_, false, r);
  if (got != LineReader::Got::Record && got != LineReader::Got::Backup)
    throw std::runtime_error("line " + std::to_string(line_) + " of the journal changed while it was undone");
  // The pass over the run's own records skips the backups' and the other the reverse.
  if ((got == LineReader::Got::Backup) != backups_) block.pop_back();
  --line_;
}

}  // namespace cli
