// The files of one shot placed as one: a raw and its JPEG, a Live Photo's
// still and clip, Pixel's pair, a recording's chapters, each in the
// folder its leader's date gives, all numbered together where any name is
// held; and of identical files the plain name kept over a copy's.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Layout.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"

namespace {

namespace fs = std::filesystem;
using support::FaultyFileSystem;
using support::MakeTree;
using support::Native;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// Noon of a day in May 2024 (or `month`), local time.
fs::file_time_type Day(int day, int month = 5) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

CollectOptions LibraryLike() {
  CollectOptions o;
  o.ignoreCase = true;
  for (const char* ext : {"heic", "cr2", "dng"}) o.extra.emplace_back(Native(ext), MediaKind::Image);
  o.dateFrom = {DateSource::Modified};
  layout::ParseError error;
  o.layout = layout::Parse("{year}/{month}", error);
  o.sidecars = true;
  return o;
}

struct Told {
  std::string action, destination, with;
  bool operator==(const Told&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << t.action << " " << t.destination << (t.with.empty() ? "" : " with " + t.with);
}

// What a plan (or with `real`, a run) told of each file: source below INPUT
// -> its action and destination below OUTPUT, and the leader of its shot.
std::map<std::string, Told> Tell(const fs::path& in, const fs::path& out, const CollectOptions& options, bool real,
                                 bool erase, bool skipDuplicates = false) {
  FileHandler handler(in.native(), out.native(), options);
  handler.SetLibraryOptions({skipDuplicates, {}});
  std::map<std::string, Told> told;
  const auto rel = [](const Path& p, const fs::path& base) { return fs::path(p).lexically_relative(base).generic_string(); };
  handler.SetOutcomeHook(
      [&](const FileOutcome& o) {
        told[rel(handler.Files()[o.index], in)] = {kActionNames[static_cast<int>(o.action)], rel(o.destination, out),
                                                   o.shotOf ? rel(*o.shotOf, in) : ""};
      },
      false);
  if (real) {
    EXPECT_EQ(support::What(support::Run(handler, erase).error), "");
  } else {
    handler.StartExplore();
    handler.PlanRun(erase, nullptr);
  }
  return told;
}

struct ShotCase {
  const char* what;
  Tree library;                          // OUTPUT before the run
  std::vector<const char*> card;         // the files of one camera folder, each "content of" its name
  std::map<std::string, int> otherMonth;  // sources modified in June instead of May
  // Source name -> where it goes below OUTPUT, and its action ("?": moved
  // or copied); sources not named here stay alone in OUTPUT's own way.
  std::map<std::string, std::pair<std::string, std::string>> placed;
};

// A second card, phone or camera of one make into a library that holds the
// first one's files: each shot under one base name, numbered together
// where any of its names is held, in the folder its leader's date gives;
// the dry run foresees it, whichever order the card lists.
TEST(Shots, PlacedAsOneUnderOneNumberInTheLeadersFolder) {
  const ShotCase cases[] = {
      {"a raw and its JPEG, the library holding the first card's pair",
       {{"2024/05/IMG_0001.CR2", "card 1 raw"}, {"2024/05/IMG_0001.JPG", "card 1 jpeg"}},
       {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp"},
       {},
       {{"IMG_0001.CR2", {"renamed", "2024/05/IMG_0001 (2).CR2"}},
        {"IMG_0001.JPG", {"renamed", "2024/05/IMG_0001 (2).JPG"}},
        {"IMG_0001.xmp", {"?", "2024/05/IMG_0001 (2).xmp"}}}},
      {"the library holding only the first card's JPEG",
       {{"2024/05/IMG_0001.JPG", "card 1 jpeg"}},
       {"img_0001.cr2", "IMG_0001.JPG"},
       {},
       {{"img_0001.cr2", {"renamed", "2024/05/img_0001 (2).cr2"}},
        {"IMG_0001.JPG", {"renamed", "2024/05/IMG_0001 (2).JPG"}}}},
      {"nothing held: each keeps its own name",
       {},
       {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_00010.JPG"},
       {},
       {{"IMG_0001.CR2", {"?", "2024/05/IMG_0001.CR2"}},
        {"IMG_0001.JPG", {"?", "2024/05/IMG_0001.JPG"}},
        {"IMG_00010.JPG", {"?", "2024/05/IMG_00010.JPG"}}}},
      {"a second iPhone's Live Photo and its edit, the clip dated a month later",
       {{"2024/05/IMG_1234.HEIC", "phone 1 still"}, {"2024/05/IMG_1234.MOV", "phone 1 clip"}},
       {"IMG_1234.HEIC", "IMG_1234.MOV", "IMG_E1234.HEIC", "IMG_1234.AAE", "IMG_1235.MOV"},
       {{"IMG_1234.MOV", 6}, {"IMG_1235.MOV", 6}},
       {{"IMG_1234.HEIC", {"renamed", "2024/05/IMG_1234 (2).HEIC"}},
        {"IMG_1234.MOV", {"renamed", "2024/05/IMG_1234 (2).MOV"}},
        {"IMG_E1234.HEIC", {"renamed", "2024/05/IMG_E1234 (2).HEIC"}},
        {"IMG_1234.AAE", {"?", "2024/05/IMG_1234 (2).AAE"}},
        {"IMG_1235.MOV", {"?", "2024/06/IMG_1235.MOV"}}}},
      {"Google Pixel's raw pair, only the cover's name held",
       {{"2024/05/PXL_20240517_123456789.RAW-01.COVER.jpg", "another cover"}},
       {"PXL_20240517_123456789.RAW-01.COVER.jpg", "PXL_20240517_123456789.RAW-02.ORIGINAL.dng"},
       {},
       {{"PXL_20240517_123456789.RAW-01.COVER.jpg", {"renamed", "2024/05/PXL_20240517_123456789.RAW-01.COVER (2).jpg"}},
        {"PXL_20240517_123456789.RAW-02.ORIGINAL.dng",
         {"renamed", "2024/05/PXL_20240517_123456789.RAW-02.ORIGINAL (2).dng"}}}},
      {"a GoPro recording's chapters past a month's end",
       {{"2024/05/GX020123.MP4", "another recording's chapter"}},
       {"GX010123.MP4", "GX020123.MP4", "GX010123.THM", "GX010124.MP4"},
       {{"GX020123.MP4", 6}},
       {{"GX010123.MP4", {"renamed", "2024/05/GX010123 (2).MP4"}},
        {"GX020123.MP4", {"renamed", "2024/05/GX020123 (2).MP4"}},
        {"GX010123.THM", {"?", "2024/05/GX010123 (2).THM"}},
        {"GX010124.MP4", {"?", "2024/05/GX010124.MP4"}}}},
  };
  for (const ShotCase& c : cases) {
    for (const auto order : {FaultyFileSystem::Order::Ascending, FaultyFileSystem::Order::Descending}) {
      for (const bool erase : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (order == FaultyFileSystem::Order::Ascending ? ", listed a-z" : ", listed z-a") +
                     (erase ? ", moved" : ", copied"));
        TempDir dir;
        const fs::path in = dir.path() / "in", out = dir.path() / "out";
        Tree card;
        for (const char* name : c.card) card[std::string("DCIM/100CANON/") + name] = std::string("content of ") + name;
        MakeTree(in, card);
        MakeTree(out, c.library);
        for (const char* name : c.card) {
          const auto other = c.otherMonth.find(name);
          fs::last_write_time(in / "DCIM/100CANON" / name, other == c.otherMonth.end() ? Day(16) : Day(1, other->second));
        }
        FaultyFileSystem faulty;
        faulty.SetListOrder(order);
        fsys::ScopedFileSystem use(faulty);
        std::map<std::string, Told> want;
        Tree after = c.library;
        for (const auto& [name, to] : c.placed) {
          const std::string source = "DCIM/100CANON/" + name;
          want[source] = {to.first == "?" ? (erase ? "moved" : "copied") : to.first, to.second, ""};
          after[to.second] = card.at(source);
        }
        const std::map<std::string, Told> plan = Tell(in, out, LibraryLike(), false, erase);
        // Who leads a shot is the listing's first still: compared apart.
        std::map<std::string, Told> planned = plan;
        for (auto& [source, t] : planned) t.with.clear();
        EXPECT_EQ(planned, want);
        EXPECT_EQ(Tell(in, out, LibraryLike(), true, erase), plan);
        EXPECT_EQ(Snapshot(out), after);
        if (!erase) {
          // Again: every file of every shot stands where this run put it.
          for (const auto& [source, t] : Tell(in, out, LibraryLike(), true, false))
            EXPECT_EQ(t.action, "identical") << source;
          EXPECT_EQ(Snapshot(out), after);
        }
      }
    }
  }
}

// Which file of a shot leads it, told to the caller: the others name it.
TEST(Shots, TheFilesOfAShotNameItsLeader) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.CR2", "raw"}, {"IMG_1.JPG", "jpeg"}, {"IMG_1.MOV", "clip"}, {"IMG_1.xmp", "edit"}});
  const std::map<std::string, Told> told = Tell(in, out, LibraryLike(), true, false);
  ASSERT_EQ(told.size(), 4u);
  const std::string leader = told.at("IMG_1.JPG").with.empty() ? "IMG_1.JPG" : "IMG_1.CR2";
  EXPECT_EQ(told.at(leader).with, "");
  EXPECT_EQ(told.at("IMG_1.MOV").with, leader);  // never a clip where a still leads
  EXPECT_EQ(told.at("IMG_1.xmp").with, "");      // a sidecar is told apart, by its media
  const std::string other = leader == "IMG_1.JPG" ? "IMG_1.CR2" : "IMG_1.JPG";
  EXPECT_EQ(told.at(other).with, leader);
}

// Without --sidecars a default run places each file by its own rule, as it
// always did: a Live Photo's clip into Video/, by its own date.
TEST(Shots, OnlyWithTheFilesThatGoWithAPhoto) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.jpg", "still"}, {"IMG_1.mov", "clip"}});
  CollectOptions options;
  const std::map<std::string, Told> told = Tell(in, out, options, true, false);
  EXPECT_EQ(told.at("IMG_1.jpg").destination, support::Today() + "/Images/others/IMG_1.jpg");
  EXPECT_EQ(told.at("IMG_1.mov").destination, support::Today() + "/Video/others/IMG_1.mov");
  EXPECT_EQ(told.at("IMG_1.mov").with, "");
}

// Of identical files under a plain name and a copy's, the plain one is
// placed and the copy found identical to it, whichever the listing gives
// first; a copy's name without its plain file beside is a name like any.
TEST(Shots, OfIdenticalFilesThePlainNameIsKept) {
  const struct {
    const char* copy;
    const char* plain;
  } cases[] = {{"IMG_0001 - Copy.JPG", "IMG_0001.JPG"}, {"IMG_0001 (1).JPG", "IMG_0001.JPG"},
               {"Copy of IMG_0001.JPG", "IMG_0001.JPG"}, {"IMG_0001-1.JPG", "IMG_0001.JPG"},
               {"IMG_0001 copy.JPG", "IMG_0001.JPG"}};
  for (const auto& c : cases) {
    for (const auto order : {FaultyFileSystem::Order::Ascending, FaultyFileSystem::Order::Descending}) {
      SCOPED_TRACE(std::string(c.copy) + (order == FaultyFileSystem::Order::Ascending ? ", listed a-z" : ", listed z-a"));
      TempDir dir;
      const fs::path in = dir.path() / "in", out = dir.path() / "out";
      MakeTree(in, {{std::string("Pictures/") + c.copy, "same bytes"},
                    {std::string("Pictures/") + c.plain, "same bytes"},
                    {"Pictures/IMG_0002 - Copy.JPG", "a copy whose plain file is gone"}});
      FaultyFileSystem faulty;
      faulty.SetListOrder(order);
      fsys::ScopedFileSystem use(faulty);
      CollectOptions options = LibraryLike();
      options.plainFirst = true;
      options.dateFrom = {DateSource::Name};
      for (const bool real : {false, true}) {
        const std::map<std::string, Told> told = Tell(in, out, options, real, false, true);
        EXPECT_EQ(told.at(std::string("Pictures/") + c.plain), (Told{"copied", std::string("others/") + c.plain, ""}));
        EXPECT_EQ(told.at(std::string("Pictures/") + c.copy).action, "identical");
      }
      EXPECT_EQ(Snapshot(out), (Tree{{std::string("others/") + c.plain, "same bytes"},
                                     {"others/IMG_0002 - Copy.JPG", "a copy whose plain file is gone"}}));
    }
  }
}

// A stop request while a shot is placed ends the run after all of it.
TEST(Shots, AStopNeverPartsAShot) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.CR2", "raw"}, {"IMG_1.JPG", "jpeg"}, {"IMG_1.xmp", "edit"}, {"IMG_2.JPG", "next"}});
  for (const char* name : {"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"})
    fs::last_write_time(in / name, Day(16));
  support::TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  bw.WorkerReportsProgress = bw.WorkerSupportsCancellation = true;
  FaultyFileSystem faulty;
  faulty.SetListOrder(FaultyFileSystem::Order::Ascending);
  support::Fault stop;
  stop.call = support::Call::RenameNoReplace;
  stop.pathContains = Native("IMG_1.");
  stop.before = [&](const Path&) { bw.CancelAsync(); };
  faulty.Add(stop);
  fsys::ScopedFileSystem use(faulty);
  FileHandler handler(in.native(), out.native(), LibraryLike());
  handler.StartExplore();
  handler.CopyFiles(true, bw);
  queue.Drain();
  EXPECT_EQ(Snapshot(out), (Tree{{"2024/05/IMG_1.CR2", "raw"}, {"2024/05/IMG_1.JPG", "jpeg"}, {"2024/05/IMG_1.xmp", "edit"}}));
  EXPECT_EQ(Snapshot(in), (Tree{{"IMG_2.JPG", "next"}}));
}

