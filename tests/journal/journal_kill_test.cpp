// brindlecot-sort killed with SIGKILL while it moves with a journal, and
// while it undoes a run, with the output on the input's file system and on
// another one. After a killed run every source gone from the input has a
// whole record naming it and the file is at that record's destination; an
// undo killed any number of times and run again leaves the input as it was,
// byte for byte and with its modification times. With --sidecars, a
// sidecar gone from the input stands beside its media's final name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "base/FalseWarning.h"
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

// Sidecar -> its media, both relative to the input.
using SidecarsOf = std::map<fs::path, fs::path>;

// Writes `rel` below `in` with its own content and time, and notes both.
void Add(const fs::path& in, const fs::path& rel, std::size_t size, int daysAgo, Originals& o) {
  WriteFile(in / rel, MakeContent(rel.string(), size));
  fs::last_write_time(in / rel, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  o[rel] = {ReadFile(in / rel), fs::last_write_time(in / rel)};
}

// Files in nested folders, some names met twice (the Copy tree), dated and
// undated, each with its own content and time. With `sidecars`, each photo
// has a NAME.xmp, every third a NAME.jpg.xmp too, and every other video a
// NAME.THM, told there.
Originals MakeInput(const fs::path& in, int files, SidecarsOf* sidecars = nullptr) {
  Originals o;
  for (int i = 0; i < files; ++i) {
    const std::string name = i % 7 == 0 ? "same.jpg"
                                        : "IMG-2019" + std::to_string(10 + i % 3) + "0" + std::to_string(1 + i % 9) +
                                              "-WA" + std::to_string(i) + (i % 4 ? ".jpg" : ".mp4");
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    const fs::path rel = fs::path("f" + std::to_string(i % 13)) / ("g" + std::to_string(i % 5)) / name;
    BRINDLECOT_FALSE_WARNING_END
    if (o.count(rel)) continue;
    Add(in, rel, 64 + static_cast<std::size_t>(i % 11) * 300, 1 + i, o);
    if (!sidecars) continue;
    const fs::path stem = rel.parent_path() / rel.stem();
    std::vector<fs::path> its;
    if (rel.extension() == ".jpg") {
      its.push_back(stem.string() + ".xmp");
      if (i % 3 == 0) its.push_back(rel.string() + ".xmp");
    } else if (i % 8 == 0) {
      its.push_back(stem.string() + ".THM");
    }
    for (const fs::path& s : its) {
      Add(in, s, 40 + static_cast<std::size_t>(i % 5) * 100, 2 + i, o);
      (*sidecars)[s] = rel;
    }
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

// Each source of the file records of `journal` -> its newest destination.
std::map<fs::path, fs::path> NewestDestinations(const fs::path& journal) {
  const cli::Journal j = cli::ReadJournal(journal.native());
  std::map<fs::path, fs::path> newest;
  for (const auto& r : j.records)
    if (r.kind == JournalRecord::Kind::File) newest[r.source] = r.destination;
  return newest;
}

// Every source of `originals` gone from `in` has a record in `journal`
// whose newest destination holds its whole content.
void ExpectEveryGoneSourceRecorded(const fs::path& journal, const fs::path& in, const Originals& originals) {
  const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
  for (const auto& [rel, o] : originals) {
    if (fs::exists(in / rel)) continue;
    const auto r = newest.find(in / rel);
    ASSERT_NE(r, newest.end()) << "gone without a record: " << Show(rel);
    ASSERT_EQ(ReadFile(r->second), o.content) << Show(r->second);
  }
}

// Runs and kills after `delay`; true when it ended by itself first.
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

  // Runs moving `in` with `options` and a journal, killed at random moments
  // within a whole run's time, `rounds` times and on while `more()` says so
  // (at most three times as many): after each kill every source gone has a
  // whole record, `check` holds for its journal, and the undo puts every
  // file back as it was and leaves the output empty.
  void KillAtRandomMoments(const fs::path& in, const Originals& originals, const std::vector<std::string>& options,
                           int rounds, const std::function<void(const fs::path& journal)>& check = {},
                           const std::function<bool()>& more = {}) {
    std::mt19937 random(14);
    support::TempDir dir, outDir(OutBase());
    const fs::path log = dir.path() / "log";
    const auto args = [&](const fs::path& journal, const fs::path& out) {
      std::vector<std::string> a = options;
      a.insert(a.end(), {"--journal", journal.string(), in.string(), out.string()});
      return a;
    };
    // How long a whole run takes, to kill within it.
    const auto t0 = Clock::now();
    ASSERT_EQ(RunToEnd(args(dir.path() / "timing.jsonl", outDir.path() / "t"), log), 0) << ReadFile(log);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    ASSERT_EQ(RunToEnd({"--undo", (dir.path() / "timing.jsonl").string()}, log), 0);
    ASSERT_EQ(Read(in), originals);

    for (int round = 0; round < rounds || (more && more() && round < 3 * rounds); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
      const fs::path journal = dir.path() / ("j" + std::to_string(round) + ".jsonl");
      const fs::path out = outDir.path() / ("o" + std::to_string(round));
      BRINDLECOT_FALSE_WARNING_END
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random));
      KillAfter(args(journal, out), log, delay);
      if (!fs::exists(journal)) continue;  // killed before it began
      ExpectEveryGoneSourceRecorded(journal, in, originals);
      if (HasFatalFailure()) return;
      if (check) check(journal);
      if (HasFatalFailure()) return;
      // Its undo puts every file back as it was.
      ASSERT_EQ(RunToEnd({"--undo", journal.string()}, log), 0) << ReadFile(log);
      ASSERT_EQ(Read(in), originals);
      ASSERT_TRUE(FilesBelow(out).empty() || !fs::exists(out));
    }
  }
};

