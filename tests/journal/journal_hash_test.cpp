// With hashes on, each record of a run's journal and each outcome carry the
// XXH3-128 of the file placed: read from the bytes a copy read, from the
// source before a rename, from the source an identical file was compared
// with. A hash is that of the source's bytes, never of what the disk made
// of them, so that a later check of the library catches a spoilt copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "cli/Journal.h"
#include "engine/FileHandler.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/Hash128.h"
#include "safety/SafetyChecks.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using safety::Mode;
using support::Call;
using support::Fault;
using support::Tree;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string HashHex(const std::string& bytes) { return HexOf(HashOf(bytes.data(), bytes.size())); }

// One journaled run with hashes on, through `faulty`.
struct HashedRun {
  support::TempDir dir;
  fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "run.jsonl";
  std::map<std::string, std::string> outcomeHashes;  // by destination (generic), as FileOutcome told them
  support::RunResult result;

  void Run(Mode mode, support::FaultyFileSystem& faulty) {
    if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(in.native());
    fsys::ScopedFileSystem scoped(faulty);
    FileHandler handler(in.native(), out.native());
    cli::JournalWriter writer(journal.native(), cli::JournalHeader{"test", in.native(), out.native(), mode == Mode::Copy, "now"});
    handler.SetJournal(&writer);
    handler.SetHashes(true);
    handler.SetOutcomeHook(
        [&](const FileOutcome& f) {
          outcomeHashes[fs::path(f.destination).generic_string()] = f.hash ? HexOf(*f.hash) : "none";
        },
        false);
    result = support::Run(handler, mode != Mode::Copy);
  }

  // The file records' hashes, by destination (generic).
  std::map<std::string, std::string> Recorded() const {
    std::map<std::string, std::string> hashes;
    for (const JournalRecord& r : cli::ReadJournal(journal.native()).records)
      if (r.kind == JournalRecord::Kind::File)
        hashes[fs::path(r.destination).generic_string()] = r.hash ? HexOf(*r.hash) : "none";
    return hashes;
  }
};

struct PlacedCase {
  const char* name;
  Mode mode;
  Tree before;  // in OUTPUT's run folder before the run
  const char* action;
};

// Every file placed, by each road, is recorded with the hash of the bytes
// that now stand at its destination, in the journal and the outcome alike.
TEST(JournalHashes, EachRecordHoldsTheHashOfTheFilePlaced) {
  const Tree input = {{"a/IMG_0001.jpg", "first photo"},
                      {"a/b/clip.mp4", std::string(3 << 20, 'v') + "end of clip"},
                      {"c/empty.png", ""}};
  const PlacedCase cases[] = {
      {"copy", Mode::Copy, {}, "copied"},
      {"move by rename", Mode::MoveSameFs, {}, "moved"},
      {"move across devices", Mode::MoveOtherFs, {}, "moved"},
      // The photo's content stands under its name already: nothing written.
      {"identical file", Mode::MoveSameFs, {{"Images/others/IMG_0001.jpg", "first photo"}}, "identical"},
  };
  for (const PlacedCase& c : cases) {
    SCOPED_TRACE(c.name);
    HashedRun run;
    support::MakeTree(run.in, input);
    support::MakeTree(run.out / support::Today(), c.before);
    support::FaultyFileSystem faulty;
    faulty.SetConcurrent(true);  // hashed on the helper threads, as on a real disk
    run.Run(c.mode, faulty);
    ASSERT_FALSE(run.result.error) << support::What(run.result.error);
    const auto recorded = run.Recorded();
    ASSERT_EQ(recorded.size(), input.size());
    for (const auto& [destination, hash] : recorded) {
      SCOPED_TRACE(destination);
      EXPECT_EQ(hash, HashHex(Read(destination)));
      EXPECT_EQ(run.outcomeHashes[destination], hash);
    }
    const fs::path photo = run.out / support::Today() / "Images/others/IMG_0001.jpg";
    EXPECT_EQ(recorded.at(photo.generic_string()), HashHex("first photo"));
    std::size_t withAction = 0;
    for (const JournalRecord& r : cli::ReadJournal(run.journal.native()).records)
      withAction += r.kind == JournalRecord::Kind::File && kActionNames[static_cast<int>(r.action)] == std::string(c.action);
    EXPECT_GE(withAction, 1u);
  }
}

