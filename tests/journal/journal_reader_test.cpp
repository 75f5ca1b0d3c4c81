// A journal read from its end a block at a time, as the undo reads it: the
// records of the whole reading, newest first, whatever the block cuts; a
// journal refused before any record is given; what the undo remembers
// across blocks; a reading that fails midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "cli/Journal.h"
#include "engine/fs/FileSystem.h"
#include "engine/undo/PathSet.h"
#include "engine/undo/Undo.h"
#include "safety/SafetyChecks.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using safety::ReadFile;
using safety::WriteFile;
using support::Tree;
using R = UndoStep::Result;

auto Fields(const JournalRecord& r) {
  return std::tie(r.kind, r.action, r.byCopy, r.source, r.destination, r.size, r.modified, r.fileId);
}

// A path as a JSON string's content: Windows' backslashes escaped.
std::string Json(const Path& path) {
  std::string text;
  for (const char c : pathtext::ToUtf8(path)) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text;
}

// A record's line as a run writes it, for paths with nothing else to escape.
std::string Line(const JournalRecord& r) {
  return "{\"type\":\"file\",\"action\":\"moved\",\"via\":\"rename\",\"source\":\"" + Json(r.source) +
         "\",\"destination\":\"" + Json(r.destination) + "\",\"size\":" + std::to_string(r.size) +
         ",\"mtime\":" + std::to_string(r.modified) + ",\"file_id\":" + std::to_string(r.fileId) + "}\n";
}

// Every record a reader gives, block after block, and the count of blocks.
std::vector<JournalRecord> ReadBackward(cli::JournalReader& reader, std::size_t* blocks = nullptr) {
  std::vector<JournalRecord> all, block;
  for (reader.Next(block); !block.empty(); reader.Next(block)) {
    all.insert(all.end(), block.begin(), block.end());
    if (blocks) ++*blocks;
  }
  reader.Next(block);
  EXPECT_TRUE(block.empty()) << "records after the end";
  return all;
}

// A journal of the shapes a run writes: folders, files by rename and by
// copy, one found identical, and names that are not UTF-8 (whose lines the
// JSON library reads); ends with a newline.
std::string SampleJournal(const fs::path& dir) {
  const fs::path path = dir / "sample.jsonl";
  const auto at = [&](const std::string& rel) { return (dir / support::Native(rel)).native(); };
  {
    cli::JournalWriter w(path.native(), {"test", at("in"), at("out"), false, "now"});
    fsys::FileState st;
    st.size = 4096;
    st.modified = 1797248248018646960;
    st.inode = 5539835;
    w.FolderAhead(at("out/2020"));
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"in/a/IMG-20200101-WA0001.jpg", "out/2020/IMG-20200101-WA0001.jpg"},
#ifndef _WIN32
        {"in/b/n\xff\xfe-x.jpg", "out/2020/n\xff\xfe-x.jpg"},
#endif
        {"in/c/\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xb7.jpg", "out/2020/\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xb7 (2).jpg"},
    };
    for (std::size_t i = 0; i < moves.size(); ++i) {
      const Path source = at(moves[i].first), destination = at(moves[i].second);
      st.inode += i;
      w.FileAhead({FileOutcome::Action::Moved, i % 2 == 1, source, destination, st, st});
    }
    w.FolderAhead(at("out/2021"));
    const Path source = at("in/d/same.png"), destination = at("out/2021/same.png");
    w.FileAhead({FileOutcome::Action::Identical, false, source, destination, st, st});
  }
  return ReadFile(path);
}

