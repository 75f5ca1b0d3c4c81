// Runs the built brindlecot-sort on small trees and checks its exit status,
// its output and the trees it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FalseWarning.h"
#include "Version.h"
#include "engine/fs/OutputLock.h"
#include "support/InZone.h"
#include "support/Spawn.h"
#include "support/TempTree.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

const std::string kUsage =
    "usage: brindlecot-sort [-c|--copy] [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet] [--library] "
    "[--ignore-case] [--ext LIST] [--date-from LIST] [--layout TEMPLATE] [--name TEMPLATE] [--sidecars] "
    "[--skip-junk] [--exclude GLOB] [--skip-duplicates] [--journal FILE] INPUT OUTPUT\n"
    "       brindlecot-sort --undo FILE [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet]\n"
    "       brindlecot-sort -h | --help | --version\n";

// The command running with its standard output on a pipe and its standard
// error in a file.
class Child {
 public:
  // Standard error goes to `errPath` when given (a terminal, say), else to a
  // temporary file read back by Wait().
  // With `outToo`, standard output goes there as well, as on a terminal
  // where both are shown.
  explicit Child(const std::vector<std::string>& args, const std::string& errPath = "", bool outToo = false)
      : errFile_(errPath.empty() ? fs::temp_directory_path() / RandomName() : fs::path(errPath)),
        ownErrFile_(errPath.empty()) {
    int fds[2];
    // Close-on-exec: only the copy made the child's standard output stays open there.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const support::Stdio err{-1, errFile_};
    try {
      pid_ = support::Start(BRINDLECOT_SORT, args, outToo ? err : support::Stdio{fds[1], {}}, err);
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (ownErrFile_) fs::remove(errFile_, ec);
  }

  // Reads standard output up to and including the next newline ("" at end).
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    stdout_ += line;
    return line;
  }

  void Signal(int sig) { ::kill(pid_, sig); }
  // Closes the reading end of standard output, as `| head -1` does.
  void CloseOutput() {
    ::close(out_);
    out_ = -1;
  }

  // Reads the rest of standard output and waits for the exit status.
  int Wait() {
    char buf[65536];
    for (; out_ >= 0;) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      stdout_.append(buf, static_cast<std::size_t>(n));
    }
    const int status = support::Wait(pid_);
    pid_ = -1;
    if (ownErrFile_) {
      std::ifstream f(errFile_);
      std::stringstream ss;
      ss << f.rdbuf();
      stderr_ = ss.str();
    }
    return status >= 0 ? status : 1000 - status;  // killed: never a valid exit status
  }

  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  static std::string RandomName() { return "bc-cli-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++); }
  static inline int counter_ = 0;

  pid_t pid_ = -1;
  int out_ = -1;
  fs::path errFile_;
  bool ownErrFile_;
  std::string stdout_, stderr_;
};

struct Result {
  int status;
  std::string out, err;
};

Result RunSort(const std::vector<std::string>& args) {
  Child c(args);
  const int status = c.Wait();
  return {status, c.Stdout(), c.Stderr()};
}

// Runs the command with standard error on a fresh pseudo-terminal, `cols`
// wide (0: the default); `err` is all it drew there, read while it runs, as
// the terminal holds only a few kilobytes.
Result RunOnTerminal(const std::vector<std::string>& args, unsigned short cols = 0, bool outToo = false) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = 24;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, cols ? &ws : nullptr) != 0) throw std::runtime_error("openpty");
  Child child(args, ::ttyname(slave), outToo);
  ::close(slave);
  std::string shown;
  std::atomic<bool> ended = false;
  std::thread reader([&] {
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    while (!ended) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0)
        shown.append(buf, static_cast<std::size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  });
  const int status = child.Wait();
  ended = true;
  reader.join();
  ::close(master);
  return {status, child.Stdout(), shown};
}