// A source written to while it is read, for its copy or for the hash of its
// rename, fails as the copy of a changing file always has: left in the
// input as it now is, nothing placed.
TEST(JournalHashes, ASourceChangedWhileReadFailsAndStays) {
  struct Case {
    const char* name;
    Mode mode;
    Call read;  // the call that reads it
  };
  for (const Case c : {Case{"copy", Mode::Copy, Call::CopyNew}, Case{"move by rename", Mode::MoveSameFs, Call::Digest},
                       Case{"move across devices", Mode::MoveOtherFs, Call::CopyNew}}) {
    SCOPED_TRACE(c.name);
    HashedRun run;
    support::MakeTree(run.in, {{"IMG_0001.jpg", "first photo"}});
    const fs::path source = run.in / "IMG_0001.jpg";
    support::FaultyFileSystem faulty;
    faulty.Add(Fault{c.read, 1, false, BC_PATH("IMG_0001"), {}, 0, [&](const Path&) {
                       std::ofstream(source, std::ios::app) << ", edited";
                     }});
    run.Run(c.mode, faulty);
    ASSERT_TRUE(run.result.error);
    try {
      std::rethrow_exception(run.result.error);
    } catch (const FileOperationError& e) {
      EXPECT_EQ(e.Operation(), FileOperation::Verify);
      EXPECT_EQ(e.Reason(), make_error_code(FileProblem::SourceChanged));
    }
    EXPECT_EQ(Read(source), "first photo, edited");
    for (const auto& [path, content] : support::Snapshot(run.out)) EXPECT_EQ(path.back(), '/') << "placed: " << path;
    // A move's rename is recorded before it is tried: with the hash read
    // before the edit, never one of a version that stands anywhere.
    for (const auto& [destination, hash] : run.Recorded()) EXPECT_EQ(hash, HashHex("first photo")) << destination;
  }
}

// The copy spoilt after it was written, before it gets its name: the record
// keeps the hash of the source's bytes, which the copy no longer matches,
// so that a check against the record finds it.
TEST(JournalHashes, ACopySpoiltAfterItsWriteIsRecordedWithTheSourcesHash) {
  HashedRun run;
  support::MakeTree(run.in, {{"IMG_0001.jpg", "first photo"}});
  support::FaultyFileSystem faulty;
  faulty.Add(Fault{Call::RenameNoReplace, 1, false, BC_PATH(".brindlecot-"), {}, 0, [](const Path& copy) {
                     std::fstream f(fs::path(copy), std::ios::in | std::ios::out | std::ios::binary);
                     f.seekp(0);
                     f.put('F');  // one byte flipped by the disk
                   }});
  run.Run(Mode::Copy, faulty);
  ASSERT_FALSE(run.result.error) << support::What(run.result.error);
  ASSERT_EQ(faulty.Fired(), 1);
  const fs::path placed = run.out / support::Today() / "Images/others/IMG_0001.jpg";
  ASSERT_EQ(Read(placed), "First photo");
  const auto recorded = run.Recorded();
  EXPECT_EQ(recorded.at(placed.generic_string()), HashHex(Read(run.in / "IMG_0001.jpg")));
  EXPECT_NE(recorded.at(placed.generic_string()), HashHex(Read(placed)));
}

// Old journals, and runs without hashes, have no hash; a hash that is not
// one refuses the journal as any other bad field does.
TEST(JournalHashes, RecordsWithoutAHashStillReadAndABadOneRefuses) {
  support::TempDir dir;
  const fs::path journal = dir.path() / "old.jsonl";
  const auto write = [&](const std::string& record) {
    fs::remove(journal);
    { cli::JournalWriter(journal.native(), {"1", dir.native("in"), dir.native("out"), false, "now"}); }
    std::ofstream(journal, std::ios::app) << record << '\n';
  };
  const std::string head = R"({"type":"file","action":"moved","via":"rename","source":")" +
                           (dir.path() / "in/a.jpg").generic_string() + R"(","destination":")" +
                           (dir.path() / "out/a.jpg").generic_string() + R"(","size":3)";
  const std::string tail = R"(,"mtime":7,"file_id":9})";
  write(head + tail);
  auto records = cli::ReadJournal(journal.native()).records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].hash);
  // As a run writes it, and with the keys in another order (the JSON reader).
  for (const std::string& line : {head + R"(,"xxh128":"06b05ab6733a618578af5f94892f3950")" + tail,
                                  R"({"xxh128":"06B05AB6733A618578AF5F94892F3950",)" + head.substr(1) + tail}) {
    SCOPED_TRACE(line);
    write(line);
    records = cli::ReadJournal(journal.native()).records;
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].hash);
    EXPECT_EQ(HexOf(*records[0].hash), "06b05ab6733a618578af5f94892f3950");
    EXPECT_EQ(records[0].size, 3u);
    EXPECT_EQ(records[0].fileId, 9u);
  }
  for (const char* bad : {R"("xxh128":"06b05ab6")", R"("xxh128":42)", R"("xxh128":"zz b05ab6733a618578af5f94892f395")"}) {
    SCOPED_TRACE(bad);
    write(head + "," + bad + tail);
    EXPECT_THROW(cli::ReadJournal(journal.native()), std::runtime_error);
  }
}

}  // namespace
