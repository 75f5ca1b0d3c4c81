// brindlecot-sort killed with SIGKILL while it moves with a journal, and
// while it undoes a run, with the output on the input's file system and on
// another one. After a killed run every source gone from the input has a
// whole record naming it and the file is at that record's destination; an
// undo killed any number of times and run again leaves the input as it was,
// byte for byte and with its modification times.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/FalseWarning.h"
#include "JournalKill.h"
#include "cli/History.h"
#include "engine/fs/Hash128.h"

namespace {

using namespace journal_kill;

TEST_P(JournalKill, EverySourceGoneHasAWholeRecord) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  KillAtRandomMoments(in, MakeInput(in, 300), {}, 12);
}

TEST_P(JournalKill, AnUndoKilledAndRunAgainFinishes) {
  support::TempDir dir, outDir(OutBase());
  const fs::path in = dir.path() / "in", out = outDir.path() / "out", log = dir.path() / "log";
  const fs::path journal = dir.path() / "run.jsonl";
  const Originals originals = MakeInput(in, 1500);
  ASSERT_EQ(RunToEnd({"--journal", journal.string(), in.string(), out.string()}, log), 0) << ReadFile(log);
  ASSERT_TRUE(FilesBelow(in).empty());

  // Kills at growing moments, each undo going on from where the last stopped.
  int kills = 0;
  for (auto delay = std::chrono::microseconds(500);; delay = delay * 3 / 2) {
    if (KillAfter({"--undo", journal.string()}, log, delay)) break;
    ++kills;
    // Nothing lost: each original is in the input or the output (in both
    // for a moment, when copied back and not yet removed there).
    const Originals now = Read(in);
    for (const auto& [rel, o] : now) ASSERT_EQ(o.content, originals.at(rel).content) << Show(rel);
    ASSERT_GE(now.size() + FilesBelow(out).size(), originals.size());
  }
  EXPECT_GT(kills, 2);
  ASSERT_EQ(RunToEnd({"--undo", journal.string()}, log), 0) << ReadFile(log);
  EXPECT_EQ(Read(in), originals);
  EXPECT_FALSE(fs::exists(out));
  for (const fs::path& t : TempFilesBelow(in)) ADD_FAILURE() << "left in the input: " << Show(t);
  // Once more: nothing to do.
  ASSERT_EQ(RunToEnd({"--undo", journal.string(), "--json"}, log), 0);
  EXPECT_NE(ReadFile(log).find("\"restored\":0,\"removed_sorted\":0,\"removed_copy\":0"), std::string::npos)
      << ReadFile(log);
}

// --skip-duplicates, killed during the walk of a library or during the run:
// every source gone has a record whose destination holds its content (the
// library file for a duplicate), the library is never touched, and the
// undo puts the input back whole, a duplicate as a copy of the library
// file with the source's own modification time.
// undo puts the input back whole.
TEST_P(JournalKill, SkipDuplicatesKilledLosesNothing) {
  std::mt19937 random(28);
  support::TempDir dir, outDir(OutBase());
  const fs::path in = dir.path() / "in", log = dir.path() / "log";
  const Originals originals = MakeInput(in, 300);
  // A library holding every other original under another name, and many
  // files besides, so that its walk takes a while.
  const fs::path library = outDir.path() / "lib";
  std::map<fs::path, std::string> held;
  int k = 0;
  for (const auto& [rel, o] : originals)
    if (k++ % 2 == 0) held[library / "held" / ("L" + std::to_string(k) + ".jpg")] = o.content;
  for (int i = 0; i < 4000; ++i)
    held[library / ("pad" + std::to_string(i % 40)) / (std::to_string(i) + ".dat")] = "padding " + std::to_string(i);
  for (const auto& [p, content] : held) WriteFile(p, content);

  const auto t0 = Clock::now();
  ASSERT_EQ(RunToEnd({"--skip-duplicates", "--journal", (dir.path() / "timing.jsonl").string(), in.string(),
                      library.string()},
                     log),
            0)
      << ReadFile(log);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  EXPECT_NE(ReadFile(log).find(" already in OUTPUT (identical content)"), std::string::npos) << ReadFile(log);
  ASSERT_EQ(RunToEnd({"--undo", (dir.path() / "timing.jsonl").string()}, log), 0) << ReadFile(log);
  ASSERT_EQ(Read(in), originals);

  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path journal = dir.path() / ("j" + std::to_string(round) + ".jsonl");
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random));
    KillAfter({"--skip-duplicates", "--journal", journal.string(), in.string(), library.string()}, log, delay);
    for (const auto& [p, content] : held) ASSERT_EQ(ReadFile(p), content) << Show(p);
    if (!fs::exists(journal)) continue;  // killed before it began
    ExpectEveryGoneSourceRecorded(journal, in, originals);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunToEnd({"--undo", journal.string()}, log), 0) << ReadFile(log);
    ASSERT_EQ(Read(in), originals);
    for (const auto& [p, content] : held) ASSERT_EQ(ReadFile(p), content) << Show(p);
  }
}

