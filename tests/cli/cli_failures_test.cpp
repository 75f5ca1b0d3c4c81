// brindlecot-sort when things go wrong: a failure names the operation, the
// path and the reason; a stop signal, a closed or broken standard output
// leave every handled file whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/FalseWarning.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// ---------------------------------------------------------------------------
// Failures: exit 1 and one line naming the operation, the path and the reason

TEST(Cli, OutputThatIsAFileFailsAndKeepsTheSources) {
  TempDir in, base;
  MakeTree(in.path(), kSources);
  const fs::path out = base.path() / "plain-file";
  MakeTree(base.path(), {{"plain-file", "x"}});
  const Result r = RunSort({in.path().string(), out.string()});
  EXPECT_EQ(r.status, 1);
  // The file in the way is named, and said to be one.
  EXPECT_EQ(r.err, "brindlecot-sort: create folder '" + out.string() + "': a file stands there, not a folder\n" +
                       "brindlecot-sort: 0 of 3 files were done before it\n");
  EXPECT_EQ(Snapshot(in.path()), kSources);
}

TEST(Cli, FailureMidRunKeepsTheFilesHandledBefore) {
  TempDir in, out;
  // clip.mp4 comes first (a folder's files before its sub-folders); the
  // jpg cannot get its folder because "Images" is taken by a file.
  MakeTree(in.path(), {{"clip.mp4", "clip"}, {"sub/a-20240517-b.jpg", "jpg"}});
  MakeTree(out.path(), {{support::Today() + "/Images", "in the way"}});
  const Result r = RunSort({"--verbose", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 1);
  const std::string images = (out.path() / support::Today() / "Images").string();
  // The failure, then how far the run got.
  EXPECT_EQ(r.err, "brindlecot-sort: create folder '" + images + "': a file stands there, not a folder\n" +
                       "brindlecot-sort: 1 of 2 files were done before it: 1 file moved\n");
  EXPECT_EQ(r.out, "50 coping '" + (in.path() / "clip.mp4").string() + "'\n");
  EXPECT_EQ(Snapshot(in.path()), (Tree{{"sub/a-20240517-b.jpg", "jpg"}}));
  EXPECT_EQ(Snapshot(out.path()),
            Dated({{"Images", "in the way"}, {"Video/others/clip.mp4", "clip"}}));
}

// A move that fails with files placed: every file standing in the output is
// counted in the summary and has its --json line, whatever became of its
// source. Refused either as a rename of an immutable file (the helpers may
// have renamed the next files already), or as the delete of a source on a
// read-only file system after its copy was published.
TEST(Cli, AFailedMoveTellsOfEveryFilePlaced) {
  const struct {
    const char* what;
    bool readOnlyInput;  // else one source is made immutable
  } cases[] = {{"a rename refused on one file system", false}, {"deletes refused across file systems", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir base, out;
    const fs::path in = base.path() / "in";
    fs::create_directories(in);
    struct Undo {
      fs::path mounted, immutable;
      ~Undo() {
        if (!immutable.empty()) std::system(("chattr -i '" + immutable.string() + "' 2>/dev/null").c_str());
        if (!mounted.empty()) ::umount2(mounted.c_str(), MNT_DETACH);
      }
    } undo;
    if (c.readOnlyInput) {
      if (::mount("tmpfs", in.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
        std::cout << "skipped " << c.what << ": cannot mount a tmpfs here (" << std::strerror(errno) << ")\n";
        continue;
      }
      undo.mounted = in;
    }
    // One file per folder level keeps the walk's order fixed.
    Tree sources;
    std::string level;
    for (int i = 0; i < 24; ++i, level += "s/") sources[level + "f" + std::to_string(i) + ".jpg"] = std::to_string(i);
    MakeTree(in, sources);
    if (c.readOnlyInput) {
      if (::mount("tmpfs", in.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
        std::cout << "skipped " << c.what << ": cannot make it read-only (" << std::strerror(errno) << ")\n";
        continue;
      }
    } else {
      std::string deep;
      for (int i = 0; i < 8; ++i) deep += "s/";
      undo.immutable = in / (deep + "f8.jpg");
      if (std::system(("chattr +i '" + undo.immutable.string() + "' 2>/dev/null").c_str()) != 0) {
        undo.immutable.clear();
        std::cout << "skipped " << c.what << ": chattr +i does not work here\n";
        continue;
      }
    }
    const Result r = RunSort({"--json", in.string(), out.path().string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const Tree placed = Snapshot(out.path());
    // Only files: a move renamed ahead may empty the deepest folders, which
    // the snapshot lists as entries of their own.
    Tree left;
    for (auto& [rel, content] : Snapshot(in))
      if (rel.back() != '/') left.emplace(rel, content);
    // The failure's line, then the count of the files placed.
    const std::string head = "brindlecot-sort: ";
    const auto cut = r.err.find('\n');
    ASSERT_NE(cut, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.readOnlyInput ? "delete '" : "rename '"), std::string::npos) << r.err;
    std::string done = r.err.substr(cut + 1);
    const std::string counted = head + std::to_string(placed.size()) + " of 24 files were done before it";
    EXPECT_EQ(done.rfind(counted, 0), 0u) << r.err;
    // One line per file placed, with the action that became of its source.
    const auto lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    std::map<std::string, int> actions;
    std::set<std::string> destinations;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      ++actions[lines[i]["action"].get<std::string>()];
      const std::string d = lines[i]["destination"].get<std::string>();
      destinations.insert(d.substr(out.path().string().size() + 1));
      const fs::path source = lines[i]["source"].get<std::string>();
      EXPECT_EQ(fs::exists(source), lines[i]["action"] == "copied") << lines[i].dump();
    }
    EXPECT_EQ(destinations.size(), placed.size());
    for (const auto& [rel, content] : placed) EXPECT_TRUE(destinations.count(rel)) << "no line for " << rel;
    const auto& summary = lines.back();
    EXPECT_EQ(summary["status"], "failed");
    EXPECT_EQ(summary["handled"], placed.size());
    EXPECT_EQ(summary["copied"], actions["copied"]);
    EXPECT_EQ(summary["moved"], actions["moved"]);
    // Every original is in the input or the output, and a source is gone
    // only where its line says moved.
    EXPECT_EQ(left.size() + static_cast<std::size_t>(actions["moved"]), 24u);
    if (c.readOnlyInput) {
      EXPECT_EQ(done, head + std::to_string(placed.size()) + " of 24 files were done before it: 0 files moved, " +
                          std::to_string(placed.size()) + " copied (sources kept)\n");
      EXPECT_GE(placed.size(), 1u);
    } else {
      EXPECT_EQ(done, head + std::to_string(placed.size()) + " of 24 files were done before it: " +
                          std::to_string(placed.size()) + " files moved\n");
      EXPECT_GE(placed.size(), 8u);
    }
  }
}

// ---------------------------------------------------------------------------
// SIGTERM: the file in hand is finished, every handled file is complete and
// the command exits 130.

struct StopCase {
  const char* name;
  bool copy;
  bool acrossDevices;  // input on /dev/shm: copy, flush, then delete
  int signal;
};

class Stop : public testing::TestWithParam<StopCase> {};

TEST_P(Stop, LeavesEveryHandledFileComplete) {
  const StopCase& c = GetParam();
  const fs::path shm = "/dev/shm";
  if (c.acrossDevices && !fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  TempDir in(c.acrossDevices ? shm : fs::temp_directory_path()), out;
  constexpr int kFolders = 50, kPerFolder = 200;
  Tree sources;
  for (int d = 0; d < kFolders; ++d)
    for (int f = 0; f < kPerFolder; ++f) {
      BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
      const std::string rel = "d" + std::to_string(d) + "/IMG-20240517-WA" + std::to_string(d * kPerFolder + f) + ".jpg";
      BRINDLECOT_FALSE_WARNING_END
      sources[rel] = rel;
    }
  MakeTree(in.path(), sources);

  std::vector<std::string> args{"--verbose"};
  if (c.copy) args.push_back("--copy");
  args.push_back(in.path().string());
  args.push_back(out.path().string());
  Child child(args);
  ASSERT_NE(child.ReadLine(), "");  // the run has started handling files
  child.Signal(c.signal);
  EXPECT_EQ(child.Wait(), 130) << child.Stderr();

  // The reports name exactly the files handled, each once.
  std::set<std::string> reported;
  std::istringstream lines(child.Stdout());
  const std::string prefix = "coping '" + in.path().string() + "/";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(prefix);
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_TRUE(reported.insert(line.substr(at + prefix.size(), line.size() - at - prefix.size() - 1)).second);
  }
  EXPECT_LT(reported.size(), sources.size()) << "the stop request came too late to test anything";
  // How far it got, and that nothing is left half-done.
  const std::string verb = c.copy ? "copied" : "moved";
  EXPECT_EQ(child.Stderr().rfind("brindlecot-sort: stopped after " + std::to_string(reported.size()) + " of " +
                                     std::to_string(sources.size()) + " files, in ",
                                 0),
            0u)
      << child.Stderr();
  const std::string count = std::to_string(reported.size()) + (reported.size() == 1 ? " file " : " files ");
  EXPECT_TRUE(child.Stderr().ends_with(": " + count + verb +
                                       "; nothing is half-" + verb + "\n"))
      << child.Stderr();

  const Tree left = Snapshot(in.path());
  const Tree placed = Snapshot(out.path());
  const std::string dest = support::Today() + "/Images/2024/05/";
  std::size_t placedFiles = 0;
  for (const auto& [rel, content] : placed) {
    ASSERT_EQ(rel.rfind(dest, 0), 0u) << "unexpected entry " << rel;  // no temporary file either
    ++placedFiles;
  }
  EXPECT_EQ(placedFiles, reported.size());
  for (const auto& [rel, content] : sources) {
    const std::string name = rel.substr(rel.find('/') + 1);
    const auto copy = placed.find(dest + name);
    const bool handled = reported.count(rel) != 0;
    if (handled) {
      ASSERT_NE(copy, placed.end()) << rel;
      EXPECT_EQ(copy->second, content) << rel;
    } else {
      EXPECT_EQ(copy, placed.end()) << rel;
    }
    EXPECT_EQ(left.count(rel) != 0, c.copy || !handled) << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, Stop,
                         testing::Values(StopCase{"MoveByRename", false, false, SIGTERM},
                                         StopCase{"MoveAcrossDevices", false, true, SIGINT},
                                         StopCase{"Copy", true, false, SIGTERM},
                                         StopCase{"CopyOnHangUp", true, false, SIGHUP},
                                         StopCase{"MoveAcrossDevicesOnHangUp", false, true, SIGHUP}),
                         [](const auto& p) { return p.param.name; });

// A stop signal that comes once every file is done stopped nothing: exit 0.
// The verbose lines fill the pipe, which this test reads only once the run
// is over, so the command is still waiting to print when the signal comes.
TEST(Cli, StopAfterTheLastFileExitsZero) {
  TempDir in, out;
  Tree sources;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 800; ++i)
    sources["folder-with-a-long-name-to-fill-the-pipe/IMG-" + std::to_string(i) + ".jpg"] = "x";
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), sources);
  Child child({"--verbose", in.path().string(), out.path().string()});
  const fs::path last = out.path() / support::Today() / "Images" / "others";
  // Files left in the input, counted while the run removes them.
  const auto left = [&] {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(in.path() / "folder-with-a-long-name-to-fill-the-pipe", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return ec ? sources.size() : n;
  };
  for (int waited = 0; waited < 2000 && left() > 0; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(left(), 0u) << "the run did not end";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its last reports queued
  child.Signal(SIGHUP);
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(std::count(child.Stdout().begin(), child.Stdout().end(), '\n'), 800);
  EXPECT_EQ(Snapshot(last).size(), 800u);
}

// With standard output closed, nothing meant for it reaches a photo: the
// first descriptors the run opens must not be taken for standard output.
TEST(Cli, ClosedStandardOutputWritesIntoNoPhoto) {
  TempDir in, out;
  Tree sources;
  for (std::size_t i = 0; i < 200; ++i) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    const std::string rel = "d" + std::to_string(i % 7) + "/IMG-2024051" + std::to_string(i % 9) + "-WA" +
                            std::to_string(i) + ".jpg";
    BRINDLECOT_FALSE_WARNING_END
    sources[rel] = std::string(3000 + i, 'p');
  }
  MakeTree(in.path(), sources);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(out.path());
    fs::create_directories(out.path());
    const std::string cmd = std::string(BRINDLECOT_SORT) + " --copy --verbose '" + in.path().string() + "' '" +
                            out.path().string() + "' >&- 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::map<std::string, int> byContent;
    for (const auto& [rel, content] : Snapshot(out.path())) ++byContent[content];
    for (const auto& [rel, content] : sources) EXPECT_EQ(byContent[content], 1) << rel;
  }
}

// A reader that went away (`| head -1`) stops a run as a signal does: the
// summary says how far it got, the exit status is not 0, and no file is
// half-moved. So does an undo's. Each prints more lines than a pipe holds,
// so that it meets the closed pipe before its end, however fast it runs.
TEST(Cli, ABrokenStandardOutputStopsTheRunAndTheUndo) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  Tree input;
  for (int i = 0; i < 2000; ++i) input["d/" + std::string(120, 'n') + std::to_string(i) + ".jpg"] = std::to_string(i);
  MakeTree(in, input);
  const auto inputAndOutput = [&] { return Snapshot(in).size() + (fs::exists(out) ? Snapshot(out).size() : 0); };

  const fs::path first = dir.path() / "first.jsonl";
  {
    Child c({"--journal", first.string(), "--verbose", in.string(), out.string()});
    EXPECT_FALSE(c.ReadLine().empty());
    c.CloseOutput();
    EXPECT_EQ(c.Wait(), 1) << c.Stderr();
    const std::size_t placed = Snapshot(out).size();
    EXPECT_LT(placed, input.size());
    EXPECT_NE(c.Stderr().find("stopped after " + std::to_string(placed) + " of 2000 files"), std::string::npos)
        << c.Stderr();
    EXPECT_NE(c.Stderr().find("write standard output"), std::string::npos) << c.Stderr();
    EXPECT_EQ(inputAndOutput(), input.size()) << "lost or doubled";
  }
  ASSERT_EQ(RunSort({"--undo", first.string()}).status, 0);
  ASSERT_EQ(Snapshot(in), input);

  // Every file moved, then an undo whose reader goes away.
  const fs::path second = dir.path() / "second.jsonl";
  ASSERT_EQ(RunSort({"--journal", second.string(), in.string(), out.string()}).status, 0);
  {
    Child c({"--undo", second.string(), "--verbose"});
    EXPECT_FALSE(c.ReadLine().empty());
    c.CloseOutput();
    EXPECT_EQ(c.Wait(), 1) << c.Stderr();
    EXPECT_NE(c.Stderr().find("undo stopped: "), std::string::npos) << c.Stderr();
    EXPECT_NE(c.Stderr().find("write standard output"), std::string::npos) << c.Stderr();
    EXPECT_GT(Snapshot(out).size(), 0u) << "the undo went through";
    EXPECT_EQ(inputAndOutput(), input.size()) << "lost or doubled";
  }
  const Result r = RunSort({"--undo", second.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);
}

}  // namespace