Tree Dated(const Tree& t) {
  Tree out;
  for (const auto& [rel, content] : t) out[support::Today() + "/" + rel] = content;
  return out;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// Usage

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsRefusedWithExit2AndTheUsageLine) {
  const Result r = RunSort(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // One line saying what is wrong, then the usage, as -h and the README show it.
  ASSERT_GE(r.err.size(), kUsage.size());
  EXPECT_EQ(r.err.substr(r.err.size() - kUsage.size()), kUsage);
  EXPECT_EQ(r.err.rfind("brindlecot-sort: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, Usage,
                         testing::Values(UsageCase{"NoOperands", {}}, UsageCase{"OneOperand", {"in"}},
                                         UsageCase{"ThreeOperands", {"in", "out", "more"}},
                                         UsageCase{"OnlyAnOption", {"--copy"}},
                                         UsageCase{"UnknownLongOption", {"--force", "in", "out"}},
                                         UsageCase{"UnknownShortOption", {"-x", "in", "out"}},
                                         UsageCase{"UnknownShortOptionBundled", {"-nx", "in", "out"}},
                                         UsageCase{"ShortJsonAndVerbose", {"--json", "-qv", "in", "out"}},
                                         UsageCase{"EmptyInput", {"", "out"}},
                                         UsageCase{"EmptyOutput", {"in", ""}},
                                         UsageCase{"JsonAndVerbose", {"--json", "--verbose", "in", "out"}},
                                         UsageCase{"ExtWithoutList", {"in", "out", "--ext"}},
                                         UsageCase{"UnknownExt", {"--ext", "jpeg,txt", "in", "out"}},
                                         UsageCase{"EmptyExt", {"--ext=heic,,gif", "in", "out"}},
                                         UsageCase{"JournalWithoutFile", {"in", "out", "--journal"}},
                                         UsageCase{"JournalOfADryRun", {"--dry-run", "--journal=j", "in", "out"}},
                                         UsageCase{"UndoWithFolders", {"--undo", "j", "in", "out"}},
                                         UsageCase{"UndoWithCopy", {"--undo=j", "--copy"}},
                                         UsageCase{"UndoWithSkipDuplicates", {"--undo=j", "--skip-duplicates"}},
                                         UsageCase{"UndoWithEmptyFile", {"--undo="}},
                                         UsageCase{"ExcludeWithoutGlob", {"in", "out", "--exclude"}},
                                         UsageCase{"ExcludeWithBackslashes", {"--exclude", "DCIM\\Thumbs", "in", "out"}},
                                         UsageCase{"ExcludeUnclosedSet", {"--exclude=[ab", "in", "out"}},
                                         UsageCase{"UndoWithSkipJunk", {"--undo=j", "--skip-junk"}},
                                         UsageCase{"UndoWithSidecars", {"--undo=j", "--sidecars"}},
                                         UsageCase{"UndoWithExclude", {"--undo=j", "--exclude", "*.jpg"}},
                                         UsageCase{"DateSourceRepeatedAcrossLists",
                                                   {"--date-from", "modified", "--date-from=name-any,modified", "in",
                                                    "out"}},
                                         UsageCase{"LayoutWithoutTemplate", {"in", "out", "--layout"}},
                                         UsageCase{"LayoutTwice",
                                                   {"--layout", "{year}", "--layout={month}", "in", "out"}},
                                         UsageCase{"UndoWithLayout", {"--undo=j", "--layout", "{year}"}},
                                         UsageCase{"NameWithoutTemplate", {"in", "out", "--name"}},
                                         UsageCase{"NameTwice", {"--name", "{name}", "--name={year}", "in", "out"}},
                                         UsageCase{"UndoWithName", {"--undo=j", "--name", "{name}"}},
                                         // --library: its refusals are those of the options it stands for.
                                         UsageCase{"UndoWithLibrary", {"--undo=j", "--library"}},
                                         UsageCase{"LibraryWithAValue", {"--library=yes", "in", "out"}},
                                         UsageCase{"LibraryWithLayoutTwice",
                                                   {"--layout", "{year}", "--library", "--layout={month}", "in",
                                                    "out"}},
                                         UsageCase{"LibraryWithAnUnknownExt",
                                                   {"--library", "--ext", "txt", "in", "out"}},
                                         UsageCase{"LibraryWithADateSourceRepeated",
                                                   {"--date-from", "taken", "--library", "--date-from", "taken", "in",
                                                    "out"}},
                                         UsageCase{"LibraryWithoutFolders", {"--library"}}),
                         [](const auto& p) { return p.param.name; });

TEST(Cli, HelpPrintsTheUsageAndSucceeds) {
  for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--copy", "--help", "in", "out"}, {"-nh"}}) {
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, VersionPrintsTheProjectsVersionAndSucceeds) {
  for (const auto& args : {std::vector<std::string>{"--version"}, {"--copy", "--version", "in", "out"}}) {
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("brindlecot-sort ") + BRINDLECOT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// ---------------------------------------------------------------------------
// Runs that go through

// One media file per folder level keeps the walk's order fixed whatever the
// listing order: a folder's files come before its sub-folders.
const Tree kSources = {
    {"IMG-20240517-WA0003.jpg", "top"},
    {"notes.txt", "not media"},
    {"WhatsApp/IMG-20240517-WA0003.jpg", "wa"},
    {"WhatsApp/Media/clip.mp4", "clip"},
};

const Tree kSorted = Dated({
    {"Images/2024/05/IMG-20240517-WA0003.jpg", "top"},
    {"Images/WhatsApp/2024/05/", ""},  // made for the repeat, left empty
    {"Copy/Images/WhatsApp/2024/05/Copy1IMG-20240517-WA0003.jpg", "wa"},
    {"Video/WhatsApp/others/clip.mp4", "clip"},
});

const Tree kMovedAway = {{"notes.txt", "not media"}, {"WhatsApp/Media/", ""}};

enum class Expect { Sorted, Nothing };
// The summary's first line after "brindlecot-sort: ", up to its time.
constexpr const char* kMovedSummary = "3 files moved, in ";
enum class Stdout { Empty, Plan, Reports };

struct RunCase {
  const char* name;
  std::vector<std::string> options;
  Expect output;
  bool sourcesKept;
  Stdout printed;
  std::string summary;  // its first line, from after the program's name up to the time, if any
};

class Runs : public testing::TestWithParam<RunCase> {};

TEST_P(Runs, LeaveTheExpectedTreesAndOutput) {
  const RunCase& c = GetParam();
  TempDir in, base;
  MakeTree(in.path(), kSources);
  const fs::path out = base.path() / "sorted";
  std::vector<std::string> args = c.options;
  args.push_back(in.path().string());
  args.push_back(out.string());

  const Result r = RunSort(args);

  EXPECT_EQ(r.status, 0) << r.err;
  // Not a terminal: no progress line, but the summary, always; notes.txt
  // is the one file left behind, and no switch would collect it.
  EXPECT_EQ(r.err.rfind("brindlecot-sort: " + c.summary, 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nbrindlecot-sort: 1 other file left in the input: 1 .txt\n")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  if (c.output == Expect::Sorted)
    EXPECT_EQ(Snapshot(out), kSorted);
  else
    EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(Snapshot(in.path()), c.sourcesKept ? kSources : kMovedAway);

  const std::string src1 = (in.path() / "IMG-20240517-WA0003.jpg").string();
  const std::string src2 = (in.path() / "WhatsApp/IMG-20240517-WA0003.jpg").string();
  const std::string src3 = (in.path() / "WhatsApp/Media/clip.mp4").string();
  const std::string run = (out / support::Today()).string() + "/";
  switch (c.printed) {
    case Stdout::Empty:
      EXPECT_EQ(r.out, "");
      break;
    case Stdout::Plan:
      EXPECT_EQ(r.out, Lines({src1 + " -> " + run + "Images/2024/05/IMG-20240517-WA0003.jpg",
                              src2 + " -> " + run + "Copy/Images/WhatsApp/2024/05/Copy1IMG-20240517-WA0003.jpg",
                              src3 + " -> " + run + "Video/WhatsApp/others/clip.mp4"}));
      break;
    case Stdout::Reports:
      EXPECT_EQ(r.out, Lines({"33 coping '" + src1 + "'", "66 coping '" + src2 + "'", "100 coping '" + src3 + "'"}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Runs,
    testing::Values(
        RunCase{"Move", {}, Expect::Sorted, false, Stdout::Empty, kMovedSummary},
        RunCase{"Copy", {"--copy"}, Expect::Sorted, true, Stdout::Empty, "3 files copied, in "},
        RunCase{"DryRun", {"--dry-run"}, Expect::Nothing, true, Stdout::Plan,
                "dry run, nothing written: 3 files to be moved\n"},
        RunCase{"DryRunCopy", {"--copy", "--dry-run"}, Expect::Nothing, true, Stdout::Plan,
                "dry run, nothing written: 3 files to be copied\n"},
        RunCase{"VerboseMove", {"--verbose"}, Expect::Sorted, false, Stdout::Reports, kMovedSummary},
        RunCase{"VerboseCopyOptionsLast", {"--copy", "--verbose"}, Expect::Sorted, true, Stdout::Reports,
                "3 files copied, in "}),
    [](const auto& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// What the command says: summaries, the exact dry run, JSON lines

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, value = 0;
  for (char c : text) {
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// A name from a JSON line: its bytes where it has them.
std::string Name(const nlohmann::json& j, const std::string& key) {
  return j.contains(key + "_bytes") ? FromBase64(j[key + "_bytes"].get<std::string>()) : j[key].get<std::string>();
}

// (action, source, destination) of every file line.
using Planned = std::set<std::tuple<std::string, std::string, std::string>>;
Planned Files(const std::vector<nlohmann::json>& lines) {
  Planned files;
  for (const auto& j : lines)
    if (j["type"] == "file" && j["action"] != "skipped")
      files.emplace(j["action"], Name(j, "source"), Name(j, "destination"));
  return files;
}

// An output already holding, under the names this run wants, a different
// file and an identical one; an earlier run's copy under a numbered name.
struct ClashCase {
  const char* name;
  bool copy;
};

class DryRun : public testing::TestWithParam<ClashCase> {};

TEST_P(DryRun, ShowsWhatTheRealRunThenDoes) {
  TempDir in, out;
  MakeTree(in.path(), {{"IMG-20240517-WA0003.jpg", "new"},
                       {"clip.mp4", "clip"},
                       {"sub/clip.mp4", "another clip"},  // a repeat: the Copy tree
                       {"a.png", "earlier"},
                       {"b.jpg", "fresh"}});
  const std::string run = (out.path() / support::Today()).string() + "/";
  MakeTree(out.path(), {{support::Today() + "/Images/2024/05/IMG-20240517-WA0003.jpg", "different"},
                        {support::Today() + "/Video/others/clip.mp4", "clip"},
                        {support::Today() + "/Images/others/a.png", "other"},
                        {support::Today() + "/Images/others/a (2).png", "earlier"}});
  const std::string verb = GetParam().copy ? "copied" : "moved";
  std::vector<std::string> args;
  if (GetParam().copy) args.push_back("--copy");
  args.push_back(in.path().string());
  args.push_back(out.path().string());
  const auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };

  const Result people = RunSort(with({"--dry-run"}));
  ASSERT_EQ(people.status, 0) << people.err;
  const std::string src = in.path().string() + "/";
  std::istringstream lines(people.out);
  std::set<std::string> got;
  for (std::string line; std::getline(lines, line);) got.insert(line);
  EXPECT_EQ(got, (std::set<std::string>{
                     src + "IMG-20240517-WA0003.jpg -> " + run + "Images/2024/05/IMG-20240517-WA0003 (2).jpg",
                     src + "clip.mp4 -> " + run + "Video/others/clip.mp4 (already there)",
                     src + "sub/clip.mp4 -> " + run + "Copy/Video/others/Copy4clip.mp4",
                     src + "a.png -> " + run + "Images/others/a (2).png (already there)",
                     src + "b.jpg -> " + run + "Images/others/b.jpg"}))
      << people.out;
  EXPECT_EQ(people.err, "brindlecot-sort: dry run, nothing written: 3 files to be " + verb +
                            " (1 under a numbered name), 2 already there (identical)\n");

  const Tree before = Snapshot(out.path());
  const Result plan = RunSort(with({"--dry-run", "--json"}));
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out.path()), before);  // it wrote nothing
  const Result real = RunSort(with({"--json"}));
  ASSERT_EQ(real.status, 0) << real.err;
  const auto planned = Files(JsonLines(plan.out)), done = Files(JsonLines(real.out));
  EXPECT_EQ(planned, done);
  EXPECT_EQ(planned.size(), 5u);
  std::map<std::string, int> actions;
  for (const auto& [action, source, destination] : done) ++actions[action];
  EXPECT_EQ(actions, (std::map<std::string, int>{{verb, 2}, {"renamed", 1}, {"identical", 2}}));
  // Every destination the plan named now holds its source's content.
  const Tree after = Snapshot(out.path());
  for (const auto& [action, source, destination] : done) {
    const std::string rel = destination.substr(out.path().string().size() + 1);
    ASSERT_TRUE(after.count(rel)) << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, DryRun, testing::Values(ClashCase{"Move", false}, ClashCase{"Copy", true}),
                         [](const auto& p) { return p.param.name; });

// The same phone dumped twice into one library with --skip-duplicates: the
// second dump's repeats (under other names, in other folders) are found in
// the library, the dry run foresees the run, every photo stands once, and
// the undo of the second run puts its input back whole.
TEST(Cli, SkipDuplicatesASecondDumpIntoOneLibrary) {
  TempDir first, second, dir, out;
  MakeTree(first.path(), {{"DCIM/IMG_1.jpg", "photo one"}, {"DCIM/IMG_2.jpg", "photo two"}, {"DCIM/IMG_3.jpg", "3"}});
  ASSERT_EQ(RunSort({"--skip-duplicates", first.path().string(), out.path().string()}).status, 0);
  const Tree input = {{"Camera/IMG_1.jpg", "photo one"},
                      {"Sent/IMG-20240517-WA0001.jpg", "photo two"},
                      {"Camera/IMG_4.jpg", "photo fou"},   // the size of photo one, other bytes
                      {"Camera/IMG_5.jpg", "photo fou"}};  // a second copy within the run
  MakeTree(second.path(), input);
  const std::vector<std::string> args = {"--skip-duplicates", second.path().string(), out.path().string()};
  const auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };
  const Tree before = Snapshot(out.path());
  const Result people = RunSort(with({"--dry-run"}));
  ASSERT_EQ(people.status, 0) << people.err;
  EXPECT_EQ(std::count(people.out.begin(), people.out.end(), '\n'), 4) << people.out;
  EXPECT_NE(people.out.find("Camera/IMG_1.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_1.jpg (already there)"),
            std::string::npos)
      << people.out;
  EXPECT_NE(people.out.find("/IMG-20240517-WA0001.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_2.jpg (already in OUTPUT)"),
            std::string::npos)
      << people.out;
  // The second copy within the run points at a file not there yet: said so.
  EXPECT_NE(people.out.find("Camera/IMG_5.jpg -> " + (out.path() / support::Today()).string() +
                            "/Images/others/IMG_4.jpg (same as the file this run places there)"),
            std::string::npos)
      << people.out;
  EXPECT_EQ(people.err,
            "brindlecot-sort: dry run, nothing written: 1 file to be moved, 2 already in OUTPUT (1 under its own name, "
            "1 elsewhere), 1 the same as a file to be placed by this run\n");
  const Result plan = RunSort(with({"--dry-run", "--json"}));
  EXPECT_EQ(Snapshot(out.path()), before);
  const fs::path journal = dir.path() / "second.jsonl";
  const Result real = RunSort(with({"--json", "--journal", journal.string()}));
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(real.out)));
  EXPECT_NE(real.out.find("\"identical\":3,\"renamed\":0,\"already_in_output\":2,\"output_folders_unlisted\":0,"
                          "\"output_left_out\":\"none\",\"placed_by_this_run\":1,"),
            std::string::npos)
      << real.out;
  EXPECT_NE(real.out.find("/Camera/IMG_5.jpg\",\"destination\":\"" + (out.path() / support::Today()).string() +
                          "/Images/others/IMG_4.jpg\",\"already_in_output\":true,\"placed_by_this_run\":true"),
            std::string::npos)
      << real.out;
  std::map<std::string, int> copies;
  for (const auto& [rel, content] : Snapshot(out.path()))
    if (rel.back() != '/') ++copies[content];
  EXPECT_EQ(copies, (std::map<std::string, int>{{"3", 1}, {"photo fou", 1}, {"photo one", 1}, {"photo two", 1}}));
  for (const auto& [rel, content] : Snapshot(second.path())) EXPECT_EQ(rel.back(), '/') << rel;  // every source gone
  const Result undo = RunSort({"--undo", journal.string()});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(second.path()), input);
  EXPECT_EQ(Snapshot(out.path()), before);
}

// Under a layout two same-named copies of one photo meet in one folder: the
// second is the same as the file the first placed, in the plan as in the
// run, moved or copied, and not taken for a file OUTPUT held.
TEST(Cli, ASecondCopyUnderItsNameIsToldAsThisRunsOwn) {
  for (const bool copy : {false, true}) {
    TempDir in, out;
    MakeTree(in.path(), {{"a/IMG_1.jpg", "photo"}, {"b/IMG_1.jpg", "photo"}, {"c/IMG_1.jpg", "other"}});
    std::vector<std::string> args = {"--layout", "{year}", in.path().string(), out.path().string()};
    if (copy) args.insert(args.begin(), "--copy");
    const auto with = [&](std::vector<std::string> front) {
      front.insert(front.end(), args.begin(), args.end());
      return front;
    };
    const Result people = RunSort(with({"--dry-run"}));
    ASSERT_EQ(people.status, 0) << people.err;
    const std::string others = (out.path() / "others").string();
    EXPECT_NE(people.out.find("b/IMG_1.jpg -> " + others + "/IMG_1.jpg (same as the file this run places there)"),
              std::string::npos)
        << people.out;
    EXPECT_NE(people.err.find("1 the same as a file to be placed by this run\n"), std::string::npos) << people.err;
    const Result plan = RunSort(with({"--dry-run", "--json"}));
    const Result real = RunSort(with({"--json"}));
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(real.out)));
    for (const Result* r : {&plan, &real}) {
      const auto lines = JsonLines(r->out);
      for (const auto& j : lines) {
        if (j["type"] != "file") continue;
        const bool second = Name(j, "source") == (in.path() / "b/IMG_1.jpg").string();
        EXPECT_EQ(j.value("placed_by_this_run", false), second) << j.dump();
        EXPECT_FALSE(j.contains("already_in_output")) << j.dump();
      }
      EXPECT_EQ(lines.back()["identical"], 1);
      EXPECT_EQ(lines.back()["placed_by_this_run"], 1);
    }
  }
}

TEST(Cli, JsonLinesCarryEveryNameBackWhole) {
  TempDir in, out;
  const std::string newline = "two\nlines.jpg", invalid = "bad\xff\xfe.jpg", arrow = "a -> b.mp4";
  MakeTree(in.path(), {{newline, "a"}, {invalid, "bb"}, {arrow, "ccc"}, {"left\xff.txt", "x"}, {"IMG.JPG", "y"}});
  const Result r = RunSort({"--copy", "--json", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::string run = (out.path() / support::Today()).string() + "/";
  std::map<std::string, nlohmann::json> bySource;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) bySource[Name(lines[i], "source")] = lines[i];
  const std::string src = in.path().string() + "/";
  ASSERT_EQ(bySource.size(), 5u);
  EXPECT_EQ(Name(bySource[src + newline], "destination"), run + "Images/others/" + newline);
  EXPECT_EQ(Name(bySource[src + invalid], "destination"), run + "Images/others/" + invalid);
  EXPECT_EQ(bySource[src + invalid]["source"], src + "bad\ufffd\ufffd.jpg");  // readable, and its bytes beside
  EXPECT_FALSE(bySource[src + newline].contains("source_bytes"));
  EXPECT_EQ(Name(bySource[src + arrow], "destination"), run + "Video/others/" + arrow);
  EXPECT_EQ(bySource[src + arrow]["action"], "copied");
  EXPECT_EQ(bySource[src + arrow]["size"], 3);
  EXPECT_EQ(bySource[src + "left\xff.txt"]["action"], "skipped");
  EXPECT_EQ(bySource[src + "IMG.JPG"]["action"], "skipped");
  // Each placed file holds its source.
  for (const std::string& name : {newline, invalid, arrow}) {
    std::ifstream a(src + name), b(Name(bySource[src + name], "destination"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  }
  const auto& summary = lines.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["status"], "done");
  EXPECT_EQ(summary["total"], 3);
  EXPECT_EQ(summary["copied"], 3);
  EXPECT_EQ(summary["bytes"], 6);
  EXPECT_EQ(summary["not_collected"], (nlohmann::json{{".JPG", 1}, {".txt", 1}}));
  EXPECT_EQ(summary["not_collected_media"], 1);
  EXPECT_EQ(summary["not_collected_other"], 1);
}

TEST(Cli, SummaryCountsWhatWasLeftAndHowToCollectIt) {
  TempDir in, out;
  Tree sources{{"a.jpg", "a"}, {"notes", "n"}, {"x.txt", "t"}};
  for (int i = 0; i < 3; ++i) sources["cam/DSC_000" + std::to_string(i) + ".JPG"] = "c" + std::to_string(i);
  for (int i = 0; i < 2; ++i) sources["phone/IMG_" + std::to_string(i) + ".HEIC"] = "h" + std::to_string(i);
  sources["phone/p.jpeg"] = "j";
  MakeTree(in.path(), sources);
  const Result r = RunSort({"--copy", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.substr(second),
            "brindlecot-sort: 6 photos and videos not collected, left in the input: 3 .JPG, 2 .HEIC, 1 .jpeg\n"
            "brindlecot-sort: --ignore-case --ext heic,jpeg would collect 6 of them\n"
            "brindlecot-sort: 2 other files left in the input: 1 without extension, 1 .txt\n");

  // Taken up by the switches, each where its kind goes.
  const Result more = RunSort({"--copy", "--ignore-case", "--ext", ".HEIC,jpeg", in.path().string(), out.path().string()});
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.err.substr(more.err.find('\n') + 1),
            "brindlecot-sort: 2 other files left in the input: 1 without extension, 1 .txt\n");
  const Result quiet = RunSort({"--copy", "--quiet", in.path().string(), out.path().string()});
  EXPECT_EQ(quiet.err, "");
}

// The listing past eight kinds names how many more ("1 more kind"), and an
// extension that ends in a space shows it, quoted.
TEST(Cli, SummaryNamesEachKindSoThatItCanBeRead) {
  TempDir in, out;
  Tree sources{{"a.jpg", "a"}, {"b.JPG ", "s"}, {"c.JPG ", "s"}, {"d.JPG", "d"}};
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (const char* ext : {".a", ".b", ".c", ".d", ".e", ".f", ".g", ".h"}) sources[std::string("x") + ext] = "x";
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), sources);
  const Result r = RunSort({"--copy", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.substr(second),
            "brindlecot-sort: 1 photo or video not collected, left in the input: 1 .JPG\n"
            "brindlecot-sort: --ignore-case would collect 1 of them\n"
            "brindlecot-sort: 10 other files left in the input: 2 '.JPG ', 1 .a, 1 .b, 1 .c, 1 .d, 1 .e, 1 .f, 1 .g, "
            "1 more kind\n");
}

// The opt-in switches; the default rule is the window's.
struct CollectCase {
  const char* name;
  std::vector<std::string> options;
  Tree placed;  // below the run folder
};

class Collect : public testing::TestWithParam<CollectCase> {};

TEST_P(Collect, TakesWhatTheSwitchesSayAndPlacesItByKind) {
  TempDir in, out;
  MakeTree(in.path(), {{"a.jpg", "1"},
                       {"DSC-20240101-x.JPG", "2"},
                       {"clip.Mp4", "3"},
                       {"IMG_1.heic", "4"},
                       {"IMG_2.HEIC", "5"},
                       {"v.3gp", "6"},
                       {"p.jpeg", "7"},
                       {"w.webp", "8"}});
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"--copy", "--quiet", in.path().string(), out.path().string()});
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(out.path()), Dated(GetParam().placed));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Collect,
    testing::Values(CollectCase{"Default", {}, {{"Images/others/a.jpg", "1"}}},
                    CollectCase{"IgnoreCase",
                                {"--ignore-case"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/2024/01/DSC-20240101-x.JPG", "2"},
                                 {"Video/others/clip.Mp4", "3"}}},
                    CollectCase{"Ext",
                                {"--ext", "heic,3gp", "--ext=JPEG"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/others/IMG_1.heic", "4"},
                                 {"Video/others/v.3gp", "6"},
                                 {"Images/others/p.jpeg", "7"}}},
                    CollectCase{"Both",
                                {"--ext=heic", "--ignore-case"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/2024/01/DSC-20240101-x.JPG", "2"},
                                 {"Video/others/clip.Mp4", "3"},
                                 {"Images/others/IMG_1.heic", "4"},
                                 {"Images/others/IMG_2.HEIC", "5"}}}),
    [](const auto& p) { return p.param.name; });

// A missing or wrong INPUT is a usage error; an OUTPUT inside INPUT is
// allowed, with a warning.
TEST(Cli, InputThatIsNoFolderIsAUsageError) {
  TempDir base;
  MakeTree(base.path(), {{"file.jpg", "x"}});
  for (const std::string& input : {(base.path() / "missing").string(), (base.path() / "file.jpg").string()}) {
    const Result r = RunSort({input, (base.path() / "out").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brindlecot-sort: input folder not found: " + input + "\n");
    EXPECT_FALSE(fs::exists(base.path() / "out"));
  }
}

TEST(Cli, OutputInsideOrSameAsInputIsWarnedOf) {
  TempDir base;
  const fs::path in = base.path() / "in";
  struct Case {
    std::string output, warning;
  };
  for (const Case& c : {Case{(in / "sorted").string(), "OUTPUT lies inside INPUT"},
                        Case{in.string() + "/", "INPUT and OUTPUT are the same folder"},
                        Case{(in / "x" / ".." / "y").string(), "OUTPUT lies inside INPUT"}}) {
    SCOPED_TRACE(c.output);
    fs::remove_all(in);
    MakeTree(in, {{"a.jpg", "a"}});
    const Result r = RunSort({"--copy", in.string(), c.output});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("brindlecot-sort: warning: " + c.warning +
                              ": a later run will sort this run's output again\nbrindlecot-sort: 1 file copied, in ",
                          0),
              0u)
        << r.err;
  }
  const Result apart = RunSort({"--copy", in.string(), (base.path() / "in-other").string()});
  EXPECT_EQ(apart.err.find("warning"), std::string::npos) << apart.err;
}

// Tidying a folder in place: a file already where the run puts it is left
// alone, and the run's own undo puts back exactly what moved.
TEST(Cli, ARunIntoItsOwnInputLeavesWhatStandsInPlaceAndIsUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", journal = dir.path() / "run.jsonl";
  const std::string day = support::Today();
  const Tree before = {{"Phone/IMG-20240517-WA0001.jpg", "new"},
                       {"Phone/clip.mp4", "clip"},
                       {day + "/Images/2024/05/IMG-20240518-WA0002.jpg", "in place"},
                       {day + "/Video/others/old.mp4", "in place too"}};
  MakeTree(in, before);
  Result r = RunSort({"--journal", journal.string(), in.string(), in.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: INPUT and OUTPUT are the same folder"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 files moved, 2 already there (identical)"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), (Tree{{"Phone/", ""},
                                {day + "/Images/2024/05/IMG-20240517-WA0001.jpg", "new"},
                                {day + "/Video/others/clip.mp4", "clip"},
                                {day + "/Images/2024/05/IMG-20240518-WA0002.jpg", "in place"},
                                {day + "/Video/others/old.mp4", "in place too"}}));
  const Result plan = RunSort({"--undo", journal.string(), "--dry-run"});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.err.find("2 files to be put back, 2 with nothing to do"), std::string::npos) << plan.err;
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("undo: 2 files put back, 2 with nothing to do"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), before);
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), before);
}