TEST_P(JournalKill, EverySourceGoneHasAWholeRecord) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  KillAtRandomMoments(in, MakeInput(in, 300), {}, 12);
}

// --sidecars killed at any moment, between a media file and its sidecars
// too: a sidecar is placed before its media, in its folder, named after the
// name the media then takes (recorded before the sidecar's), each with its
// own record, and the undo takes both back.
TEST_P(JournalKill, SidecarsGoneStandBesideTheirMedia) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  SidecarsOf sidecars;
  const Originals originals = MakeInput(in, 300, &sidecars);
  bool split = false;  // a run killed with a sidecar placed and its media not yet
  const auto beside = [&](const fs::path& journal) {
    const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
    for (const auto& [sidecar, media] : sidecars) {
      const bool mediaGone = !fs::exists(in / media);
      if (fs::exists(in / sidecar)) {
        ASSERT_FALSE(mediaGone) << "a media file placed before its sidecar: " << Show(sidecar);
        continue;
      }
      split = split || !mediaGone;
      const fs::path placed = newest.at(in / media), at = newest.at(in / sidecar);
      EXPECT_EQ(at.parent_path(), placed.parent_path()) << Show(sidecar);
      // Its name is the media's final stem followed by its own tail (".xmp", ".jpg.xmp", ".THM").
      const std::string tail = sidecar.filename().string().substr(media.stem().string().size());
      EXPECT_EQ(at.filename().string(), placed.stem().string() + tail) << Show(sidecar);
    }
  };
  KillAtRandomMoments(in, originals, {"--sidecars"}, 12, beside, [&] { return !split; });
  EXPECT_TRUE(split) << "no kill fell between a sidecar and its media file";
}

