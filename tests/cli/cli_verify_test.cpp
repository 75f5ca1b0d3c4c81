// --verify: a library checked against the hash lists of its recorded runs,
// as the user's disk, sync tool or own hands left it; xxh128sum reading the
// same lists agrees.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fs/Hash128.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::TempDir;
using support::Tree;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string HashLineOf(const fs::path& out, const std::string& relative) {
  const std::string bytes = ReadFile(out / relative);
  return HexOf(HashOf(bytes.data(), bytes.size())) + "  " + relative + "\n";
}

// The hash lists below OUTPUT's history, oldest first.
std::vector<fs::path> HashLists(const fs::path& out) {
  std::vector<fs::path> lists;
  for (const auto& e : fs::directory_iterator(out / ".brindlecot" / "runs"))
    if (e.path().extension() == ".xxh128") lists.push_back(e.path());
  std::sort(lists.begin(), lists.end());
  return lists;
}

// A library fed once by --library: the photos of `photos` in OUTPUT/2024/05.
// Where the run left its hash list without lines, the test hashes the files
// it placed, as the run would have.
fs::path Library(const TempDir& dir, const Tree& photos) {
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, photos);
  const Result r = RunSort({"--library", "--date-from", "name", in.string(), out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<fs::path> lists = HashLists(out);
  EXPECT_EQ(lists.size(), 1u);
  if (!lists.empty() && fs::file_size(lists[0]) == 0) {
    std::string list;
    for (const auto& [name, content] : photos) list += HashLineOf(out, "2024/05/" + name);
    WriteFile(lists[0], list);
  }
  return out;
}

const Tree kPhotos = {{"IMG-20240501-WA0001.jpg", "one one one"},
                      {"IMG-20240502-WA0002.jpg", "two two two two"},
                      {"IMG-20240503-WA0003.jpg", "three three"},
                      {"IMG-20240504-WA0004.jpg", "four four four four"},
                      {"IMG-20240505-WA0005.jpg", "five"}};

bool HaveXxh128sum() { return std::system("xxh128sum --version >/dev/null 2>&1") == 0; }

// xxh128sum -c of every list, run in OUTPUT: its exit status and what it said.
Result Xxh128sumCheck(const fs::path& out) {
  std::string command = "cd '" + out.string() + "' && xxh128sum -c";
  for (const fs::path& list : HashLists(out)) command += " '" + fs::relative(list, out).string() + "'";
  const fs::path said = out.parent_path() / "xxh128sum.txt";
  const int status = std::system((command + " >'" + said.string() + "' 2>&1").c_str());
  return {WEXITSTATUS(status), ReadFile(said), ""};
}

TEST(CliVerify, ACleanLibraryPassesAndEachHarmIsToldAsItIs) {
  TempDir dir;
  const fs::path out = Library(dir, kPhotos);
  Result r = RunSort({"--verify", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Checked 5 files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": all intact\n"), std::string::npos) << r.err;
  if (HaveXxh128sum()) {
    const Result x = Xxh128sumCheck(out);
    EXPECT_EQ(x.status, 0) << x.out;
  }

  // A byte flipped by the disk, a file cut short by a sync tool, one deleted,
  // one moved and renamed by the user.
  const fs::path month = out / "2024" / "05";
  std::string one = ReadFile(month / "IMG-20240501-WA0001.jpg");
  one[4] ^= 0x20;
  WriteFile(month / "IMG-20240501-WA0001.jpg", one);
  fs::resize_file(month / "IMG-20240502-WA0002.jpg", 3);
  fs::remove(month / "IMG-20240503-WA0003.jpg");
  fs::create_directories(out / "Holiday");
  fs::rename(month / "IMG-20240504-WA0004.jpg", out / "Holiday" / "beach.jpg");

  r = RunSort({"--verify", out.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "changed: 2024/05/IMG-20240501-WA0001.jpg (its content differs from its recorded hash)\n"
            "changed: 2024/05/IMG-20240502-WA0002.jpg (3 bytes, recorded 15)\n"
            "missing: 2024/05/IMG-20240503-WA0003.jpg\n"
            "missing: 2024/05/IMG-20240504-WA0004.jpg (moved? found at Holiday/beach.jpg)\n");
  EXPECT_NE(r.err.find(": 1 intact, 2 changed, 2 missing (1 found elsewhere below OUTPUT)\n"), std::string::npos)
      << r.err;

  r = RunSort({"--verify", out.string(), "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < 4; ++i) problems.push_back(lines[i]["problem"].get<std::string>() + " " +
                                                         lines[i]["path"].get<std::string>());
  EXPECT_EQ(problems, (std::vector<std::string>{"changed 2024/05/IMG-20240501-WA0001.jpg", "changed 2024/05/IMG-20240502-WA0002.jpg",
                                                "missing 2024/05/IMG-20240503-WA0003.jpg", "missing 2024/05/IMG-20240504-WA0004.jpg"}));
  EXPECT_EQ(lines[1]["size"], 15);
  EXPECT_EQ(lines[1]["size_now"], 3);
  EXPECT_TRUE(lines[2]["found_at"].is_null());
  EXPECT_EQ(lines[3]["found_at"], "Holiday/beach.jpg");
  const auto& summary = lines[4];
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["mode"], "verify");
  EXPECT_EQ(summary["files"], 5);
  EXPECT_EQ(summary["intact"], 1);
  EXPECT_EQ(summary["changed"], 2);
  EXPECT_EQ(summary["missing"], 2);
  EXPECT_EQ(summary["moved"], 1);
  EXPECT_EQ(summary["unreadable"], 0);

  // The tool the lists are written for finds the same four.
  if (HaveXxh128sum()) {
    const Result x = Xxh128sumCheck(out);
    EXPECT_EQ(x.status, 1);
    for (const char* failed : {"2024/05/IMG-20240501-WA0001.jpg: FAILED", "2024/05/IMG-20240502-WA0002.jpg: FAILED",
                               "'2024/05/IMG-20240503-WA0003.jpg'", "'2024/05/IMG-20240504-WA0004.jpg'",
                               "2024/05/IMG-20240505-WA0005.jpg: OK"})
      EXPECT_NE(x.out.find(failed), std::string::npos) << failed << " in\n" << x.out;
  }
}

TEST(CliVerify, ReadsOnlyRunsNotUndoneALaterLineWinning) {
  TempDir dir;
  const fs::path out = Library(dir, kPhotos);
  const fs::path runs = out / ".brindlecot" / "runs";
  const fs::path first = HashLists(out)[0];
  const std::string stamp = first.stem().string();
  // Two more runs recorded: one undone, naming a file no longer there; one
  // later, with the file IMG_5 holds now after the user replaced it.
  WriteFile(runs / "2099-01-01T000000Z.jsonl", ReadFile(runs / (stamp + ".jsonl")));
  WriteFile(runs / "2099-01-01T000000Z.xxh128", HexOf(HashOf("gone", 4)) + "  2024/05/undone.jpg\n");
  WriteFile(runs / "2099-01-01T000000Z.undone", "");
  WriteFile(out / "2024/05/IMG-20240505-WA0005.jpg", "five again");
  // Its journal holds its header alone: the later list's hash decides.
  const std::string journal = ReadFile(runs / (stamp + ".jsonl"));
  WriteFile(runs / "2099-01-02T000000Z.jsonl", journal.substr(0, journal.find('\n') + 1));
  // A last line cut short by a kill, and a line of junk: passed over, said.
  WriteFile(runs / "2099-01-02T000000Z.xxh128", HashLineOf(out, "2024/05/IMG-20240505-WA0005.jpg") +
                                                   "not a hash line\n" + HexOf(HashOf("x", 1)).substr(0, 20));
  const Result r = RunSort({"--verify", out.string()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("2099-01-02T000000Z.xxh128: 1 line not of a hash list passed over, the first line 2\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("2099-01-02T000000Z.xxh128: its last line was cut short"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("recorded by 2 runs"), std::string::npos) << r.err;
}

// The journals give the recorded sizes, needed only for the files found not
// intact: a library whose journal is spoilt still checks clean, and a file
// cut short is then told by its hash, the spoilt journal said.
TEST(CliVerify, AJournalIsReadOnlyForTheFilesNotIntact) {
  TempDir dir;
  const fs::path out = Library(dir, kPhotos);
  const fs::path list = HashLists(out)[0];
  WriteFile(fs::path(list).replace_extension(".jsonl"), "not a journal\n");
  Result r = RunSort({"--verify", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(".jsonl"), std::string::npos) << r.err;

  fs::resize_file(out / "2024/05/IMG-20240502-WA0002.jpg", 3);
  r = RunSort({"--verify", out.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "changed: 2024/05/IMG-20240502-WA0002.jpg (its content differs from its recorded hash)\n");
  EXPECT_NE(r.err.find("; its files are checked by hash alone\n"), std::string::npos) << r.err;
}

TEST(CliVerify, WantsALibraryWithRecordedRuns) {
  TempDir dir;
  MakeTree(dir.path() / "plain", {{"a.jpg", "a"}});
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  const std::vector<Case> cases = {
      {{"--verify", (dir.path() / "plain").string()}, "records no runs"},
      {{"--verify", (dir.path() / "none").string()}, "no such folder"},
      {{"--verify", (dir.path() / "plain").string(), "extra"}, "--verify takes only OUTPUT"},
      {{"--verify", (dir.path() / "plain").string(), "--copy"}, "--verify goes only with --json and --quiet"},
  };
  for (const Case& c : cases) {
    const Result r = RunSort(c.args);
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

}  // namespace