// Under a library's options OUTPUT inside INPUT is the library: the walk
// leaves it out, found by what it is whatever its spelling, so that none of
// its files is sorted again or removed as a duplicate of another.
TEST(Cli, ALibraryInsideItsInputIsLeftOutOfTheWalk) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", lib = in / "Library", link = dir.path() / "lib-link";
  const Tree library = {{"2019/05/IMG_20190501_101010.jpg", "beach"},
                        {"old/beach copy.jpg", "beach"},
                        {"unsorted/IMG_20200101_000000.jpg", "not where the layout puts it"}};
  const Tree news = {{"Phone/IMG_20240517_101010.jpg", "new"}, {"Phone/IMG_20190501_101010.jpg", "beach"}};
  Tree all = news;
  for (const auto& [rel, content] : library) all["Library/" + rel] = content;
  fs::create_directory_symlink(lib, link);
  const std::string leftOut = "OUTPUT lies inside INPUT: its files were left out, not sorted into it again: ";
  for (const std::string& output : {lib.string(), (in / "Phone" / ".." / "Library").string(), link.string()}) {
    SCOPED_TRACE(output);
    fs::remove_all(in);
    MakeTree(in, all);
    const Result plan = RunSort({"--library", "--dry-run", in.string(), output});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, (in / "Phone/IMG_20240517_101010.jpg").string() + " -> " + output +
                            "/2024/05/IMG_20240517_101010.jpg\n" + (in / "Phone/IMG_20190501_101010.jpg").string() +
                            " -> " + output + "/2019/05/IMG_20190501_101010.jpg (already there)\n");
    EXPECT_NE(plan.err.find(leftOut + lib.string() + "\n"), std::string::npos) << plan.err;
    const Result r = RunSort({"--library", "--json", in.string(), output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 file moved, 1 already there (identical), in "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(leftOut + lib.string() + "\n"), std::string::npos) << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["output_left_out"], "inside");
    EXPECT_EQ(lines.back()["total"], 2);
    Tree grown = library;
    grown["2024/05/IMG_20240517_101010.jpg"] = "new";
    EXPECT_EQ(Snapshot(lib), grown);
    EXPECT_EQ(Snapshot(in / "Phone"), Tree{});
  }

  // Journaled, and undone: the library as it stood, the phone's files back.
  fs::remove_all(in);
  MakeTree(in, all);
  const fs::path journal = dir.path() / "run.jsonl";
  Result r = RunSort({"--library", "--journal", journal.string(), in.string(), lib.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), all);

  // Met twice, at its place and through a bind mount of it: left out both times.
  fs::create_directory(in / "Mirror");
  if (::mount(lib.c_str(), (in / "Mirror").c_str(), nullptr, MS_BIND, nullptr) == 0) {
    struct Unmount {
      fs::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{in / "Mirror"};
    const Result plan = RunSort({"--library", "--dry-run", in.string(), lib.string()});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out.find("Mirror"), std::string::npos) << plan.out;
    EXPECT_NE(plan.err.find(leftOut), std::string::npos) << plan.err;
    EXPECT_NE(plan.err.find((in / "Mirror").string()), std::string::npos) << plan.err;
    EXPECT_NE(plan.err.find(lib.string()), std::string::npos) << plan.err;
  } else {
    std::cout << "skipped the bind mount: " << std::strerror(errno) << "\n";
  }
  fs::remove(in / "Mirror");

  // Without a library's options the run sorts what lies below OUTPUT too, as
  // the window does, and warns of it.
  r = RunSort({"--copy", "--json", in.string(), lib.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: OUTPUT lies inside INPUT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(leftOut), std::string::npos) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["total"], 5);
  EXPECT_FALSE(lines.back().contains("output_left_out"));
}

// OUTPUT that is INPUT under a library's options: its files are the library
// already, and nothing is collected.
TEST(Cli, ALibrarySortedIntoItselfCollectsNothingAndSaysSo) {
  TempDir dir;
  const fs::path in = dir.path() / "Pictures", journal = dir.path() / "run.jsonl";
  const Tree library = {{"2019/05/IMG_20190501_101010.jpg", "beach"},
                        {"old/beach copy.jpg", "beach"},
                        {"Phone/IMG-20240517-WA0001.jpg", "not where any layout puts it"}};
  MakeTree(in, library);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--layout", "{year}/{month}"}, {"--skip-duplicates"}, {"--library"}}) {
    SCOPED_TRACE(options.front());
    const auto args = [&](std::vector<std::string> front) {
      front.insert(front.end(), options.begin(), options.end());
      front.insert(front.end(), {in.string(), in.string() + "/"});
      return front;
    };
    const Result plan = RunSort(args({"--dry-run"}));
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, "");
    EXPECT_EQ(plan.err, "brindlecot-sort: dry run, nothing written: 0 files to be moved\n"
                        "brindlecot-sort: OUTPUT is INPUT: its files are the library already; nothing was collected\n");
    fs::remove(journal);
    Result r = RunSort(args({"--json", "--journal", journal.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("OUTPUT is INPUT: its files are the library already; nothing was collected\n"),
              std::string::npos)
        << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["output_left_out"], "input");
    EXPECT_EQ(lines[0]["total"], 0);
    EXPECT_EQ(Snapshot(in), library);
    r = RunSort({"--undo", journal.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(in), library);
  }
}

TEST(Cli, OptionsEndAtDoubleDash) {
  TempDir base;
  const fs::path in = base.path() / "-in";
  MakeTree(in, {{"a.jpg", "a"}});
  const Result r = RunSort({"--copy", "--", in.string(), (base.path() / "-out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(base.path() / "-out"), Dated({{"Images/others/a.jpg", "a"}}));
}

TEST(Cli, ShowsOneProgressLineOnATerminal) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  const Result r = RunOnTerminal({"--copy", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string& shown = r.err;
  // The last state drawn: percentage, files done of total, bytes, the file,
  // the elapsed time; then the line is cleared and the summary follows.
  const std::string last = "\r100% 3/3 9 B " + (in.path() / "WhatsApp/Media/clip.mp4").string() + " 0:0";
  EXPECT_NE(shown.find(last), std::string::npos) << shown;
  const auto cleared = shown.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(cleared + 4).rfind("brindlecot-sort: 3 files copied, in ", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(0, cleared).find('\n'), std::string::npos) << shown;
}

// Columns of UTF-8 text made of ASCII and CJK (two columns each); -1 when
// it is not valid UTF-8, as a sequence cut in its middle is not.
int Columns(const std::string& s) {
  int width = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++width, ++i;
      continue;
    }
    if ((c & 0xf0) != 0xe0 || i + 2 >= s.size() || (static_cast<unsigned char>(s[i + 1]) & 0xc0) != 0x80 ||
        (static_cast<unsigned char>(s[i + 2]) & 0xc0) != 0x80)
      return -1;
    width += 2, i += 3;
  }
  return width;
}

// A long path of Japanese folder names on a narrow terminal: every drawn
// line fits its width and cuts the path at a character.
TEST(Cli, ProgressLineFitsTheTerminalByColumns) {
  TempDir in, out;
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "\xe5\x86\x99\xe7\x9c\x9f\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/";  // 写真フォルダ
  Tree sources;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 300; ++i) sources[deep + "\xe7\x94\xbb\xe5\x83\x8f" + std::to_string(i) + ".jpg"] = "x";  // 画像
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), sources);
  for (const int cols : {40, 51, 80}) {
    SCOPED_TRACE(cols);
    const Result r =
        RunOnTerminal({"--copy", "--quiet", in.path().string(), (out.path() / std::to_string(cols)).string()},
                      static_cast<unsigned short>(cols));
    const int status = r.status;
    const std::string& shown = r.err;
    EXPECT_EQ(status, 0);
    std::size_t drawn = 0;
    for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
      const auto end = shown.find("\x1b[K", at);
      ASSERT_NE(end, std::string::npos) << shown;
      const std::string line = shown.substr(at + 1, end - at - 1);
      if (line.empty()) continue;  // the clearing at the end
      ++drawn;
      const int width = Columns(line);
      EXPECT_GE(width, 0) << "cut inside a character: " << line;
      EXPECT_LT(width, cols) << line;
      if (line.find("300/300") != std::string::npos) {
        EXPECT_NE(line.find("..."), std::string::npos) << line;
        EXPECT_NE(line.find(".jpg 0:0"), std::string::npos) << line;
        EXPECT_GE(width, cols - 2) << "room left unused: " << line;  // a wide character may not fit the last
      }
    }
    EXPECT_GE(drawn, 1u) << shown;
    EXPECT_NE(shown.find("300/300"), std::string::npos) << shown;
  }
}