#ifndef _WIN32
// A run killed between the files of a shot, just as its leader's rename
// would begin, leaves the leader in the input; the next run places it
// beside the rest, under the number they took.
TEST(Shots, CutBetweenTheFilesOfAShotTheNextRunJoinsThem) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.CR2", "raw"}, {"IMG_1.JPG", "jpeg"}});
  MakeTree(out, {{"2024/05/IMG_1.CR2", "card 1 raw"}, {"2024/05/IMG_1.JPG", "card 1 jpeg"}});
  for (const char* name : {"IMG_1.CR2", "IMG_1.JPG"}) fs::last_write_time(in / name, Day(16));
  // Listed a-z, the raw leads: the JPEG goes first.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultyFileSystem faulty;
    faulty.SetListOrder(FaultyFileSystem::Order::Ascending);
    support::Fault cut;
    cut.call = support::Call::RenameNoReplace;
    cut.pathContains = Native("in/IMG_1.CR2");
    cut.before = [](const Path&) { ::_exit(0); };
    faulty.Add(cut);
    fsys::ScopedFileSystem use(faulty);
    FileHandler handler(in.native(), out.native(), LibraryLike());
    support::Run(handler, true);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the raw's rename never came";
  EXPECT_EQ(Snapshot(in), (Tree{{"IMG_1.CR2", "raw"}}));
  FileHandler again(in.native(), out.native(), LibraryLike());
  EXPECT_EQ(support::What(support::Run(again, true).error), "");
  EXPECT_EQ(Snapshot(in), Tree{});
  EXPECT_EQ(Snapshot(out), (Tree{{"2024/05/IMG_1.CR2", "card 1 raw"}, {"2024/05/IMG_1.JPG", "card 1 jpeg"},
                                 {"2024/05/IMG_1 (2).CR2", "raw"}, {"2024/05/IMG_1 (2).JPG", "jpeg"}}));
}
#endif

}  // namespace