// Whatever the block's size, the reader gives the records ReadJournal
// reads, newest first, says the same of a last line cut short, and gives
// nothing after the end.
TEST(JournalFromItsEnd, GivesTheRecordsNewestFirstWhateverTheBlock) {
  support::TempDir dir;
  const std::string whole = SampleJournal(dir.path());
  const std::size_t header = whole.find('\n') + 1;
  const std::size_t lastStart = whole.rfind('\n', whole.size() - 2) + 1;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"whole", whole},
      {"no newline after the last record", whole.substr(0, whole.size() - 1)},
      {"last line cut short", whole.substr(0, lastStart + 25)},
      {"last line cut to its first byte", whole.substr(0, lastStart + 1)},
      {"the header alone", whole.substr(0, header)},
      {"the header without its newline", whole.substr(0, header - 1)},
      {"the header cut short", whole.substr(0, 12)},
      {"empty", ""},
  };
  const fs::path path = dir.path() / "run.jsonl";
  for (const auto& c : cases) {
    WriteFile(path, c.text);
    const cli::Journal forward = cli::ReadJournal(path.native());
    std::vector<JournalRecord> expected(forward.records.rbegin(), forward.records.rend());
    for (const std::size_t blockSize : {1u, 2u, 7u, 64u, 150u, 1u << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
      cli::JournalReader reader(path.native(), blockSize);
      EXPECT_EQ(reader.CutShort(), forward.cutShort);
      EXPECT_EQ(reader.Header().input, forward.header.input);
      EXPECT_EQ(reader.Header().copy, forward.header.copy);
      std::size_t blocks = 0;
      const std::vector<JournalRecord> got = ReadBackward(reader, &blocks);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Fields(got[i]) == Fields(expected[i])) << i;
      // Small blocks give records as they come, never all at once.
      if (blockSize < 64 && expected.size() > 1) {
        EXPECT_GT(blocks, 1u);
      }
    }
  }
  WriteFile(path, whole);
  // Two folders, the moves (one fewer on Windows) and the identical file.
  EXPECT_TRUE(cli::ReadJournal(path.native()).records.size() >= 5u) << "the sample lost its records";
}

// A run with a backup folder interleaves the copies' records with its own:
// the first reading gives the run's records alone, newest first, and the
// second, asked for, the backups' alone, whatever the block cuts.
TEST(JournalFromItsEnd, GivesTheBackupsApartFromTheRunsRecords) {
  support::TempDir dir;
  const auto at = [&](const std::string& rel) { return (dir.path() / support::Native(rel)).native(); };
  const fs::path path = dir.path() / "run.jsonl";
  {
    cli::JournalHeader header{"test", at("in"), at("out"), false, "now"};
    header.backups = {at("usb")};
    cli::JournalWriter w(path.native(), header);
    fsys::FileState st;
    st.size = 4096;
    st.modified = 1797248248018646960;
    st.inode = 77;
    w.FolderAhead(at("out/2020"));
    w.BackupFolderAhead(at("usb/2020"));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
      ++st.inode;
      const Path source = at(std::string("in/") + name);
      w.FileAhead({FileOutcome::Action::Moved, false, source, at(std::string("out/2020/") + name), st, st});
      w.BackupAhead({FileOutcome::Action::Copied, true, source, at(std::string("usb/2020/") + name), st, st});
    }
  }
  const cli::Journal forward = cli::ReadJournal(path.native());
  ASSERT_EQ(forward.records.size(), 4u);
  ASSERT_EQ(forward.backups.size(), 4u);
  const std::vector<JournalRecord> runs(forward.records.rbegin(), forward.records.rend());
  const std::vector<JournalRecord> backups(forward.backups.rbegin(), forward.backups.rend());
  for (const std::size_t blockSize : {1u, 7u, 150u, 1u << 20}) {
    SCOPED_TRACE("blocks of " + std::to_string(blockSize));
    cli::JournalReader reader(path.native(), blockSize);
    EXPECT_TRUE(reader.HasBackups());
    EXPECT_EQ(reader.Header().backups, std::vector<Path>{at("usb")});
    const std::vector<JournalRecord> got = ReadBackward(reader);
    ASSERT_EQ(got.size(), runs.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Fields(got[i]) == Fields(runs[i])) << i;
    reader.ReadBackups();
    const std::vector<JournalRecord> copies = ReadBackward(reader);
    ASSERT_EQ(copies.size(), backups.size());
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_TRUE(Fields(copies[i]) == Fields(backups[i])) << i;
  }
  WriteFile(dir.path() / "plain.jsonl", SampleJournal(dir.path()));
  EXPECT_FALSE(cli::JournalReader((dir.path() / "plain.jsonl").native()).HasBackups());
}

