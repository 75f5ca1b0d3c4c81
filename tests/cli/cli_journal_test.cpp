// brindlecot-sort's journal and --undo: what an undo puts back and leaves,
// runs and undos taking turns on one OUTPUT, the journal's paths, coarse
// file times, and runs dated by chosen sources undone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/OutputLock.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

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
  const Result missing = RunSort({"--undo", (dir.path() / "gone.jsonl").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("read journal"), std::string::npos) << missing.err;
  // A folder is an OUTPUT whose recorded runs are undone: here there are none.
  const Result folder = RunSort({"--undo", dir.path().string()});
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.err, "brindlecot-sort: nothing to undo in " + dir.path().string() +
                            ": no run is recorded there (--history records runs)\n");
  EXPECT_EQ(support::Snapshot(dir.path()), (Tree{{"photo.jpg", "\xff\xd8\xff\xe0 JFIF"}}));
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

// A process killed while it learnt what a file system can do leaves its
// empty probe file in the folder it probed; the next one to probe there,
// here an undo copying back from another file system, takes it away. A
// file of that name with something in it is not ours to take.
TEST(Cli, AProbeFileAKilledProcessLeftIsTakenAway) {
  TempDir dir, other(fs::path("/dev/shm"));
  const fs::path in = dir.path() / "in", out = other.path() / "out", journal = dir.path() / "run.jsonl";
  MakeTree(in, {{"a/IMG-20240517-WA0001.jpg", "one"}});
  Result r = RunSort({"--journal", journal.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  MakeTree(in, {{"a/.brindlecot-probe-12345-0.tmp", ""}, {"a/.brindlecot-probe-12345-1-moved.tmp", "not a probe's"}});
  r = RunSort({"--undo", journal.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), (Tree{{"a/IMG-20240517-WA0001.jpg", "one"},
                                {"a/.brindlecot-probe-12345-1-moved.tmp", "not a probe's"}}));
}

}  // namespace

// A journaled run writes each file's hash as xxh128sum reads the placed
// file, in its journal and its --json lines alike; a move by rename and a
// copy both. Without a journal the lines carry none.
TEST(Cli, JournalAndJsonLinesCarryTheHashXxh128sumGivesThePlacedFile) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out", journal = dir.path() / "run.jsonl";
    MakeTree(in, {{"a/IMG-20200101-WA0001.jpg", "one"}, {"b/clip.mp4", std::string(1 << 20, 'c')}, {"c/x.png", ""}});
    std::vector<std::string> args = {"--json", "--journal", journal.string(), in.string(), out.string()};
    if (copy) args.insert(args.begin(), "--copy");
    const Result r = RunSort(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> fromJson, fromJournal;
    for (const auto& l : JsonLines(r.out))
      if (l.contains("destination")) fromJson[l["destination"]] = l.value("xxh128", "none");
    std::ifstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
      const auto j = nlohmann::json::parse(line);
      if (j["type"] != "file") continue;
      fromJournal[j["destination"]] = j.value("xxh128", "none");
      // Right after the size, as the plain reader of a journal expects it.
      const std::string sized = "\"size\":" + std::to_string(j["size"].get<int>()) + ",\"xxh128\":\"";
      EXPECT_NE(line.find(sized), std::string::npos) << line;
    }
    ASSERT_EQ(fromJournal.size(), 3u);
    EXPECT_EQ(fromJson, fromJournal);
    for (const auto& [destination, hash] : fromJournal) {
      FILE* sum = ::popen(("xxh128sum '" + destination + "'").c_str(), "r");
      ASSERT_TRUE(sum);
      char text[33] = {};
      const std::size_t got = std::fread(text, 1, 32, sum);
      ::pclose(sum);
      EXPECT_EQ(got, 32u);
      EXPECT_EQ(hash, std::string(text)) << destination;
    }
  }
  TempDir dir;
  MakeTree(dir.path() / "in", {{"a/IMG-20200101-WA0001.jpg", "one"}});
  const Result r = RunSort({"--json", (dir.path() / "in").string(), (dir.path() / "out").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& l : JsonLines(r.out)) EXPECT_FALSE(l.contains("xxh128")) << l.dump();
}
