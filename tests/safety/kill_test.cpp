// brindlecot-sort killed with SIGKILL at many moments of a run, in move and
// copy mode, with the output on the input's file system and on another one.
// After every kill: every original is whole in the input or the output, no
// file under a final name is partial, and only recognisable temporary files
// are left over. Each round is then run to completion and checked against
// the placement rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <thread>

#include "engine/FileHandler.h"
#include "safety/SafetyChecks.h"
#include "support/Spawn.h"
#include "support/TempTree.h"

namespace {

using namespace safety;
using Clock = std::chrono::steady_clock;

constexpr int kKillsPerConfiguration = 50;
// Kills on one tree before its run is let through to the end.
constexpr int kKillsPerRound = 6;

struct Source {
  std::string rel;
  std::size_t size;
  bool media;
};

// A phone-like tree: many small pictures, a few videos of several MB,
// names repeated across folders (WhatsApp and not), and files that are
// not media and must stay where they are.
const std::vector<Source>& Sources() {
  static const std::vector<Source> all = [] {
    std::vector<Source> files;
    std::set<std::string> seen;
    std::mt19937 rng(20240517);
    auto add = [&](const std::string& rel, std::size_t size, bool media) {
      if (seen.insert(rel).second) files.push_back({rel, size, media});
    };
    const char* folders[] = {"DCIM/Camera",
                             "DCIM/100ANDRO",
                             "WhatsApp/Media/WhatsApp Images",
                             "WhatsApp/Media/WhatsApp Images/Sent",
                             "Pictures/Holiday 2023",
                             "Download"};
    for (int i = 0; i < 280; ++i) {
      const std::string folder = folders[i % 6];
      const int day = 1 + i % 28, month = 1 + (i / 28) % 12;
      char name[64];
      if (i % 7 == 0)
        std::snprintf(name, sizeof name, "x%d.jpg", i % 3);  // repeats
      else if (i % 5 == 0)
        std::snprintf(name, sizeof name, "IMG-20230517-WA%04d.jpg", i % 4);  // repeats
      else
        std::snprintf(name, sizeof name, "IMG-2024%02d%02d-WA%04d.%s", month, day, i, i % 3 ? "jpg" : "png");
      add(folder + "/" + name, 1024 + rng() % 16384, true);
    }
    add("WhatsApp/Media/WhatsApp Video/VID-20240101-WA0001.mp4", 3 << 20, true);
    add("DCIM/Camera/VID-20240101-WA0001.mp4", 2 << 20, true);  // a repeat, not from WhatsApp
    add("DCIM/Camera/clip.mov", 2 << 20, true);
    add("Download/clip.mov", 1 << 20, true);
    add("Pictures/film.avi", 2 << 20, true);
    add("DCIM/Camera/notes.txt", 500, false);
    add("DCIM/Camera/PHOTO.JPG", 2000, false);
    add("Download/a.jpeg", 2000, false);
    return files;
  }();
  return all;
}

// Writes the tree below `in`; the contents are made once.
std::vector<Original> MakeInput(const fs::path& in) {
  static std::vector<std::string> contents;
  if (contents.empty())
    for (const auto& s : Sources()) contents.push_back(MakeContent(s.rel, s.size));
  std::vector<Original> files;
  for (std::size_t i = 0; i < Sources().size(); ++i) {
    files.push_back({in / Sources()[i].rel, contents[i], Sources()[i].media});
    WriteFile(files.back().path, files.back().content);
  }
  return files;
}

// Starts brindlecot-sort; its output goes to `log`.
pid_t Start(bool copy, const fs::path& in, const fs::path& out, const fs::path& log) {
  std::vector<std::string> args;
  if (copy) args.push_back("--copy");
  args.push_back(in.string());
  args.push_back(out.string());
  return support::Start(BRINDLECOT_SORT, args, log);
}

// Waits for the child; true when it ran to its end (exit status in `code`).
bool Wait(pid_t pid, int& code) {
  code = support::Wait(pid);
  return code >= 0;
}

// Kind / [WhatsApp /] date folder of a source, as the rule places it.
fs::path RuleFolder(const fs::path& source) { return fs::path(FileHandler::GetCorrectDir(source.native())); }

// True when `rel` (below the run folder) is a place the rules give `source`:
// its own folder under its name, or the Copy tree under "Copy<index>" and its
// name, either possibly numbered " (n)" when a different file held the name.
bool AllowedPlace(const fs::path& rel, const fs::path& source) {
  const std::string name = source.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = name.substr(0, dot), ext = name.substr(dot);
  auto nameMatches = [&](std::string_view got, std::string_view prefix) {
    if (got.substr(0, prefix.size()) != prefix) return false;
    got.remove_prefix(prefix.size());
    if (got == name) return true;
    // "<stem> (n)<ext>"
    if (got.size() < stem.size() + ext.size() + 4 || got.substr(0, stem.size()) != stem ||
        got.substr(got.size() - ext.size()) != ext)
      return false;
    const std::string_view mid = got.substr(stem.size(), got.size() - stem.size() - ext.size());
    if (mid.size() < 4 || mid.substr(0, 2) != " (" || mid.back() != ')') return false;
    return mid.find_first_not_of("0123456789", 2) == mid.size() - 1;
  };
  const std::string file = rel.filename().string();
  const fs::path folder = (rel.parent_path() / "").lexically_normal();
  const fs::path own = RuleFolder(source).lexically_normal();
  if (folder == own) return nameMatches(file, "");
  if (folder != (fs::path("Copy") / own).lexically_normal()) return false;
  // "Copy<index>" then the name.
  if (file.rfind("Copy", 0) != 0) return false;
  std::size_t digits = 4;
  while (digits < file.size() && file[digits] >= '0' && file[digits] <= '9') ++digits;
  return digits > 4 && nameMatches(file.substr(digits), "");
}

struct Figures {
  int kills = 0;
  int rounds = 0;
  int tempFilesSeen = 0;  // kills that left a temporary file
  int bothSidesSeen = 0;  // moves killed between publishing a copy and deleting its source
  int duplicatesAfterRerun = 0;
  int moments[5] = {};  // kills per fifth of the run time
};

// The input lives in memory (/dev/shm), so that the many trees written cost
// no disk flushes; the other file system is the temporary folder's disk.
// Where /dev/shm is small (containers give it 64 MB), the two swap places.
bool ShmRoomy() {
  std::error_code ec;
  return fs::space("/dev/shm", ec).available >= (std::uintmax_t{100} << 20) && !ec;
}
fs::path InputBase() { return ShmRoomy() ? fs::path("/dev/shm") : fs::temp_directory_path(); }
fs::path OtherBase() { return ShmRoomy() ? fs::temp_directory_path() : fs::path("/dev/shm"); }

class KillTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// What a kill may leave: checked after every kill and every finished run.
// Returns where each original's content is found in the output.
std::multimap<std::size_t, fs::path> CheckNothingLost(const std::vector<Original>& originals, const fs::path& in,
                                                      const fs::path& runFolder, Figures& fig, bool finished, bool copy) {
  const Whereabouts w = Locate(originals, in, runFolder.parent_path());
  for (const auto& problem : w.problems) ADD_FAILURE() << problem;
  const auto& inInput = w.inInput;
  const auto& found = w.inOutput;
  for (const auto& [i, p] : found) {
    const Original& o = originals[i];
    EXPECT_TRUE(o.media) << "not a media file, yet copied: " << Show(p);
    EXPECT_TRUE(AllowedPlace(fs::relative(p, runFolder), o.path))
        << Show(o.path) << " placed at " << Show(fs::relative(p, runFolder));
  }
  bool both = false;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    const bool out = found.count(i) > 0;
    if (!originals[i].media) {
      EXPECT_TRUE(inInput[i]) << "non-media file moved: " << Show(originals[i].path);
    }
    both = both || (inInput[i] && out);
  }
  if (!finished) {
    fig.tempFilesSeen += w.tempFiles > 0;
    fig.bothSidesSeen += both && !copy;
  }
  return found;
}

