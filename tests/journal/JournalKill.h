#pragma once
// What the kill tests of the journal share: an input of files (and
// sidecars) with their own contents and times, the command started, run to
// its end or killed, the records a killed run's journal holds, and the
// fixture that kills runs at random moments, its output on the input's
// file system or on another one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/FalseWarning.h"
#include "cli/Journal.h"
#include "safety/SafetyChecks.h"
#include "support/Spawn.h"
#include "support/TempTree.h"

namespace journal_kill {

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
inline void Add(const fs::path& in, const fs::path& rel, std::size_t size, int daysAgo, Originals& o) {
  WriteFile(in / rel, MakeContent(rel.string(), size));
  fs::last_write_time(in / rel, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  o[rel] = {ReadFile(in / rel), fs::last_write_time(in / rel)};
}

// Files in nested folders, some names met twice (the Copy tree), dated and
// undated, each with its own content and time. With `sidecars`, each photo
// has a NAME.xmp, every third a NAME.jpg.xmp too, and every other video a
// NAME.THM, told there.
inline Originals MakeInput(const fs::path& in, int files, SidecarsOf* sidecars = nullptr) {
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

inline Originals Read(const fs::path& in) {
  Originals o;
  for (const auto& f : FilesBelow(in))
    if (!IsTempName(f.filename())) o[f.lexically_relative(in)] = {ReadFile(f), fs::last_write_time(f)};
  return o;
}

inline pid_t Start(const std::vector<std::string>& args, const fs::path& log) {
  return support::Start(BRINDLECOT_SORT, args, log);
}

using support::Wait;

inline int RunToEnd(const std::vector<std::string>& args, const fs::path& log) {
  return Wait(Start(args, log));
}

// Each source of the file records of `journal` -> its newest destination.
inline std::map<fs::path, fs::path> NewestDestinations(const fs::path& journal) {
  const cli::Journal j = cli::ReadJournal(journal.native());
  std::map<fs::path, fs::path> newest;
  for (const auto& r : j.records)
    if (r.kind == JournalRecord::Kind::File) newest[r.source] = r.destination;
  return newest;
}

// Every source of `originals` gone from `in` has a record in `journal`
// whose newest destination holds its whole content.
inline void ExpectEveryGoneSourceRecorded(const fs::path& journal, const fs::path& in, const Originals& originals) {
  const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
  for (const auto& [rel, o] : originals) {
    if (fs::exists(in / rel)) continue;
    const auto r = newest.find(in / rel);
    ASSERT_NE(r, newest.end()) << "gone without a record: " << Show(rel);
    ASSERT_EQ(ReadFile(r->second), o.content) << Show(r->second);
  }
}

// Runs and kills after `delay`; true when it ended by itself first.
inline bool KillAfter(const std::vector<std::string>& args, const fs::path& log, std::chrono::microseconds delay) {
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

}  // namespace journal_kill