// A record outside the journal's run refuses it whole before any record is
// given, wherever it stands: at its start, it is the last the backward
// reading would come to. A line cut short anywhere but at the end too.
TEST(JournalFromItsEnd, ARecordBeyondTheRunRefusesBeforeAnyIsGiven) {
  support::TempDir dir;
  const std::string whole = SampleJournal(dir.path());
  const std::size_t second = whole.find('\n') + 1, third = whole.find('\n', second) + 1;
  JournalRecord beyond;
  beyond.source = (dir.path() / "elsewhere" / "thesis.odt").native();
  beyond.destination = (dir.path() / "out" / "2020" / "thesis.odt").native();
  const std::string outside = Line(beyond);
  const std::size_t lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n'));
  const struct {
    const char* name;
    std::string text;
    std::size_t line;  // the line named
  } cases[] = {
      {"oldest record outside", whole.substr(0, second) + outside + whole.substr(second), 2},
      {"newest record outside", whole + outside, lines + 1},
      {"a line cut short in the middle", whole.substr(0, third - 20) + "\n" + whole.substr(third), 2},
  };
  const fs::path path = dir.path() / "run.jsonl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.text);
    for (const std::size_t blockSize : {1u, 64u, 1u << 20}) {
      try {
        cli::JournalReader reader(path.native(), blockSize);
        ADD_FAILURE() << "read in blocks of " << blockSize;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + " "), std::string::npos) << e.what();
      }
    }
  }
}

// A file moved by hand as a run moves it, and its record.
JournalRecord Moved(const fs::path& source, const fs::path& destination) {
  fs::create_directories(destination.parent_path());
  fs::rename(source, destination);
  fsys::FileState st;
  EXPECT_FALSE(fsys::Native().Stat(destination.native(), st));
  JournalRecord r;
  r.source = source.native();
  r.destination = destination.native();
  r.size = st.size;
  r.modified = st.modified;
  r.fileId = st.inode;
  return r;
}

// A record followed by a later one for its source stood for an attempt
// that did not hold: heard of once, for the later record, though the two
// come in blocks far apart; and a second undo finds nothing to do.
TEST(JournalFromItsEnd, ASourceRecordedTwiceIsUndoneOnceAcrossBlocks) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  const Tree input = {{"a.jpg", "photo a"}, {"b.jpg", "photo b"}, {"c/d.jpg", "photo d"}};
  support::MakeTree(in, input);
  // A file of the user's, standing where the attempt would have put a.jpg.
  support::MakeTree(out, {{"taken/a.jpg", "someone else's"}});
  fsys::FileState taken;
  ASSERT_FALSE(fsys::Native().Stat((out / "taken/a.jpg").native(), taken));
  JournalRecord attempt;
  attempt.source = (in / "a.jpg").native();
  attempt.destination = (out / "taken/a.jpg").native();
  attempt.size = 7;
  attempt.fileId = taken.inode + 1;
  std::string text = "{\"type\":\"journal\",\"format\":1,\"version\":\"test\",\"input\":\"" +
                     Json(in.native()) + "\",\"output\":\"" + Json(out.native()) +
                     "\",\"mode\":\"move\",\"started\":\"now\"}\n";
  text += Line(attempt);
  text += Line(Moved(in / "b.jpg", out / "2020/b.jpg"));
  text += Line(Moved(in / "c/d.jpg", out / "2020/d.jpg"));
  text += Line(Moved(in / "a.jpg", out / "2020/a.jpg"));
  const fs::path journal = dir.path() / "run.jsonl";
  WriteFile(journal, text);
  const struct {
    bool dryRun;
    R result;
  } undos[] = {{true, R::Restored}, {false, R::Restored}, {false, R::NothingToDo}};
  for (const auto& [dryRun, done] : undos) {
    SCOPED_TRACE(dryRun ? "dry run" : "undo");
    cli::JournalReader reader(journal.native(), 16);
    std::vector<std::pair<std::string, R>> steps;
    const UndoTotals totals = Undo(reader, false, dryRun, [&](const UndoStep& s) {
      steps.emplace_back(fs::path(s.record->destination).lexically_relative(out).generic_string(), s.result);
      return true;
    });
    EXPECT_FALSE(totals.stopped);
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, R>>{{"2020/a.jpg", done}, {"2020/d.jpg", done},
                                                             {"2020/b.jpg", done}}));
    if (!dryRun) {
      EXPECT_EQ(support::Snapshot(in), input);
      EXPECT_EQ(support::Snapshot(out), (Tree{{"2020/", ""}, {"taken/a.jpg", "someone else's"}}));
    }
  }
}