TEST_P(KillTest, NothingLostAtAnyMoment) {
  const auto [copy, otherFs] = GetParam();
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::cout << "seed " << seed << "\n";
  Figures fig;
  const std::string today = support::Today();

  // Calibration: uninterrupted runs give the run time (the median of three)
  // and, in copy mode, the layout every interrupted-then-finished run must
  // end with.
  std::vector<double> times;
  std::map<fs::path, std::string> reference;
  for (int c = 0; c < 3; ++c) {
    support::TempDir root(InputBase()), outRoot(otherFs ? OtherBase() : InputBase());
    const fs::path in = root.path() / "in", out = outRoot.path() / "out";
    const auto originals = MakeInput(in);
    const auto t0 = Clock::now();
    int code = 0;
    ASSERT_TRUE(Wait(Start(copy, in, out, root.path() / "log"), code));
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    ASSERT_EQ(code, 0) << ReadFile(root.path() / "log");
    reference.clear();
    for (const auto& [p, data] : Contents(out / today)) reference[fs::relative(p, out / today)] = data;
    CheckNothingLost(originals, in, out / today, fig, true, copy);
  }
  std::sort(times.begin(), times.end());
  const double runSeconds = times[1];
  std::cout << "uninterrupted run: " << runSeconds << " s\n";
  std::size_t mediaCount = 0;
  for (const auto& s : Sources()) mediaCount += s.media;

  while ((fig.kills < kKillsPerConfiguration || fig.rounds == 0) && !HasFailure()) {
    ++fig.rounds;
    support::TempDir root(InputBase()), outRoot(otherFs ? OtherBase() : InputBase());
    const fs::path in = root.path() / "in", out = outRoot.path() / "out", runFolder = out / today;
    const auto originals = MakeInput(in);
    // Kill, check, start again on what is left; then let a run get to its end.
    for (int roundKills = 0;;) {
      const bool letFinish = roundKills == kKillsPerRound || fig.kills == kKillsPerConfiguration;
      const double fraction = std::uniform_real_distribution<>(0, 1)(rng);
      // What is left to do: a move has fewer files at each restart, a copy
      // goes over all of them again.
      double left = 1;
      if (!copy) {
        std::size_t media = 0;
        for (const auto& o : originals) media += o.media && fs::exists(o.path);
        left = std::max(0.2, static_cast<double>(media) / static_cast<double>(mediaCount));
      }
      const pid_t pid = Start(copy, in, out, root.path() / "log");
      if (!letFinish) {
        std::this_thread::sleep_for(std::chrono::duration<double>(fraction * left * runSeconds));
        ::kill(pid, SIGKILL);
      }
      int code = 0;
      const bool ended = Wait(pid, code);
      if (ended) {
        ASSERT_EQ(code, 0) << ReadFile(root.path() / "log");
      }
      const auto found = CheckNothingLost(originals, in, runFolder, fig, ended, copy);
      if (HasFailure()) return;
      if (!ended) {
        ++fig.kills;
        ++roundKills;
        ++fig.moments[std::min(4, static_cast<int>(fraction * 5))];
        continue;
      }
      // Finished: every original in place exactly once; a move leaves no
      // source behind and a copy ends as an uninterrupted run would.
      for (std::size_t i = 0; i < originals.size(); ++i) {
        if (!originals[i].media) continue;
        const auto n = found.count(i);
        EXPECT_GE(n, 1u) << "not placed: " << Show(originals[i].path);
        if (n > 1) {
          ++fig.duplicatesAfterRerun;
          std::string where;
          for (auto [a, b] = found.equal_range(i); a != b; ++a) where += " " + Show(fs::relative(a->second, out));
          ADD_FAILURE() << "placed " << n << " times: " << Show(originals[i].path) << ":" << where;
        }
        if (!copy) {
          EXPECT_FALSE(fs::exists(originals[i].path)) << "source left: " << Show(originals[i].path);
        }
      }
      if (copy) {
        std::map<fs::path, std::string> got;
        for (const auto& [p, data] : Contents(runFolder)) got[fs::relative(p, runFolder)] = data;
        EXPECT_TRUE(got == reference) << "the finished copy differs from an uninterrupted run";
      }
      break;
    }
  }
  std::cout << "figures: kills " << fig.kills << ", rounds " << fig.rounds << ", kills leaving a temporary file "
            << fig.tempFilesSeen << ", moves killed with a copy published and its source not yet deleted " << fig.bothSidesSeen
            << ", files placed twice after a re-run " << fig.duplicatesAfterRerun
            << ", kills per fifth of the run time";
  for (int m : fig.moments) std::cout << " " << m;
  std::cout << "\n";
  EXPECT_EQ(fig.kills, kKillsPerConfiguration);
}

INSTANTIATE_TEST_SUITE_P(Runs, KillTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& i) {
                           return std::string(std::get<0>(i.param) ? "Copy" : "Move") +
                                  (std::get<1>(i.param) ? "ToOtherFileSystem" : "ToSameFileSystem");
                         });

}  // namespace