// --sidecars killed at any moment with Live Photos among the photos (a
// still and its clip of one name): a clip gone from the input stands
// beside its still's final name, never the still without its clip, and
// the undo puts both back.
TEST_P(JournalKill, TheFilesOfAShotGoneStandTogether) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in";
  SidecarsOf sidecars;
  Originals originals = MakeInput(in, 300, &sidecars);
  std::map<fs::path, fs::path> stillOf;  // clip -> its still
  int n = 0;
  for (const auto& [rel, o] : Originals(originals)) {
    if (rel.extension() != ".jpg" || rel.filename() == "same.jpg" || n++ % 3) continue;
    const fs::path clip = rel.parent_path() / (rel.stem().string() + ".mp4");
    if (originals.count(clip)) continue;
    Add(in, clip, 500 + static_cast<std::size_t>(n) * 7, 3, originals);
    stillOf[clip] = rel;
  }
  bool split = false;  // a run killed with a clip placed and its still not yet
  const auto together = [&](const fs::path& journal) {
    const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
    for (const auto& [clip, still] : stillOf) {
      const bool stillGone = !fs::exists(in / still);
      if (fs::exists(in / clip)) {
        ASSERT_FALSE(stillGone) << "a still placed before its clip: " << Show(clip);
        continue;
      }
      split = split || !stillGone;
      const fs::path placed = newest.at(in / still), at = newest.at(in / clip);
      EXPECT_EQ(at.parent_path(), placed.parent_path()) << Show(clip);
      EXPECT_EQ(at.stem(), placed.stem()) << Show(clip);
    }
  };
  KillAtRandomMoments(in, originals, {"--sidecars"}, 12, together, [&] { return !split; });
}

// --sidecars killed at any moment and then run again plainly, with no
// journal: the second run mends what the first left between a sidecar and
// its media, so that none stays in the input and each stands beside its
// media's final name. Under a layout, where a name does not hang on the
// file's place in the run (the default's Copy names count it, so that a
// second run may number a media file anew). A kill seldom falls between
// the two; Sidecars.CutBetweenAPhotoAndItsEditsTheNextRunJoinsThem makes one.
TEST_P(JournalKill, SidecarsKilledAndRunAgainEndBesideTheirMedia) {
  support::TempDir dir, outDir(OutBase());
  const fs::path log = dir.path() / "log";
  std::mt19937 random(37);
  SidecarsOf sidecars;
  const auto t0 = Clock::now();
  MakeInput(dir.path() / "timing", 300, &sidecars);
  const std::vector<std::string> options = {"--sidecars", "--layout", "{kind}/{whatsapp}"};
  const auto with = [&](const fs::path& in, const fs::path& out) {
    std::vector<std::string> args = options;
    args.push_back(in.string());
    args.push_back(out.string());
    return args;
  };
  ASSERT_EQ(RunToEnd(with(dir.path() / "timing", outDir.path() / "t"), log), 0)
      << ReadFile(log);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path in = dir.path() / ("in" + std::to_string(round)), out = outDir.path() / ("o" + std::to_string(round));
    SidecarsOf same;
    const Originals originals = MakeInput(in, 300, &same);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime.count())(random));
    KillAfter(with(in, out), log, delay);
    ASSERT_EQ(RunToEnd(with(in, out), log), 0) << ReadFile(log);
    EXPECT_EQ(Read(in), Originals{}) << ReadFile(log);
    // Each file's content is its own: where each went.
    std::map<std::string, fs::path> at;
    for (const fs::path& f : FilesBelow(out)) at[ReadFile(f)] = f;
    for (const auto& [sidecar, media] : sidecars) {
      const fs::path placed = at[originals.at(media).content], its = at[originals.at(sidecar).content];
      ASSERT_FALSE(placed.empty() || its.empty()) << Show(sidecar);
      EXPECT_EQ(its.parent_path(), placed.parent_path()) << Show(sidecar);
      const std::string tail = sidecar.filename().string().substr(media.stem().string().size());
      EXPECT_EQ(its.filename().string(), placed.stem().string() + tail) << Show(sidecar);
    }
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
    const fs::path p = library / "held" / ("L" + std::to_string(k++) + ".jpg");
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
  EXPECT_TRUE(TempFilesBelow(in).empty());
  for (const auto& [p, content] : held) ASSERT_EQ(ReadFile(p), content) << Show(p);
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OtherFileSystem" : "SameFileSystem");
                         });

}  // namespace
