// brindlecot-sort killed with SIGKILL while it moves with a journal, and
// while it undoes a run, with the output on the input's file system and on
// another one. After a killed run every source gone from the input has a
// whole record naming it and the file is at that record's destination; an
// undo killed any number of times and run again leaves the input as it was,
// byte for byte and with its modification times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "cli/Journal.h"
#include "safety/SafetyChecks.h"
#include "support/Spawn.h"
#include "support/TempTree.h"

namespace {

using namespace safety;
using Clock = std::chrono::steady_clock;

struct Original {
  std::string content;
  fs::file_time_type modified;
  bool operator==(const Original&) const = default;
};
using Originals = std::map<fs::path, Original>;  // relative to the input

// Files in nested folders, some names met twice (the Copy tree), dated and
// undated, each with its own content and time.
Originals MakeInput(const fs::path& in, int files) {
  Originals o;
  for (int i = 0; i < files; ++i) {
    const std::string name = i % 7 == 0 ? "same.jpg"
                                        : "IMG-2019" + std::to_string(10 + i % 3) + "0" + std::to_string(1 + i % 9) +
                                              "-WA" + std::to_string(i) + (i % 4 ? ".jpg" : ".mp4");
    const fs::path rel = fs::path("f" + std::to_string(i % 13)) / ("g" + std::to_string(i % 5)) / name;
    if (o.count(rel)) continue;
    WriteFile(in / rel, MakeContent(rel.string(), 64 + static_cast<std::size_t>(i % 11) * 300));
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * (1 + i));
    fs::last_write_time(in / rel, when);
    o[rel] = {ReadFile(in / rel), fs::last_write_time(in / rel)};
  }
  return o;
}

Originals Read(const fs::path& in) {
  Originals o;
  for (const auto& f : FilesBelow(in))
    if (!IsTempName(f.filename())) o[f.lexically_relative(in)] = {ReadFile(f), fs::last_write_time(f)};
  return o;
}

pid_t Start(const std::vector<std::string>& args, const fs::path& log) { return support::Start(BRINDLECOT_SORT, args, log); }

using support::Wait;

int RunToEnd(const std::vector<std::string>& args, const fs::path& log) { return Wait(Start(args, log)); }

// Runs and kills after `delay`; true when it ended by itself first.
// Every source of `originals` gone from `in` has a record in `journal`
// whose newest destination holds its whole content.
void ExpectEveryGoneSourceRecorded(const fs::path& journal, const fs::path& in, const Originals& originals) {
  const cli::Journal j = cli::ReadJournal(journal.native());
  std::map<fs::path, fs::path> newest;
  for (const auto& r : j.records)
    if (r.kind == JournalRecord::Kind::File) newest[r.source] = r.destination;
  for (const auto& [rel, o] : originals) {
    if (fs::exists(in / rel)) continue;
    const auto r = newest.find(in / rel);
    ASSERT_NE(r, newest.end()) << "gone without a record: " << Show(rel);
    ASSERT_EQ(ReadFile(r->second), o.content) << Show(r->second);
  }
}

bool KillAfter(const std::vector<std::string>& args, const fs::path& log, std::chrono::microseconds delay) {
  const pid_t pid = Start(args, log);
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  return Wait(pid) >= 0;
}

class JournalKill : public ::testing::TestWithParam<bool> {
 protected:
  // Output on another file system than the input: moves copy, flush, delete.
  fs::path OutBase() const {
    return GetParam() && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  }
};

TEST_P(JournalKill, EverySourceGoneHasAWholeRecord) {
  std::mt19937 random(14);
  support::TempDir dir, outDir(OutBase());
  const fs::path in = dir.path() / "in", log = dir.path() / "log";
  Originals originals = MakeInput(in, 300);
  // How long a whole run takes, to kill within it.
  const auto t0 = Clock::now();
  ASSERT_EQ(RunToEnd({"--journal", (dir.path() / "timing.jsonl").string(), in.string(), (outDir.path() / "t").string()}, log), 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  ASSERT_EQ(RunToEnd({"--undo", (dir.path() / "timing.jsonl").string()}, log), 0);
  ASSERT_EQ(Read(in), originals);

  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path journal = dir.path() / ("j" + std::to_string(round) + ".jsonl");
    const fs::path out = outDir.path() / ("o" + std::to_string(round));
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random));
    KillAfter({"--journal", journal.string(), in.string(), out.string()}, log, delay);
    if (!fs::exists(journal)) continue;  // killed before it began
    ExpectEveryGoneSourceRecorded(journal, in, originals);
    if (HasFatalFailure()) return;
    // Its undo puts every file back as it was.
    ASSERT_EQ(RunToEnd({"--undo", journal.string()}, log), 0) << ReadFile(log);
    ASSERT_EQ(Read(in), originals);
    ASSERT_TRUE(FilesBelow(out).empty() || !fs::exists(out));
  }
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
  EXPECT_TRUE(TempFilesBelow(in).empty());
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

INSTANTIATE_TEST_SUITE_P(Journal, JournalKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OtherFileSystem" : "SameFileSystem");
                         });

}  // namespace