// The undo of a --skip-duplicates move copies each photo back from the
// library file, which bears another time: killed at growing moments, it
// leaves every photo back in the input with its own time (set on the copy
// before the copy takes the photo's name), never the library file's; run
// again, it finishes, the library untouched.
TEST_P(JournalKill, ADuplicateUndoKilledLeavesNoPhotoWithTheLibraryTime) {
  support::TempDir dir, outDir(OutBase());
  const fs::path in = dir.path() / "in", library = outDir.path() / "lib", log = dir.path() / "log";
  const fs::path journal = dir.path() / "run.jsonl";
  const Originals originals = MakeInput(in, 600);
  std::map<fs::path, std::string> held;
  int k = 0;
  for (const auto& [rel, o] : originals) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    const fs::path p = library / "held" / ("L" + std::to_string(k++) + ".jpg");
    BRINDLECOT_FALSE_WARNING_END
    WriteFile(p, o.content);
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 6));
    held[p] = o.content;
  }
  ASSERT_EQ(RunToEnd({"--skip-duplicates", "--journal", journal.string(), in.string(), library.string()}, log), 0)
      << ReadFile(log);
  ASSERT_TRUE(FilesBelow(in).empty());

  int kills = 0;
  for (auto delay = std::chrono::microseconds(500);; delay = delay * 3 / 2) {
    if (KillAfter({"--undo", journal.string()}, log, delay)) break;
    ++kills;
    for (const auto& [rel, o] : Read(in)) ASSERT_EQ(o, originals.at(rel)) << "back, but not as it was: " << Show(rel);
  }
  EXPECT_GT(kills, 2);
  ASSERT_EQ(RunToEnd({"--undo", journal.string()}, log), 0) << ReadFile(log);
  EXPECT_EQ(Read(in), originals);
  for (const fs::path& t : TempFilesBelow(in)) ADD_FAILURE() << "left in the input: " << Show(t);
  for (const auto& [p, content] : held) ASSERT_EQ(ReadFile(p), content) << Show(p);
}

// Every kill case on both file systems, journal_sidecar_kill_test.cpp's too.
// A run that records itself in its library (--history), killed at random
// moments: its journal there reads back with every source gone recorded,
// each line of its hash list is whole and names a file holding that hash,
// and --undo OUTPUT puts everything back and marks the run undone.
TEST_P(JournalKill, ARunRecordedInItsLibraryKilledIsUndoneByItsOutput) {
  support::TempDir dir, outDir(OutBase());
  const fs::path in = dir.path() / "in", log = dir.path() / "log";
  const Originals originals = MakeInput(in, 300);
  const auto t0 = Clock::now();
  ASSERT_EQ(RunToEnd({"--history", in.string(), (outDir.path() / "t").string()}, log), 0) << ReadFile(log);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  ASSERT_EQ(RunToEnd({"--undo", (outDir.path() / "t").string()}, log), 0) << ReadFile(log);
  ASSERT_EQ(Read(in), originals);
  std::mt19937 random(41);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path out = outDir.path() / ("o" + std::to_string(round));
    KillAfter({"--history", in.string(), out.string()}, log,
              std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random)));
    const std::vector<cli::RecordedRun> runs = cli::RecordedRuns(out.native());
    if (runs.empty()) continue;  // killed before it began
    ASSERT_EQ(runs.size(), 1u);
    ExpectEveryGoneSourceRecorded(runs[0].journal, in, originals);
    if (HasFatalFailure()) return;
    const std::string list = fs::exists(runs[0].hashList) ? ReadFile(runs[0].hashList) : std::string();
    ASSERT_TRUE(list.empty() || list.back() == '\n') << list;
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\n', at);
      const std::string line = list.substr(at, end - at);
      at = end + 1;
      Hash128 hash;
      ASSERT_TRUE(line.size() > 34 && ParseHash(line.substr(0, 32), hash) && line.substr(32, 2) == "  ") << line;
      const std::string content = ReadFile(out / line.substr(34));
      EXPECT_EQ(HashOf(content.data(), content.size()), hash) << line;
    }
    ASSERT_EQ(RunToEnd({"--undo", out.string()}, log), 0) << ReadFile(log);
    ASSERT_EQ(Read(in), originals);
    for (const fs::path& f : FilesBelow(out))
      EXPECT_EQ(f.lexically_relative(out).begin()->string(), ".brindlecot") << Show(f);
    EXPECT_TRUE(cli::RecordedRuns(out.native()).at(0).undone);
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OtherFileSystem" : "SameFileSystem");
                         });

}  // namespace