// Gives one block of records, then fails, as a journal that can no longer
// be read.
class FailingAfterOneBlock final : public UndoRecords {
 public:
  explicit FailingAfterOneBlock(std::vector<JournalRecord> first) : first_(std::move(first)) {}
  void Next(std::vector<JournalRecord>& block) override {
    if (given_) throw std::runtime_error("read journal: Input/output error");
    given_ = true;
    block = first_;
  }

 private:
  std::vector<JournalRecord> first_;
  bool given_ = false;
};

// A journal whose rest cannot be read: what was given is undone and told,
// the error passes on, and no folder is taken away, as on a stop.
TEST(JournalFromItsEnd, AReadingThatFailsMidwayFinishesWhatItGaveAndSaysSo) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  support::MakeTree(in, {{"a.jpg", "photo a"}, {"b.jpg", "photo b"}});
  JournalRecord folder;
  folder.kind = JournalRecord::Kind::Folder;
  folder.source = (out / "2020").native();
  const JournalRecord a = Moved(in / "a.jpg", out / "2020/a.jpg");
  const JournalRecord b = Moved(in / "b.jpg", out / "2020/b.jpg");
  FailingAfterOneBlock records({b, a, folder});
  std::vector<std::pair<Path, R>> steps;
  EXPECT_THROW(Undo(records, false, false,
                    [&](const UndoStep& s) {
                      steps.emplace_back(s.record->source, s.result);
                      return true;
                    }),
               std::runtime_error);
  EXPECT_EQ(steps, (std::vector<std::pair<Path, R>>{{b.source, R::Restored}, {a.source, R::Restored}}));
  EXPECT_EQ(support::Snapshot(dir.path()), (Tree{{"in/a.jpg", "photo a"}, {"in/b.jpg", "photo b"}, {"out/2020/", ""}}));
}

// Paths are told apart by their hash alone, through the set's growth.
TEST(JournalFromItsEnd, APathSetKeepsEveryPathThroughItsGrowth) {
  undo::PathSet set;
  const auto path = [](int i) {
    return support::Native("/in/folder " + std::to_string(i % 97) + "/p" + std::to_string(i) + ".jpg");
  };
  constexpr int kPaths = 5000;
  for (int i = 0; i < kPaths; i += 2) EXPECT_TRUE(set.Insert(path(i))) << i;
  for (int i = 0; i < kPaths; ++i) EXPECT_EQ(set.Contains(path(i)), i % 2 == 0) << i;
  for (int i = 0; i < kPaths; ++i) EXPECT_EQ(set.Insert(path(i)), i % 2 == 1) << i;
  EXPECT_EQ(set.Size(), static_cast<std::size_t>(kPaths));
  EXPECT_FALSE(set.Contains(Path()));
}

}  // namespace