// A large file counts its bytes while it is copied: the line shows them
// before the file is done (here while a move across devices flushes it).
TEST(Cli, ProgressLineCountsBytesBeforeTheFileIsDone) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  TempDir in(shm), out;
  // Large enough that its copy outlasts a redraw (ten a second) on a fast disk.
  constexpr std::size_t kSize = std::size_t{384} << 20;
  {
    std::ofstream f(in.path() / "clip.mp4", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < kSize >> 20; ++i) {
      for (std::size_t k = 0; k < chunk.size(); k += 4096) chunk[k] = static_cast<char>(i + k);  // no holes
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const Result r = RunOnTerminal({"--quiet", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  const std::string& shown = r.err;
  EXPECT_EQ(fs::file_size(out.path() / support::Today() / "Video/others/clip.mp4"), kSize);
  // A line drawn before the file's report, with bytes already counted.
  bool counted = false;
  for (std::size_t at = 0; (at = shown.find(" 0/1 ", at)) != std::string::npos; ++at) {
    const auto end = shown.find("\x1b[K", at);
    const std::string line = shown.substr(at, end - at);
    if (line.find(" of 402.7 MB") != std::string::npos && line.rfind(" 0/1 0 B", 0) != 0) counted = true;
  }
  EXPECT_TRUE(counted) << shown;
}

// ---------------------------------------------------------------------------
// Names at the file system's limit of 255 bytes

// A family tree where a 251- and a 255-byte name repeat, and the 255-byte
// one meets another photo in the output: each takes its Copy or numbered
// name cut to 255 bytes, on a character, as the dry run forecast. A re-run
// finds every file there, also once the Copy indices have moved; the undo of
// a journaled move puts every file back.
TEST(Cli, LongNamesAreCutToFitFoundAgainAndUndone) {
  // Each stem ends in characters of 2 or 3 bytes, where a cut to the byte
  // would split one.
  const auto stem = [](const std::string& head, const std::string& ch, std::size_t bytes) {
    std::string tail;
    for (int i = 0; i < 4; ++i) tail += ch;
    return head + std::string(bytes - head.size() - tail.size(), '-') + tail;
  };
  const std::string stem251 = stem("Grandma's 90th birthday ", "\xC3\xA9", 247);
  const std::string stem255 = stem("Grandpa's garden party ", "\xE6\x97\xA5", 251);
  const std::string n251 = stem251 + ".jpg", n255 = stem255 + ".jpg";
  ASSERT_EQ(n251.size(), 251u);
  ASSERT_EQ(n255.size(), 255u);
  // One media file per folder level: the order, and so the indices, fixed.
  const std::string grandma = "Family/Grandma/", grandpa = grandma + "Grandpa/", party = grandpa + "Party/";
  const Tree input = {{"early.mp4", "early"},
                      {"Family/" + n255, "family"},
                      {grandma + n251, "grandma"},
                      {grandpa + n251, "grandpa"},
                      {party + n255, "party"}};
  const Tree already = Dated({{"Images/others/" + n255, "another photo"}});
  const Tree sorted = Dated({{"Video/others/early.mp4", "early"},
                             {"Images/others/" + n255, "another photo"},
                             {"Images/others/" + stem255.substr(0, 245) + " (2).jpg", "family"},
                             {"Images/others/" + n251, "grandma"},
                             {"Copy/Images/others/Copy3" + stem251.substr(0, 245) + ".jpg", "grandpa"},
                             {"Copy/Images/others/Copy4" + stem255.substr(0, 245) + ".jpg", "party"}});
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, input);
  MakeTree(out, already);
  const auto actions = [](const Planned& files) {
    std::map<std::string, int> n;
    for (const auto& [action, source, destination] : files) ++n[action];
    return n;
  };
  // A dry run, then the copy it forecast.
  const auto copyRun = [&] {
    const Result plan = RunSort({"--copy", "--dry-run", "--json", in.string(), out.string()});
    EXPECT_EQ(plan.status, 0) << plan.err;
    const Result real = RunSort({"--copy", "--json", in.string(), out.string()});
    EXPECT_EQ(real.status, 0) << real.err;
    const Planned done = Files(JsonLines(real.out));
    EXPECT_EQ(Files(JsonLines(plan.out)), done);
    return done;
  };

  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"copied", 4}, {"renamed", 1}}));
  EXPECT_EQ(Snapshot(out), sorted);
  // Again: all there, nothing stored twice.
  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"identical", 5}}));
  // Without the first file, the repeats' indices are 2 and 3: their files
  // under Copy3 and Copy4 are still theirs.
  fs::remove(in / "early.mp4");
  EXPECT_EQ(actions(copyRun()), (std::map<std::string, int>{{"identical", 4}}));
  EXPECT_EQ(Snapshot(out), sorted);

  // A journaled move of the whole tree again, and its undo.
  MakeTree(in, input);
  const fs::path moved = dir.path() / "moved", journal = dir.path() / "run.jsonl";
  MakeTree(moved, already);
  Result r = RunSort({"--journal", journal.string(), in.string(), moved.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(moved), sorted);
  EXPECT_EQ(Snapshot(in), (Tree{{party, ""}}));
  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);
  EXPECT_EQ(Snapshot(moved), already);
}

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

// Names that hold newlines, escape sequences, " -> " or bytes that are not
// UTF-8: one line per file in the verbose and dry-run output, nothing raw on
// a terminal.
TEST(Cli, HostileNamesStayOnOneEscapedLine) {
  TempDir in, out;
  MakeTree(in.path(), {{"two\nlines.jpg", "a"}, {"title\x1b]0;owned\x07.jpg", "b"}, {"a -> b.jpg", "c"},
                       {"bad\xff.jpg", "d"}, {"back\\slash.jpg", "e"}});
  const std::string root = in.path().string() + "/";
  const std::set<std::string> escaped{"two\\nlines.jpg", "title\\x1b]0;owned\\x07.jpg", "bad\\xff.jpg",
                                      "back\\\\slash.jpg"};

  const Result dry = RunSort({"--dry-run", in.path().string(), out.path().string()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  std::set<std::string> names;
  std::istringstream dryLines(dry.out);
  for (std::string line; std::getline(dryLines, line);) {
    const auto arrow = line.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << line;
    EXPECT_EQ(line.find(" -> ", arrow + 1), std::string::npos) << "ambiguous: " << line;
    ASSERT_EQ(line.rfind(root, 0), 0u) << line;
    names.insert(line.substr(root.size(), arrow - root.size()));
  }
  std::set<std::string> expected = escaped;
  expected.insert("a -\\x3e b.jpg");
  EXPECT_EQ(names, expected);

  const Result verbose = RunSort({"--copy", "--verbose", in.path().string(), out.path().string()});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  names.clear();
  std::istringstream verboseLines(verbose.out);
  for (std::string line; std::getline(verboseLines, line);) {
    const auto at = line.find("coping '" + root);
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(line.back(), '\'') << line;
    const std::size_t from = at + 8 + root.size();
    names.insert(line.substr(from, line.size() - 1 - from));
  }
  expected = escaped;
  expected.insert("a -> b.jpg");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(verbose.out.find('\x1b'), std::string::npos);

  // On a terminal.
  TempDir out2;
  const Result onTerminal = RunOnTerminal({"--copy", "--quiet", in.path().string(), out2.path().string()});
  EXPECT_EQ(onTerminal.status, 0);
  const std::string& shown = onTerminal.err;
  // Only the line's own controls: carriage returns and erase-to-end.
  std::string stripped = shown;
  for (std::size_t at; (at = stripped.find("\x1b[K")) != std::string::npos;) stripped.erase(at, 3);
  EXPECT_EQ(stripped.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(stripped.find('\x07'), std::string::npos) << shown;
  EXPECT_EQ(stripped.find('\n'), std::string::npos) << shown;
}

// --date-from given more than once: the lists join in order, as --ext's
// do, and a source named twice, in one list or across them, is refused.
TEST(Cli, RepeatedDateSourcesJoinInOrder) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"a/IMG_20240517_123456.jpg", "phone"}, {"a/DSC_0001.jpg", "camera"}});
  // Mid-month in UTC: February 2020 in every time zone.
  const std::chrono::sys_seconds feb2020{std::chrono::sys_days{std::chrono::year{2020} / 2 / 15} +
                                         std::chrono::hours{12}};
  for (const char* name : {"a/IMG_20240517_123456.jpg", "a/DSC_0001.jpg"})
    fs::last_write_time(in / name, std::chrono::file_clock::from_sys(feb2020));
  // --json tells the whole date: the day is the local one.
  const std::string modified = [&] {
    const std::time_t when = std::chrono::system_clock::to_time_t(feb2020);
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::snprintf(text, sizeof text, "2020-02-%02d", local.tm_mday);
    return std::string(text);
  }();
  const struct {
    std::vector<std::string> from;
    int status;
    const char* phone;  // the date of each file, "" for others/
    const char* camera;
    const char* said;  // the summary's dates line, or the refusal's text
  } cases[] = {
      {{"--date-from", "name-any", "--date-from", "modified"}, 0, "2024-05-17", modified.c_str(),
       "dates: 1 name-any, 1 modified, 0 in others/"},
      {{"--date-from", "modified", "--date-from", "name-any"}, 0, modified.c_str(), modified.c_str(),
       "dates: 2 modified, 0 in others/"},
      {{"--date-from=name-any", "--date-from", "taken", "--date-from=modified"}, 0, "2024-05-17", modified.c_str(),
       "dates: 1 name-any, 1 modified, 0 in others/"},
      {{"--date-from", "taken,name", "--date-from", "name-any"}, 0, "2024-05-17", "",
       "dates: 1 name-any, 1 in others/"},
      {{"--date-from", "name-any", "--date-from", "name-any"}, 2, "", "", "repeated or empty date source 'name-any'"},
      {{"--date-from", "taken,modified", "--date-from", "name,modified"}, 2, "", "",
       "repeated or empty date source 'modified'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.from) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"--dry-run", "--json"};
    args.insert(args.end(), c.from.begin(), c.from.end());
    args.insert(args.end(), {in.string(), out.string()});
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      continue;
    }
    EXPECT_NE(r.err.find("\nbrindlecot-sort: " + std::string(c.said) + "\n"), std::string::npos) << r.err;
    std::map<std::string, std::string> dates;
    for (const auto& j : JsonLines(r.out))
      if (j["type"] == "file")
        dates[fs::path(j["source"].get<std::string>()).filename().string()] =
            j["date"].is_null() ? "" : j["date"].get<std::string>();
    EXPECT_EQ(dates, (std::map<std::string, std::string>{{"IMG_20240517_123456.jpg", c.phone},
                                                         {"DSC_0001.jpg", c.camera}}));
  }
}

// --layout or --name refused: the message points into the template, and
// nothing is made.
TEST(Cli, ARefusedTemplateIsPointedAt) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_20240517_101010.jpg", "a"}});
  const struct {
    const char* option;
    const char* templ;
    const char* said;
  } cases[] = {
      {"--layout", "{year}/{mnth}",
       "unknown token '{mnth}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day})\n"
       "  {year}/{mnth}\n"
       "         ^\n"},
      {"--layout", "Fotos/\xC3\xA9t\xC3\xA9 {year}:{month}",
       "':', which Windows refuses in a folder name\n"
       "  Fotos/\xC3\xA9t\xC3\xA9 {year}:{month}\n"
       "                  ^\n"},
      {"--layout", "a\tb/{year}",
       "a control character, which Windows refuses in a folder name\n"
       "  a\\tb/{year}\n"
       "   ^\n"},
      {"--layout", "{year}/{hour}{minute}",
       "'{hour}' names a file, not a folder: use it in --name\n"
       "  {year}/{hour}{minute}\n"
       "         ^\n"},
      {"--name", "{year}/{name}",
       "'/', which a name cannot hold: the folders are --layout's\n"
       "  {year}/{name}\n"
       "        ^\n"},
      {"--name", "\xC3\xA9t\xC3\xA9 {nmae}",
       "unknown token '{nmae}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day}, {hour}, {minute}, "
       "{second}, {subsec}, {name}, {make}, {model})\n"
       "  \xC3\xA9t\xC3\xA9 {nmae}\n"
       "      ^\n"},
      {"--name", "{name}.",
       "a name ending in a dot or a space, which Windows drops\n"
       "  {name}.\n"
       "        ^\n"},
      {"--name", "",
       "empty template\n"
       "  \n"
       "  ^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    const Result r = RunSort({c.option, c.templ, in.string(), out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brindlecot-sort: " + std::string(c.option) + ": " + c.said + kUsage);
    EXPECT_FALSE(fs::exists(out));
  }
}

// One library from two dumps of a phone a month apart, under --layout: the
// dry run shows what the run then does, every photo stands once in OUTPUT,
// the repeats count as identical, --json tells the whole date, and the undo
// of the second dump restores its input whole.
TEST(Cli, LayoutBuildsOneLibraryFromDumpsAMonthApart) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  const Tree first = {{"DCIM/IMG_20240517_101010.jpg", "a"},
                      {"DCIM/IMG_20240518_090000.jpg", "b"},
                      {"WhatsApp/Media/IMG-20240520-WA0001.jpg", "w"},
                      {"DCIM/DSC_0001.jpg", "undated"}};
  const std::vector<std::string> options = {"--date-from", "name-any,name", "--layout", "{year}/{month}/{whatsapp}"};
  const auto args = [&](std::vector<std::string> front) {
    front.insert(front.end(), options.begin(), options.end());
    front.insert(front.end(), {in.string(), out.string()});
    return front;
  };
  MakeTree(in, first);
  Result r = RunSort(args({"--journal", (dir.path() / "first.jsonl").string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree library = {{"2024/05/IMG_20240517_101010.jpg", "a"},
                        {"2024/05/IMG_20240518_090000.jpg", "b"},
                        {"2024/05/WhatsApp/IMG-20240520-WA0001.jpg", "w"},
                        {"others/DSC_0001.jpg", "undated"}};
  EXPECT_EQ(Snapshot(out), library);

  // A month later: the same photos, a new one, and an edit under an old name.
  Tree second = first;
  second["DCIM/IMG_20240612_080000.jpg"] = "c";
  second["Edits/IMG_20240517_101010.jpg"] = "a, edited";
  MakeTree(in, second);
  const Result plan = RunSort(args({"--dry-run", "--json"}));
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), library);
  const fs::path journal = dir.path() / "second.jsonl";
  r = RunSort(args({"--json", "--journal", journal.string()}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(lines));
  std::map<std::string, int> actions;
  for (const auto& [action, source, destination] : Files(lines)) ++actions[action];
  EXPECT_EQ(actions, (std::map<std::string, int>{{"identical", 4}, {"moved", 1}, {"renamed", 1}}));
  std::map<std::string, std::string> dates;
  for (const auto& j : lines)
    if (j["type"] == "file")
      dates[fs::path(Name(j, "source")).filename().string()] = j["date"].is_null() ? "" : j["date"];
  EXPECT_EQ(dates, (std::map<std::string, std::string>{{"IMG_20240517_101010.jpg", "2024-05-17"},
                                                       {"IMG_20240518_090000.jpg", "2024-05-18"},
                                                       {"IMG-20240520-WA0001.jpg", "2024-05-20"},
                                                       {"DSC_0001.jpg", ""},
                                                       {"IMG_20240612_080000.jpg", "2024-06-12"}}));
  EXPECT_NE(r.err.find("2 files moved (1 under a numbered name), 4 already there (identical)"), std::string::npos)
      << r.err;
  Tree grown = library;
  grown["2024/06/IMG_20240612_080000.jpg"] = "c";
  grown["2024/05/IMG_20240517_101010 (2).jpg"] = "a, edited";
  EXPECT_EQ(Snapshot(out), grown);
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/", ""}, {"Edits/", ""}, {"WhatsApp/Media/", ""}}));

  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), second);
  EXPECT_EQ(Snapshot(out), library);
}

}  // namespace

// ---------------------------------------------------------------------------
// Journal and undo

TEST(Cli, UndoPutsBackWhatAJournaledRunMovedAndNamesWhatItLeaves) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "run.jsonl";
  const std::string odd = "a/odd\xff-20200101-x.jpg";
  const Tree input = {{odd, "odd"}, {"a/IMG-20200101-WA0001.jpg", "one"}, {"b/clip.mp4", "clip"}};
  MakeTree(in, input);
  Result r = RunSort({"--journal", journal.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The journal is never written over, and the refusal says what to give.
  r = RunSort({"--journal", journal.string(), in.string(), out.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("brindlecot-sort: write journal '" + journal.string() + "': File exists: a journal is never "
                        "written over; give each run a new one, e.g. --journal " + (dir.path() / "run-").string(), 0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 7), ".jsonl\n") << r.err;

  // A different file at one source path since: that one stays sorted.
  MakeTree(in, {{"b/clip.mp4", "another clip"}});
  r = RunSort({"--undo", journal.string(), "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("restore " + (out / support::Today() / "Images/2020/01/odd\\xff-20200101-x.jpg").string() +
                       " -> " + (in / "a/odd\\xff-20200101-x.jpg").string() + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("leave " + (out / support::Today() / "Video/others/clip.mp4").string() +
                       ": a different file holds its source path\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("dry run, nothing written: 2 files to be put back, 1 left"), std::string::npos) << r.err;

  r = RunSort({"--undo", journal.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const auto& summary = lines.back();
  EXPECT_EQ(summary["mode"], "undo");
  EXPECT_EQ(summary["restored"], 2);
  EXPECT_EQ(summary["left"], 1);
  EXPECT_NE(r.err.find("brindlecot-sort: left " + (out / support::Today() / "Video/others/clip.mp4").string()),
            std::string::npos)
      << r.err;
  for (const auto& l : lines)
    if (l.value("action", "") == "left") {
      EXPECT_EQ(l["reason"], "source_taken");
    }
  EXPECT_EQ(support::Snapshot(in), (Tree{{odd, "odd"}, {"a/IMG-20200101-WA0001.jpg", "one"}, {"b/clip.mp4", "another clip"}}));
  EXPECT_EQ(support::Snapshot(out / support::Today()), (Tree{{"Video/others/clip.mp4", "clip"}}));

  // Taken out of the way, the next undo puts the clip back too.
  fs::remove(in / "b/clip.mp4");
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(support::Snapshot(in), input);
  EXPECT_FALSE(fs::exists(out));
}

TEST(Cli, UndoOfSomethingElseThanAJournalChangesNothing) {
  TempDir dir;
  MakeTree(dir.path(), {{"photo.jpg", "\xff\xd8\xff\xe0 JFIF"}});
  const Result r = RunSort({"--undo", (dir.path() / "photo.jpg").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a brindlecot-sort journal"), std::string::npos) << r.err;
  EXPECT_EQ(support::Snapshot(dir.path()), (Tree{{"photo.jpg", "\xff\xd8\xff\xe0 JFIF"}}));
  // What cannot be read is said to be so.
  const Result folder = RunSort({"--undo", dir.path().string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("read journal"), std::string::npos) << folder.err;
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

// Runs and undos into one OUTPUT take turns: while one holds it, another
// refuses before touching anything.
TEST(Cli, RunsAndUndosOnOneOutputTakeTurns) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "j.jsonl";
  Tree input;
  for (int i = 0; i < 200; ++i) input["p/p" + std::to_string(i) + ".jpg"] = "photo " + std::to_string(i);
  MakeTree(in, input);
  ASSERT_EQ(RunSort({"--journal", journal.string(), in.string(), out.string()}).status, 0);
  {
    OutputLock held(out.native());
    Result r = RunSort({"--undo", journal.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another run or undo is writing into this folder"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(in), (Tree{{"p/", ""}}));
    MakeTree(in, input);
    r = RunSort({in.string(), out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another run or undo is writing into this folder"), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(in), input);
  }
  // The same photos back in the input (a phone synced again), then the
  // undo of the first run and a second run into the same OUTPUT at once:
  // whichever goes first, no photo is lost.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Child undo({"--undo", journal.string()});
    Child run({in.string(), out.string()});
    undo.Wait();
    run.Wait();
    std::map<std::string, int> found;
    for (const auto& [rel, content] : Snapshot(in)) ++found[content];
    if (fs::exists(out))
      for (const auto& [rel, content] : Snapshot(out)) ++found[content];
    for (const auto& [rel, content] : input) EXPECT_GE(found[content], 1) << rel;
    fs::remove_all(in);
    fs::remove_all(out);
    fs::remove(journal);
    MakeTree(in, input);
    ASSERT_EQ(RunSort({"--journal", journal.string(), in.string(), out.string()}).status, 0);
    MakeTree(in, input);
  }
}

// The journal holds INPUT and OUTPUT as real paths, whatever the command
// line said; a journal below INPUT under a media name is refused, as the
// run would sort it; an undo follows a link to its journal.
TEST(Cli, JournalPathsAreRealAndItsOwnPlaceIsChecked) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  const Tree input = {{"a/IMG-20200101-WA0001.jpg", "one"}, {"b/clip.mp4", "clip"}};
  MakeTree(in, input);

  Result r = RunSort({"--journal", (in / "journal.jpg").string(), in.string(), out.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("would be sorted with the photos"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), input);
  EXPECT_FALSE(fs::exists(out));

  const fs::path journal = dir.path() / "run.jsonl";
  r = RunSort({"--journal", journal.string(), (in / ".." / "in").string(), (out / "." / "").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream f(journal);
  std::string head;
  std::getline(f, head);
  const auto header = nlohmann::json::parse(head);
  EXPECT_EQ(header["input"], fs::canonical(in).string());
  EXPECT_EQ(header["output"], fs::canonical(out).string());

  fs::create_symlink(journal, dir.path() / "link.jsonl");
  r = RunSort({"--undo", (dir.path() / "link.jsonl").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);
}

// The dry run's progress line counts the files it plans; where standard
// output shares the terminal, each line starts on a cleared line, never
// glued to the progress text.
TEST(Cli, DryRunProgressCountsThePlannedFilesAndItsLinesStandApart) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  Result r = RunOnTerminal({"--dry-run", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("100% 3/3"), std::string::npos) << r.err;

  Tree many;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 6000; ++i) many["d" + std::to_string(i % 50) + "/p" + std::to_string(i) + ".jpg"] = "";
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), many);
  for (const char* mode : {"--dry-run", "--json"}) {
    SCOPED_TRACE(mode);
    r = RunOnTerminal({"--copy", mode, in.path().string(), out.path().string()}, 0, true);
    EXPECT_EQ(r.status, 0);
    std::istringstream shown(r.err);
    std::size_t lines = 0;
    for (std::string line; std::getline(shown, line);) {
      // A dry-run line's source is the last path before its arrow; the
      // progress line names a path too, but has no arrow.
      const auto arrow = line.find(" -> ");
      const auto at = std::string(mode) == "--json" ? line.find("{\"type\"")
                      : arrow == std::string::npos  ? std::string::npos
                                                    : line.rfind(in.path().string(), arrow);
      if (at == std::string::npos) continue;
      ++lines;
      const std::string before = line.substr(0, at);
      const std::string sinceReturn = before.substr(before.rfind('\r') == std::string::npos ? 0 : before.rfind('\r') + 1);
      EXPECT_TRUE(sinceReturn.empty() || sinceReturn == "\x1b[K") << before;
    }
    EXPECT_GE(lines, many.size());
  }
}

// An output on a file system that keeps coarser times than the input's: a
// USB stick's FAT (two seconds), ext4 made with small inodes (one second).
// The undo knows its files for the ones its run placed there.
TEST(Cli, UndoFromAFileSystemWithCoarseTimes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
  struct Kind {
    const char* name;
    std::string mkfs;
  };
  int mounted = 0;
  for (const Kind& k : {Kind{"ext4, 128-byte inodes", "/usr/sbin/mkfs.ext4 -q -F -I 128"},
                        Kind{"vfat", "/usr/sbin/mkfs.vfat"}}) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const fs::path image = dir.path() / "fs.img", out = dir.path() / "out", in = dir.path() / "in";
    const fs::path journal = dir.path() / "j.jsonl";
    fs::create_directories(out);
    const std::string make = "truncate -s 32M '" + image.string() + "' && " + k.mkfs + " '" + image.string() +
                             "' >/dev/null 2>&1 && mount -o loop '" + image.string() + "' '" + out.string() + "'";
    if (std::system(make.c_str()) != 0) {
      std::printf("note: cannot make and mount %s here; not checked\n", k.name);
      continue;
    }
    ++mounted;
    struct Unmount {
      fs::path p;
      ~Unmount() { std::system(("umount '" + p.string() + "'").c_str()); }
    } unmount{out};
    Tree input;
    for (int i = 0; i < 20; ++i) input["d/IMG-2024010" + std::to_string(i % 9 + 1) + "-WA" + std::to_string(i) + ".jpg"] = "photo " + std::to_string(i);
    input["d/clip.mp4"] = "clip";
    MakeTree(in, input);
    for (const bool copy : {false, true}) {
      SCOPED_TRACE(copy ? "copy" : "move");
      fs::remove(journal);
      std::vector<std::string> args{"--journal", journal.string(), in.string(), out.string()};
      if (copy) args.insert(args.begin(), "--copy");
      Result r = RunSort(args);
      ASSERT_EQ(r.status, 0) << r.err;
      r = RunSort({"--undo", journal.string()});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("left"), std::string::npos) << r.err;
      EXPECT_EQ(Snapshot(in), input);
      Tree left = Snapshot(out);
      left.erase("lost+found/");
      EXPECT_EQ(left, Tree{});
    }
  }
  if (mounted == 0) GTEST_SKIP() << "no file system image could be made and mounted here";
}

// --date-from: the dry run shows the dated destinations the run then uses,
// --json tells the date and what gave it, the summary counts the sources,
// and the undo of such a run puts every file back.
TEST(Cli, DateSourcesPlaceByTheirDateAndAreUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "j.jsonl";
  const Tree input = {{"a/IMG_20240517_123456.jpg", "phone"},
                      {"a/DSC_0001.jpg", "camera"},
                      {"a/IMG-20200101-WA0001.jpg", "whatsapp"},
                      {"a/1715948096000.jpg", "no date in the name"}};
  MakeTree(in, input);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(in / "a/DSC_0001.jpg", old);
  const std::vector<std::string> dated = {"--date-from", "name,name-any", "--json", in.string(), out.string()};
  std::vector<std::string> dry = dated;
  dry.insert(dry.begin(), "--dry-run");
  Result r = RunSort(dry);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::pair<std::string, std::string>> planned;  // name -> date, source
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file")
      planned[fs::path(j["source"].get<std::string>()).filename().string()] = {
          j["date"].is_null() ? "" : j["date"].get<std::string>(),
          j["date_from"].is_null() ? "" : j["date_from"].get<std::string>()};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"IMG_20240517_123456.jpg", {"2024-05-17", "name-any"}},
      {"DSC_0001.jpg", {"", ""}},
      {"IMG-20200101-WA0001.jpg", {"2020-01-01", "name"}},
      {"1715948096000.jpg", {"", ""}}};
  EXPECT_EQ(planned, expected);
  EXPECT_NE(r.err.find("dates: 1 name, 1 name-any, 2 in others/"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), input);

  std::vector<std::string> real = dated;
  real.insert(real.begin(), {"--journal", journal.string()});
  r = RunSort(real);
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree sorted = {{"Images/2024/05/IMG_20240517_123456.jpg", "phone"},
                       {"Images/others/DSC_0001.jpg", "camera"},
                       {"Images/2020/01/IMG-20200101-WA0001.jpg", "whatsapp"},
                       {"Images/others/1715948096000.jpg", "no date in the name"}};
  EXPECT_EQ(Snapshot(out), Dated(sorted));
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);

  // The modification time dates the camera's file only when asked for.
  fs::remove(journal);
  MakeTree(in, input);
  fs::last_write_time(in / "a/DSC_0001.jpg", old);
  r = RunSort({"--journal", journal.string(), "--date-from", "modified", in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::tm t = [&] {
    const std::time_t when = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::now() - std::chrono::hours(24 * 400));
    std::tm local{};
    localtime_r(&when, &local);
    return local;
  }();
  char month[32];
  std::snprintf(month, sizeof month, "%04d/%02d", t.tm_year + 1900, t.tm_mon + 1);
  EXPECT_TRUE(fs::exists(out / support::Today() / "Images" / month / "DSC_0001.jpg")) << month;
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), input);
  EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------------------
// --skip-junk and --exclude on small trees shaped like the devices

namespace {

// A Mac's "._" file: AppleDouble's magic, its version, its filler, no entries.
const std::string kAppleDouble =
    std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') + std::string("\x00\x00", 2);
const std::string kJpeg("\xff\xd8\xff\xe0\x00\x10JFIF", 10);

// A Synology share as a Mac and DSM leave it: thumbnails in @eaDir (five
// per photo, two for a video, and DSM's index file), AppleDouble files
// beside the photos, the share's trash.
Tree SynologyShare() {
  Tree t = {{"photo/2024/IMG_0001.JPG", kJpeg + "1"},
            {"photo/2024/IMG_0002.JPG", kJpeg + "2"},
            {"photo/2024/clip.mp4", "clip"},
            {"photo/2024/._IMG_0001.JPG", kAppleDouble + "1"},
            {"photo/2024/._IMG_0002.JPG", kAppleDouble + "2"},
            {"photo/2024/._clip.mp4", kAppleDouble + "3"},
            {"photo/2024/._notes.txt", kAppleDouble + "4"},
            {"photo/2024/._sunset.jpg", kJpeg + "a photo that happens to be named so"},
            {"photo/2023/IMG_0003.JPG", kJpeg + "3"},
            {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_THUMB_M.jpg", "t"},
            {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_FILM_M.mp4", "t"},
            {"#recycle/IMG_0000.JPG", kJpeg + "0"},
            {"#recycle/old/beach.jpg", kJpeg + "b"},
            {"#recycle/desktop.ini", "i"}};
  for (const char* photo : {"2024/@eaDir/IMG_0001.JPG", "2024/@eaDir/IMG_0002.JPG", "2023/@eaDir/IMG_0003.JPG"}) {
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    for (const char* size : {"XL", "B", "M", "S", "SM"})
      t[std::string("photo/") + photo + "/SYNOPHOTO_THUMB_" + size + ".jpg"] = "t";
    BRINDLECOT_FALSE_WARNING_END
    t[std::string("photo/") + photo + "/SYNOINDEX_MEDIA_INFO"] = "i";
  }
  return t;
}

std::map<std::string, std::string> SynologyLeft() {
  std::map<std::string, std::string> left = {
      {"photo/2024/._IMG_0001.JPG", "AppleDouble"},
      {"photo/2024/._IMG_0002.JPG", "AppleDouble"},
      {"photo/2024/._clip.mp4", "AppleDouble"},
      {"photo/2024/._notes.txt", "not collected"},  // not a photo: counted as ever
      {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_THUMB_M.jpg", "in @eaDir"},
      {"photo/2024/@eaDir/clip.mp4/SYNOPHOTO_FILM_M.mp4", "in @eaDir"},
      {"#recycle/IMG_0000.JPG", "in #recycle"},
      {"#recycle/old/beach.jpg", "in #recycle"},
      {"#recycle/desktop.ini", "in #recycle"}};
  for (const char* photo : {"2024/@eaDir/IMG_0001.JPG", "2024/@eaDir/IMG_0002.JPG", "2023/@eaDir/IMG_0003.JPG"}) {
    for (const char* size : {"XL", "B", "M", "S", "SM"})
      left[std::string("photo/") + photo + "/SYNOPHOTO_THUMB_" + size + ".jpg"] = "in @eaDir";
    left[std::string("photo/") + photo + "/SYNOINDEX_MEDIA_INFO"] = "in @eaDir";  // once, as junk
  }
  return left;
}

// An Android phone's storage over USB: the gallery's thumbnail cache, its
// trash, WhatsApp's statuses, the empty markers that hide a folder from it.
Tree AndroidDump() {
  return {{"DCIM/Camera/IMG_20240517_120010.jpg", kJpeg + "1"},
          {"DCIM/Camera/IMG_20240517_120011.jpg", kJpeg + "2"},
          {"DCIM/Camera/VID_20240517_130010.mp4", "v"},
          {"DCIM/Camera/.trashed-1718000000-IMG_20240101_101010.jpg", kJpeg + "trashed"},
          {"DCIM/.thumbnails/1718000000001.jpg", "t1"},
          {"DCIM/.thumbnails/1718000000002.jpg", "t2"},
          {"DCIM/.thumbnails/.thumbdata4--1967290299", "t"},
          {"Pictures/.trashed-1718100000-Screenshot_20240301-101112.png", "trashed"},
          {"Pictures/Screenshots/Screenshot_20240301-101112.png", "screenshot"},
          {"WhatsApp/Media/WhatsApp Images/IMG-20240517-WA0003.jpg", kJpeg + "wa"},
          {"WhatsApp/Media/.Statuses/abc123.jpg", "status"},
          {"WhatsApp/Media/.Statuses/def456.mp4", "status"},
          {"WhatsApp/Media/.Statuses/.nomedia", ""},
          {"Alarms/.nomedia", ""}};
}

struct DeviceCase {
  const char* name;
  Tree sources;
  std::vector<std::string> options;
  Tree placed;                              // below the run folder
  std::map<std::string, std::string> left;  // below INPUT: why it is left
  std::string summary;                      // the lines after the first
};

class Devices : public testing::TestWithParam<DeviceCase> {};

// Why each file was left, from the JSON lines: the junk's why,
// "excluded", or "not collected" for what the extension rule passed over.
std::map<std::string, std::string> LeftWhy(const std::string& out, const fs::path& in) {
  std::map<std::string, std::string> left;
  for (const auto& j : JsonLines(out)) {
    if (j["type"] != "file" || j["action"] != "skipped") continue;
    const std::string rel = fs::path(Name(j, "source")).lexically_relative(in).generic_string();
    left[rel] = !j.contains("reason")    ? "not collected"
                : j["reason"] == "junk" ? j["junk"].get<std::string>()
                                        : j["reason"].get<std::string>();
  }
  return left;
}

TEST_P(Devices, CopyTheMediaAndLeaveTheJunkSayingWhy) {
  const DeviceCase& c = GetParam();
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, c.sources);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--copy", "--json", in.string(), out.string()});

  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(Snapshot(out), Dated(c.placed));
  EXPECT_EQ(Snapshot(in), c.sources);
  EXPECT_EQ(LeftWhy(r.out, in), c.left);
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.summary);
  // The dry run leaves the same files for the same reasons, and says so.
  EXPECT_EQ(LeftWhy(plan.out, in), c.left);
  EXPECT_EQ(plan.err.substr(plan.err.find('\n') + 1), c.summary);
  std::set<std::string> planned, placed;
  for (const auto& [action, source, destination] : Files(JsonLines(plan.out))) planned.insert(destination);
  for (const auto& [action, source, destination] : Files(JsonLines(r.out))) placed.insert(destination);
  EXPECT_EQ(planned, placed);

  // The JSON summary carries the counts the text names.
  const nlohmann::json summary = JsonLines(r.out).back();
  std::size_t junk = 0, excluded = 0;
  for (const auto& [rel, why] : c.left) {
    junk += why != "not collected" && why != "excluded";
    excluded += why == "excluded";
  }
  EXPECT_EQ(summary["junk_files"], junk);
  std::size_t byWhy = 0;
  for (const auto& [why, n] : summary["junk"].items()) byWhy += n.get<std::size_t>();
  EXPECT_EQ(byWhy, junk);
  EXPECT_EQ(summary["junk_folders_unlisted"], 0);
  if (excluded > 0) {
    EXPECT_EQ(summary["excluded"], excluded);
  } else {
    EXPECT_FALSE(summary.contains("excluded"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Devices,
    testing::Values(
        DeviceCase{"SynologyShare",
                   SynologyShare(),
                   {"--skip-junk", "--ignore-case"},
                   {{"Images/others/IMG_0001.JPG", kJpeg + "1"},
                    {"Images/others/IMG_0002.JPG", kJpeg + "2"},
                    {"Images/others/IMG_0003.JPG", kJpeg + "3"},
                    {"Images/others/._sunset.jpg", kJpeg + "a photo that happens to be named so"},
                    {"Video/others/clip.mp4", "clip"}},
                   SynologyLeft(),
                   "brindlecot-sort: 1 other file left in the input: 1 .txt\n"
                   "brindlecot-sort: left 26 junk files (20 in @eaDir, 3 AppleDouble, 3 in #recycle)\n"},
        DeviceCase{"AndroidDump",
                   AndroidDump(),
                   {"--skip-junk", "--exclude", "**/Screenshots/**"},
                   {{"Images/others/IMG_20240517_120010.jpg", kJpeg + "1"},
                    {"Images/others/IMG_20240517_120011.jpg", kJpeg + "2"},
                    {"Video/others/VID_20240517_130010.mp4", "v"},
                    {"Images/WhatsApp/2024/05/IMG-20240517-WA0003.jpg", kJpeg + "wa"}},
                   {{"DCIM/Camera/.trashed-1718000000-IMG_20240101_101010.jpg", "Android trash"},
                    {"DCIM/.thumbnails/1718000000001.jpg", "in .thumbnails"},
                    {"DCIM/.thumbnails/1718000000002.jpg", "in .thumbnails"},
                    {"DCIM/.thumbnails/.thumbdata4--1967290299", "in .thumbnails"},  // once, as junk
                    {"Pictures/.trashed-1718100000-Screenshot_20240301-101112.png", "Android trash"},
                    {"Pictures/Screenshots/Screenshot_20240301-101112.png", "excluded"},
                    {"WhatsApp/Media/.Statuses/abc123.jpg", "in .Statuses"},
                    {"WhatsApp/Media/.Statuses/def456.mp4", "in .Statuses"},
                    {"WhatsApp/Media/.Statuses/.nomedia", "in .Statuses"},
                    {"Alarms/.nomedia", "not collected"}},
                   "brindlecot-sort: 1 other file left in the input: 1 .nomedia\n"
                   "brindlecot-sort: left 8 junk files (3 in .Statuses, 3 in .thumbnails, 2 Android trash)\n"
                   "brindlecot-sort: left 1 excluded file\n"}),
    [](const auto& p) { return p.param.name; });

}  // namespace

// ---------------------------------------------------------------------------
// --library on a phone

namespace {

// A JPEG whose EXIF holds DateTimeOriginal 2021:07:08 09:10:11 and no other
// date: a little-endian TIFF with one IFD0 entry pointing past the IFD.
const std::string kExifJpeg = std::string("\xff\xd8\xff\xe1\x00\x36"
                                          "Exif\0\0"
                                          "II\x2a\x00\x08\x00\x00\x00"
                                          "\x01\x00"
                                          "\x03\x90\x02\x00\x14\x00\x00\x00\x1a\x00\x00\x00"
                                          "\x00\x00\x00\x00"
                                          "2021:07:08 09:10:11\0"
                                          "\xff\xd9",
                                          58);

// A run without --library names it where it saw what --library does
// better: many files sent to others/ by the default date rule, or files
// collected from junk folders; never for a few, nor where the user chose.
TEST(Cli, ARunNamesLibraryWhereItWouldDoBetter) {
  const auto camera = [](int n, const std::string& folder) {
    Tree t;
    for (int i = 0; i < n; ++i) t[folder + "/IMG_20240517_1200" + std::to_string(10 + i) + ".jpg"] = std::to_string(i);
    return t;
  };
  const auto whatsapp = [](int n) {  // dated by their names
    Tree t;
    for (int i = 0; i < n; ++i)
      t["WhatsApp/IMG-20240517-WA" + std::to_string(1000 + i) + ".jpg"] = "w" + std::to_string(i);
    return t;
  };
  const auto with = [](Tree a, const Tree& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Tree thumbs = {{"DCIM/.thumbnails/1.jpg", "t1"}, {"DCIM/.thumbnails/2.jpg", "t2"}};
  const std::string dates = "dates files by the date taken, the name or the file's time (";
  const std::string junk = "leaves other programs' caches and trash in the input (2 files came from .thumbnails)";
  const struct {
    const char* what;
    Tree tree;
    std::vector<std::string> options;
    std::string hint;  // the line, "" for none
  } cases[] = {
      {"a phone's camera roll and its thumbnails", with(camera(12, "DCIM/Camera"), thumbs), {},
       "--library would do better here: it " + dates + "14 files went to others/), " + junk +
           " and collects every kind of photo and video in any letter case (1 left in the input)"},
      {"the camera roll alone", camera(10, "DCIM/Camera"), {},
       "--library would do better here: it " + dates +
           "10 files went to others/) and collects every kind of photo and video in any letter case (1 left in the "
           "input)"},
      {"a few in others/ are no sign", camera(9, "DCIM/Camera"), {}, ""},
      {"nor a small share", with(camera(10, "DCIM/Camera"), whatsapp(31)), {}, ""},
      {"junk collected, dates chosen", with(camera(2, "DCIM/Camera"), thumbs), {"--date-from", "name-any"},
       "--library would do better here: it " + junk +
           " and collects every kind of photo and video in any letter case (1 left in the input)"},
      {"junk left, many in others/", with(camera(12, "DCIM/Camera"), thumbs), {"--skip-junk"},
       "--library would do better here: it " + dates +
           "12 files went to others/) and collects every kind of photo and video in any letter case (1 left in the "
           "input)"},
      {"the user chose --library", with(camera(12, "DCIM/Camera"), thumbs), {"--library"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir in, out;
    MakeTree(in.path(), with(c.tree, {{"DCIM/Camera/IMG_0001.JPG", "upper"}}));
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in.path().string(), out.path().string()});
    const Result r = RunSort(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.err.find("--library would");
    if (c.hint.empty()) {
      EXPECT_EQ(at, std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("brindlecot-sort: " + c.hint + "; -h lists all it does\n"), std::string::npos) << r.err;
    }
  }
}

// A phone's folder run into a library that holds one of its photos under
// another name: every kind taken in any case, each dated by the best
// source it has, into year and month folders; the thumbnail cache left as
// junk, the photo the library holds left out, and the dry run foreseeing it.
TEST(Cli, LibraryCopiesAPhoneIntoYearAndMonth) {
  TempDir dir;
  const fs::path in = dir.path() / "Phone", out = dir.path() / "Pictures";
  const Tree phone = {{"DCIM/Camera/IMG_20240517_120010.jpg", kJpeg + "1"},         // name-any
                      {"DCIM/Camera/DSC_0001.JPG", kExifJpeg},                      // taken
                      {"DCIM/Camera/IMG_20240601_081500.HEIC", "heic, unreadable"},  // name-any
                      {"DCIM/Camera/IMG_0007.jpg", kJpeg + "7"},                    // modified
                      {"DCIM/.thumbnails/x.jpg", kJpeg + "thumbnail"},
                      {"Pictures/Saved/beach.jpeg", kJpeg + "beach"},
                      {"Documents/notes.txt", "n"}};
  MakeTree(in, phone);
  fs::last_write_time(in / "DCIM/Camera/IMG_0007.jpg", [] {
    std::tm t{};
    t.tm_year = 2019 - 1900, t.tm_mon = 2, t.tm_mday = 10, t.tm_hour = 12, t.tm_isdst = -1;
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
  }());
  const Tree library = {{"2019/08/holiday-beach.jpeg", kJpeg + "beach"}};
  MakeTree(out, library);

  const std::vector<std::string> args = {"--library", "--copy", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), library);
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;

  Tree sorted = library;
  sorted["2024/05/IMG_20240517_120010.jpg"] = kJpeg + "1";
  sorted["2021/07/DSC_0001.JPG"] = kExifJpeg;
  sorted["2024/06/IMG_20240601_081500.HEIC"] = "heic, unreadable";
  sorted["2019/03/IMG_0007.jpg"] = kJpeg + "7";
  EXPECT_EQ(Snapshot(out), sorted);
  EXPECT_EQ(Snapshot(in), phone);
  EXPECT_EQ(LeftWhy(r.out, in), (std::map<std::string, std::string>{{"DCIM/.thumbnails/x.jpg", "in .thumbnails"},
                                                                     {"Documents/notes.txt", "not collected"}}));
  std::map<std::string, std::string> how;  // source below INPUT -> action, and what dated it
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file" && j["action"] != "skipped")
      how[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
          j["action"].get<std::string>() + " " + (j["date_from"].is_null() ? "-" : j["date_from"].get<std::string>());
  EXPECT_EQ(how, (std::map<std::string, std::string>{{"DCIM/Camera/IMG_20240517_120010.jpg", "copied name-any"},
                                                     {"DCIM/Camera/DSC_0001.JPG", "copied taken"},
                                                     {"DCIM/Camera/IMG_20240601_081500.HEIC", "copied name-any"},
                                                     {"DCIM/Camera/IMG_0007.jpg", "copied modified"},
                                                     {"Pictures/Saved/beach.jpeg", "identical modified"}}))
      << r.out;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));
  EXPECT_EQ(r.err.rfind("brindlecot-sort: 4 files copied, 1 already in OUTPUT (identical content), in ", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "brindlecot-sort: dates: 1 taken, 2 name-any, 2 modified, 0 in others/\n"
            "brindlecot-sort: 1 other file left in the input: 1 .txt\n"
            "brindlecot-sort: left 1 junk file (1 in .thumbnails)\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// --library with its sidecars on cards, phones and exports shaped like the
// devices' own

namespace {

struct Day {
  int year, month, day;
};

// Noon of `d` in local time, as a file's modification time.
fs::file_time_type Noon(Day d) {
  std::tm t{};
  t.tm_year = d.year - 1900, t.tm_mon = d.month - 1, t.tm_mday = d.day, t.tm_hour = 12, t.tm_isdst = -1;
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

// A few lines as Lightroom writes an XMP sidecar; `date` goes in as
// exif:DateTimeOriginal where given.
std::string Xmp(const std::string& date = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:crs=\"http://ns.adobe.com/camera-raw-"
         "settings/1.0/\" crs:Exposure2012=\"+0.35\"" +
         (date.empty() ? std::string() : " exif:DateTimeOriginal=\"" + date + "\"") +
         "/></rdf:RDF></x:xmpmeta>\n";
}

// Apple's adjustments of one photo, a property list.
std::string Aae(const std::string& photo) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>adjustmentFormatIdentifier</key><string>com.apple.photo</string><key>of</key><string>" +
         photo + "</string></dict></plist>\n";
}

// Takeout's JSON beside a photo, its date in UTC seconds as Takeout writes them.
std::string TakeoutJson(const std::string& title, const std::string& seconds) {
  return "{\n  \"title\": \"" + title + "\",\n  \"creationTime\": {\n    \"timestamp\": \"1706832000\"\n  },\n" +
         "  \"photoTakenTime\": {\n    \"timestamp\": \"" + seconds + "\",\n    \"formatted\": \"\"\n  }\n}\n";
}

// A Canon card: a raw and JPEG pair sharing one XMP, a raw with its
// full-name XMP, a movie with its thumbnail (a JPEG dated by its EXIF),
// a raw dated by its XMP alone, and the camera's own files.
Tree CanonCard() {
  return {{"DCIM/100CANON/IMG_1234.CR3", "raw 1234"},
          {"DCIM/100CANON/IMG_1234.JPG", kJpeg + "1234"},
          {"DCIM/100CANON/IMG_1234.xmp", Xmp()},
          {"DCIM/100CANON/IMG_1235.CR3", "raw 1235"},
          {"DCIM/100CANON/IMG_1235.CR3.xmp", Xmp() + "1235"},
          {"DCIM/100CANON/MVI_1236.MP4", "movie, no date in it"},
          {"DCIM/100CANON/MVI_1236.THM", kExifJpeg},
          {"DCIM/100CANON/IMG_1237.CR3", "raw 1237, no date in it"},
          {"DCIM/100CANON/IMG_1237.xmp", Xmp("2022-03-04T05:06:07")},
          {"DCIM/CANONMSC/M0100.CTG", "catalog"},
          {"MISC/AUTPRINT.MRK", "[HDR]"}};
}

// One way a run may go: a sidecar two media share goes with the first of
// them the file system lists, so that a case may have one for each.
struct Outcome {
  std::map<std::string, std::string> sidecarOf;  // below INPUT: sidecar -> its media
  Tree placed;                                   // the whole OUTPUT after the run
};

struct LibraryCase {
  const char* name;
  Tree sources;
  Day modified;                              // each source's modification time
  std::map<std::string, Day> modifiedApart;  // but these sources'
  Tree library;                              // OUTPUT before the run
  std::vector<Outcome> outcomes;
  std::map<std::string, std::string> how;  // below INPUT: action (how a sidecar was placed) and what dated it
  std::map<std::string, std::string> left;
  std::string done;     // the summary's first line, before its time
  std::string summary;  // the lines after the first
};

class LibraryDevices : public testing::TestWithParam<LibraryCase> {};

// (source -> its media) of the sidecars in the JSON lines, below INPUT.
std::map<std::string, std::string> SidecarsOf(const std::vector<nlohmann::json>& lines, const fs::path& in) {
  std::map<std::string, std::string> of;
  for (const auto& j : lines)
    if (j["type"] == "file" && j["action"] == "sidecar")
      of[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
          fs::path(Name(j, "of")).lexically_relative(in).generic_string();
  return of;
}

// The device copied into a library: each media by its best date into year
// and month folders, each sidecar with it under its final name and dated
// as it, what belongs to no media left; the dry run foreseeing all of it.
TEST_P(LibraryDevices, CopyEachPhotoWithItsSidecars) {
  const LibraryCase& c = GetParam();
  // West of UTC, so that a date told in UTC (Takeout's) shows in local time.
  support::InZone zone("EST5");
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, c.sources);
  for (const auto& [rel, content] : c.sources) {
    const auto apart = c.modifiedApart.find(rel);
    fs::last_write_time(in / rel, Noon(apart == c.modifiedApart.end() ? c.modified : apart->second));
  }
  fs::create_directories(out);
  MakeTree(out, c.library);

  const std::vector<std::string> args = {"--library", "--copy", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), c.library);
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> lines = JsonLines(r.out);

  const auto sidecarOf = SidecarsOf(lines, in);
  const auto outcome =
      std::find_if(c.outcomes.begin(), c.outcomes.end(), [&](const Outcome& o) { return o.sidecarOf == sidecarOf; });
  ASSERT_NE(outcome, c.outcomes.end()) << r.out;
  EXPECT_EQ(Snapshot(out), outcome->placed);
  EXPECT_EQ(Snapshot(in), c.sources);
  EXPECT_EQ(LeftWhy(r.out, in), c.left);

  std::map<std::string, std::string> how;
  std::map<std::string, fs::path> at;  // source -> destination
  for (const auto& j : lines) {
    if (j["type"] != "file" || j["action"] == "skipped") continue;
    const std::string action = j["action"] == "sidecar" ? "sidecar " + j["placed_as"].get<std::string>()
                                                        : j["action"].get<std::string>();
    how[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
        action + " " + (j["date_from"].is_null() ? "-" : j["date_from"].get<std::string>());
    at[Name(j, "source")] = Name(j, "destination");
  }
  EXPECT_EQ(how, c.how) << r.out;
  // Each sidecar lies in its media's folder, whatever name either took.
  for (const auto& [sidecar, media] : sidecarOf)
    EXPECT_EQ(at.at((in / sidecar).string()).parent_path(), at.at((in / media).string()).parent_path()) << sidecar;

  // The dry run foresaw every destination and every sidecar's media.
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(lines));
  EXPECT_EQ(SidecarsOf(JsonLines(plan.out), in), sidecarOf);
  EXPECT_EQ(LeftWhy(plan.out, in), c.left);

  EXPECT_EQ(r.err.rfind("brindlecot-sort: " + c.done + ", in ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.summary);
  EXPECT_EQ(plan.err.substr(plan.err.find('\n') + 1), c.summary);
  EXPECT_EQ(lines.back()["sidecars"], sidecarOf.size());
}

// An iPhone as Image Capture or Windows Photos import it, every file
// dated by its modification time: the adjustments beside their photo
// (the original's "O" name from iOS 16 on) dated as it rather than as
// themselves, the edited render and the Live Photo's movie their own
// files, adjustments with no photo left.
LibraryCase IPhoneImport() {
  const Tree sources = {{"DCIM/100APPLE/IMG_0001.HEIC", "heic 1"},
                        {"DCIM/100APPLE/IMG_0001.AAE", Aae("IMG_0001")},
                        {"DCIM/100APPLE/IMG_0002.HEIC", "heic 2"},
                        {"DCIM/100APPLE/IMG_E0002.HEIC", "heic 2, edited"},
                        {"DCIM/100APPLE/IMG_O0002.AAE", Aae("IMG_0002")},
                        {"DCIM/100APPLE/IMG_0003.HEIC", "heic 3, a Live Photo"},
                        {"DCIM/100APPLE/IMG_0003.MOV", "its movie"},
                        {"DCIM/100APPLE/IMG_0004.PNG", "a screenshot"},
                        {"DCIM/100APPLE/IMG_0009.AAE", Aae("IMG_0009")}};
  Tree placed = {{"2023/06/IMG_0001.HEIC", "heic 1"},
                 {"2023/06/IMG_0001.AAE", Aae("IMG_0001")},
                 {"2023/07/IMG_0002.HEIC", "heic 2"},
                 {"2023/07/IMG_E0002.HEIC", "heic 2, edited"},
                 {"2023/07/IMG_O0002.AAE", Aae("IMG_0002")},
                 {"2023/07/IMG_0003.HEIC", "heic 3, a Live Photo"},
                 {"2023/07/IMG_0003.MOV", "its movie"},
                 {"2023/08/IMG_0004.PNG", "a screenshot"}};
  return {"IPhoneImport",
          sources,
          {2024, 1, 20},  // the day of the import, the adjustments' own
          {{"DCIM/100APPLE/IMG_0001.HEIC", {2023, 6, 10}},
           {"DCIM/100APPLE/IMG_0002.HEIC", {2023, 7, 1}},
           {"DCIM/100APPLE/IMG_E0002.HEIC", {2023, 7, 1}},
           {"DCIM/100APPLE/IMG_0003.HEIC", {2023, 7, 2}},
           {"DCIM/100APPLE/IMG_0003.MOV", {2023, 7, 2}},
           {"DCIM/100APPLE/IMG_0004.PNG", {2023, 8, 15}}},
          {},
          {{{{"DCIM/100APPLE/IMG_0001.AAE", "DCIM/100APPLE/IMG_0001.HEIC"},
             {"DCIM/100APPLE/IMG_O0002.AAE", "DCIM/100APPLE/IMG_0002.HEIC"}},
            placed}},
          {{"DCIM/100APPLE/IMG_0001.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_0001.AAE", "sidecar copied modified"},
           {"DCIM/100APPLE/IMG_0002.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_E0002.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_O0002.AAE", "sidecar copied modified"},
           {"DCIM/100APPLE/IMG_0003.HEIC", "copied modified"},
           {"DCIM/100APPLE/IMG_0003.MOV", "copied modified"},
           {"DCIM/100APPLE/IMG_0004.PNG", "copied modified"}},
          {{"DCIM/100APPLE/IMG_0009.AAE", "not collected"}},
          "6 files copied, 2 with another file of their shot, 2 sidecars with their photos",
          "brindlecot-sort: dates: 6 modified, 0 in others/\n"
          "brindlecot-sort: 1 other file left in the input: 1 .AAE\n"};
}

// The Canon card into a library that holds an earlier IMG_1234.CR3 in the
// same month: the new raw is numbered, its JPEG with it (one shot, one
// name), and the XMP they share goes with whichever of the two is listed
// first, under the one name they take.
LibraryCase CanonIntoLibrary() {
  const Tree library = {{"2023/05/IMG_1234.CR3", "an earlier raw 1234"}};
  Tree placed = library;
  placed["2023/05/IMG_1234 (2).CR3"] = "raw 1234";
  placed["2023/05/IMG_1234 (2).JPG"] = kJpeg + "1234";
  placed["2023/05/IMG_1235.CR3"] = "raw 1235";
  placed["2023/05/IMG_1235.CR3.xmp"] = Xmp() + "1235";
  placed["2021/07/MVI_1236.MP4"] = "movie, no date in it";  // by its thumbnail's EXIF
  placed["2021/07/MVI_1236.THM"] = kExifJpeg;
  placed["2022/03/IMG_1237.CR3"] = "raw 1237, no date in it";  // by its XMP
  placed["2022/03/IMG_1237.xmp"] = Xmp("2022-03-04T05:06:07");
  const std::map<std::string, std::string> of = {{"DCIM/100CANON/IMG_1235.CR3.xmp", "DCIM/100CANON/IMG_1235.CR3"},
                                                 {"DCIM/100CANON/MVI_1236.THM", "DCIM/100CANON/MVI_1236.MP4"},
                                                 {"DCIM/100CANON/IMG_1237.xmp", "DCIM/100CANON/IMG_1237.CR3"}};
  Outcome withRaw{of, placed}, withJpeg{of, placed};
  withRaw.sidecarOf["DCIM/100CANON/IMG_1234.xmp"] = "DCIM/100CANON/IMG_1234.CR3";
  withRaw.placed["2023/05/IMG_1234 (2).xmp"] = Xmp();
  withJpeg.sidecarOf["DCIM/100CANON/IMG_1234.xmp"] = "DCIM/100CANON/IMG_1234.JPG";
  withJpeg.placed["2023/05/IMG_1234 (2).xmp"] = Xmp();
  return {"CanonCard",
          CanonCard(),
          {2023, 5, 6},
          {},
          library,
          {withRaw, withJpeg},
          {{"DCIM/100CANON/IMG_1234.CR3", "renamed modified"},
           {"DCIM/100CANON/IMG_1234.JPG", "renamed modified"},
           {"DCIM/100CANON/IMG_1234.xmp", "sidecar copied modified"},
           {"DCIM/100CANON/IMG_1235.CR3", "copied modified"},
           {"DCIM/100CANON/IMG_1235.CR3.xmp", "sidecar copied modified"},
           {"DCIM/100CANON/MVI_1236.MP4", "copied taken"},
           {"DCIM/100CANON/MVI_1236.THM", "sidecar copied taken"},
           {"DCIM/100CANON/IMG_1237.CR3", "copied taken"},
           {"DCIM/100CANON/IMG_1237.xmp", "sidecar copied taken"}},
          {{"DCIM/CANONMSC/M0100.CTG", "not collected"}, {"MISC/AUTPRINT.MRK", "not collected"}},
          "5 files copied (2 under a numbered name), 1 with another file of its shot, 4 sidecars with their photos",
          "brindlecot-sort: dates: 2 taken, 3 modified, 0 in others/\n"
          "brindlecot-sort: 2 other files left in the input: 1 .CTG, 1 .MRK\n"};
}

// A Google Takeout export, every file modified the day it was unpacked:
// each photo dated by its JSON, whatever shape Takeout gave that JSON's
// name; the album's and the export's own JSON left.
LibraryCase GoogleTakeout() {
  const std::string year = "Takeout/Google Photos/Photos from 2019/", album = "Takeout/Google Photos/Rome 2019/";
  const std::string longName = "a_very_long_file_name_from_some_app_2015_export.jpg";
  const std::string cutJson = "a_very_long_file_name_from_some_app_2015_expor.json";  // 51 characters
  const std::string pair = "IMG_20190101_123456.jpg";
  const Tree sources = {
      {year + pair, kJpeg + "new year"},
      {year + pair + ".json", TakeoutJson(pair, "1546346096")},  // 2019-01-01 12:34:56 UTC
      {year + "IMG_20190101_123456(1).jpg", kJpeg + "another of that name"},
      {year + "IMG_20190101_123456.jpg(1).json", TakeoutJson(pair, "1546346100")},
      {year + "scan.jpg", kJpeg + "a scanned print"},
      // 1987-01-01 00:00 UTC: the evening before in the zone of the test.
      {year + "scan.jpg.supplemental-metadata.json", TakeoutJson("scan.jpg", "536457600")},
      {year + longName, kJpeg + "long"},
      {year + cutJson, TakeoutJson(longName, "1434024000")},  // 2015-06-11 12:00 UTC
      {album + "IMG_20190405_101010.jpg", kJpeg + "rome"},
      {album + "IMG_20190405_101010.jpg.json", TakeoutJson("IMG_20190405_101010.jpg", "1554459010")},
      {album + "metadata.json", "{\n  \"title\": \"Rome 2019\"\n}\n"},
      {"Takeout/Google Photos/print-subscriptions.json", "{}\n"},
      {"Takeout/archive_browser.html", "<html></html>\n"}};
  const Tree placed = {
      {"2019/01/" + pair, kJpeg + "new year"},
      {"2019/01/" + pair + ".json", TakeoutJson(pair, "1546346096")},
      {"2019/01/IMG_20190101_123456(1).jpg", kJpeg + "another of that name"},
      {"2019/01/IMG_20190101_123456.jpg(1).json", TakeoutJson(pair, "1546346100")},
      {"1986/12/scan.jpg", kJpeg + "a scanned print"},
      {"1986/12/scan.jpg.supplemental-metadata.json", TakeoutJson("scan.jpg", "536457600")},
      {"2015/06/" + longName, kJpeg + "long"},
      {"2015/06/" + cutJson, TakeoutJson(longName, "1434024000")},
      {"2019/04/IMG_20190405_101010.jpg", kJpeg + "rome"},
      {"2019/04/IMG_20190405_101010.jpg.json", TakeoutJson("IMG_20190405_101010.jpg", "1554459010")}};
  return {"GoogleTakeout",
          sources,
          {2024, 2, 2},
          {},
          {},
          {{{{year + pair + ".json", year + pair},
             {year + "IMG_20190101_123456.jpg(1).json", year + "IMG_20190101_123456(1).jpg"},
             {year + "scan.jpg.supplemental-metadata.json", year + "scan.jpg"},
             {year + cutJson, year + longName},
             {album + "IMG_20190405_101010.jpg.json", album + "IMG_20190405_101010.jpg"}},
            placed}},
          {{year + pair, "copied taken"},
           {year + pair + ".json", "sidecar copied taken"},
           {year + "IMG_20190101_123456(1).jpg", "copied taken"},
           {year + "IMG_20190101_123456.jpg(1).json", "sidecar copied taken"},
           {year + "scan.jpg", "copied taken"},
           {year + "scan.jpg.supplemental-metadata.json", "sidecar copied taken"},
           {year + longName, "copied taken"},
           {year + cutJson, "sidecar copied taken"},
           {album + "IMG_20190405_101010.jpg", "copied taken"},
           {album + "IMG_20190405_101010.jpg.json", "sidecar copied taken"}},
          {{album + "metadata.json", "not collected"},
           {"Takeout/Google Photos/print-subscriptions.json", "not collected"},
           {"Takeout/archive_browser.html", "not collected"}},
          "5 files copied, 5 sidecars with their photos",
          "brindlecot-sort: dates: 5 taken, 0 in others/\n"
          "brindlecot-sort: 3 other files left in the input: 2 .json, 1 .html\n"};
}

INSTANTIATE_TEST_SUITE_P(Cli, LibraryDevices, testing::Values(IPhoneImport(), CanonIntoLibrary(), GoogleTakeout()),
                         [](const auto& p) { return p.param.name; });

// A move with its sidecars, journaled, into a folder where one sidecar's
// name is taken by another photo's edits while its raw's is free: the raw
// takes the next name its sidecar can follow too, so that those edits never
// stand beside it under its name; nothing is lost, and the undo puts every
// file back as it was.
TEST(Cli, SidecarsMoveBesideTheirMediaAndAreUndone) {
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "Pictures", journal = dir.path() / "j.jsonl";
  Tree card = CanonCard();
  card["DCIM/100CANON/IMG_1240.CR3"] = "raw 1240";
  card["DCIM/100CANON/IMG_1240.xmp"] = Xmp() + "1240";
  MakeTree(in, card);
  for (const auto& [rel, content] : card) fs::last_write_time(in / rel, Noon({2023, 5, 6}));
  const Tree library = {{"2023/05/IMG_1240.xmp", Xmp() + "another photo's edits"}};
  MakeTree(out, library);

  const std::vector<std::string> args = {"--sidecars", "--ignore-case", "--ext", "cr3", "--date-from", "taken,modified",
                                         "--layout", "{year}/{month}", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  std::vector<std::string> moving = args;
  moving.insert(moving.begin(), {"--journal", journal.string()});
  const Result r = RunSort(moving);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));

  std::map<std::string, std::string> lines;  // source below INPUT -> its line
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file") lines[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] = j.dump();
  const auto line = [&](const std::string& rel) { return nlohmann::json::parse(lines.at(rel)); };
  EXPECT_EQ(Name(line("DCIM/100CANON/IMG_1240.CR3"), "destination"), (out / "2023/05/IMG_1240 (2).CR3").string());
  EXPECT_EQ(line("DCIM/100CANON/IMG_1240.CR3")["action"], "renamed");
  const nlohmann::json numbered = line("DCIM/100CANON/IMG_1240.xmp");
  EXPECT_EQ(numbered["action"], "sidecar");
  EXPECT_EQ(numbered["placed_as"], "moved");
  EXPECT_EQ(Name(numbered, "of"), (in / "DCIM/100CANON/IMG_1240.CR3").string());
  EXPECT_EQ(Name(numbered, "destination"), (out / "2023/05/IMG_1240 (2).xmp").string());

  // The sidecar a raw and its JPEG share keeps its name whichever took it.
  Tree moved = library;
  for (const char* name : {"IMG_1234.CR3", "IMG_1234.JPG", "IMG_1234.xmp", "IMG_1235.CR3", "IMG_1235.CR3.xmp"})
    moved[std::string("2023/05/") + name] = card.at(std::string("DCIM/100CANON/") + name);
  moved["2023/05/IMG_1240 (2).CR3"] = card.at("DCIM/100CANON/IMG_1240.CR3");
  moved["2023/05/IMG_1240 (2).xmp"] = card.at("DCIM/100CANON/IMG_1240.xmp");
  moved["2021/07/MVI_1236.MP4"] = card.at("DCIM/100CANON/MVI_1236.MP4");
  moved["2021/07/MVI_1236.THM"] = kExifJpeg;
  moved["2022/03/IMG_1237.CR3"] = card.at("DCIM/100CANON/IMG_1237.CR3");
  moved["2022/03/IMG_1237.xmp"] = card.at("DCIM/100CANON/IMG_1237.xmp");
  EXPECT_EQ(Snapshot(out), moved);
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/100CANON/", ""},
                                {"DCIM/CANONMSC/M0100.CTG", card.at("DCIM/CANONMSC/M0100.CTG")},
                                {"MISC/AUTPRINT.MRK", card.at("MISC/AUTPRINT.MRK")}}));
  EXPECT_EQ(r.err.rfind("brindlecot-sort: 6 files moved (1 under a numbered name), 1 with another file of its shot, 5 sidecars with their photos, in ", 0), 0u) << r.err;

  const Result undo = RunSort({"--undo", journal.string()});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(in), card);
  EXPECT_EQ(Snapshot(out), library);
}

// A photo or video with no date of its own is dated by its sidecar under
// `taken`, with --sidecars or without: without it the sidecar only dates,
// and stays in INPUT counted among the files left. A run dating by other
// sources reads no sidecar. The dry run dates as the run.
TEST(Cli, SidecarsDateTheirMediaWithOrWithoutTheSwitch) {
  const std::string canon = "DCIM/100CANON/", takeout = "Takeout/Google Photos/Photos from 1987/";
  const Tree media = {{canon + "IMG_1300.CR3", "raw 1300, no date in it"},
                      {canon + "MVI_1301.MP4", "movie, no date in it"},
                      {takeout + "scan.jpg", kJpeg + "a scanned print"}};
  const Tree sidecars = {{canon + "IMG_1300.xmp", Xmp("2019-03-04T05:06:07")},
                         {canon + "MVI_1301.THM", kExifJpeg},  // 2021-07-08
                         {takeout + "scan.jpg.json", TakeoutJson("scan.jpg", "566568000")}};  // 1987-12-15 12:00 UTC
  // Where each lands, by its name, under `taken`: the sidecars beside their media.
  const std::map<std::string, std::string> dated = {{"IMG_1300.CR3", "2019/03/"}, {"IMG_1300.xmp", "2019/03/"},
                                                    {"MVI_1301.MP4", "2021/07/"}, {"MVI_1301.THM", "2021/07/"},
                                                    {"scan.jpg", "1987/12/"},     {"scan.jpg.json", "1987/12/"}};
  const struct {
    const char* dateFrom;
    bool sidecars;
  } cases[] = {{"taken", false}, {"taken", true}, {"name-any,taken", false}, {"name-any", false}, {"name-any", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dateFrom) + (c.sidecars ? " --sidecars" : ""));
    const bool taken = std::string_view(c.dateFrom).find("taken") != std::string_view::npos;
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    Tree input = media;
    input.insert(sidecars.begin(), sidecars.end());
    MakeTree(in, input);
    std::vector<std::string> args = {"--ignore-case", "--ext",  "cr3",       "--date-from", c.dateFrom, "--layout",
                                     "{year}/{month}", "--json", in.string(), out.string()};
    if (c.sidecars) args.insert(args.begin(), "--sidecars");
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    const Result plan = RunSort(dry);
    ASSERT_EQ(plan.status, 0) << plan.err;
    const Result r = RunSort(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));

    Tree placed, left;
    for (const Tree* t : {&media, &sidecars}) {
      for (const auto& [rel, content] : *t) {
        const bool isSidecar = t == &sidecars;
        if (isSidecar && !c.sidecars) {
          left[rel] = content;
          continue;
        }
        const std::string name = fs::path(rel).filename().string();
        placed[(taken ? dated.at(name) : "others/") + name] = content;
      }
    }
    EXPECT_EQ(Snapshot(out), placed);
    // Moved: INPUT keeps only the sidecars left, or its emptied folders.
    EXPECT_EQ(Snapshot(in), (left.empty() ? Tree{{canon, ""}, {takeout, ""}} : left));
    const std::string dates = taken ? "dates: 3 taken, 0 in others/" : "dates: 3 in others/";
    EXPECT_NE(r.err.find(dates), std::string::npos) << r.err;
    EXPECT_NE(plan.err.find(dates), std::string::npos) << plan.err;
    const std::string leftLine = "3 other files left in the input: 1 .THM, 1 .json, 1 .xmp";
    EXPECT_EQ(r.err.find(leftLine) != std::string::npos, !c.sidecars) << r.err;
  }
}

}  // namespace
