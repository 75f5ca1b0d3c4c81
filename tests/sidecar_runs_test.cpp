// --sidecars in runs that take them along: renamed in step, numbered with
// their media where their own name is taken, never alone, in the Copy tree,
// the plan against the copy and the move; left unless asked for, and read
// for the date taken all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Sidecars.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"
#include "SidecarRuns.h"

namespace {

namespace fs = std::filesystem;
using namespace sidecar_runs;
using support::MakeTree;
using support::Native;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// One folder a level, so that the list's order is fixed: a photo whose
// name an earlier run holds with other bytes, its two edits along; a photo
// whose edit's name another file holds, numbered with it so that the
// other edit never stands beside it under its name; the same name again
// below, which goes to the Copy tree; another photo of that stem, whose
// edit's name both the other edit and the first photo's hold; an edit of
// no photo, left.
TEST(Sidecars, TakenAlongRenamedInStepAndNumberedWhereTaken) {
  const Tree input = {{"IMG_1.jpg", "photo 1"},         {"IMG_1.xmp", "edit 1"},
                      {"IMG_1.jpg.xmp", "edit 1 whole"}, {"a/IMG_2.jpg", "photo 2"},
                      {"a/IMG_2.xmp", "edit 2"},         {"a/b/IMG_1.jpg", "another photo 1"},
                      {"a/b/IMG_1.xmp", "its edit"},     {"a/b/c/lonely.xmp", "no photo"},
                      {"a/b/c/IMG_2.png", "png 2"},      {"a/b/c/IMG_2.xmp", "png edit"}};
  const Tree before = {{"Images/others/IMG_1.jpg", "an earlier photo 1"}, {"Images/others/IMG_2.xmp", "other edit"}};
  const std::vector<Told> expected = {
      {"IMG_1.jpg", "renamed", "@/Images/others/IMG_1 (2).jpg", ""},
      {"IMG_1.xmp", "?", "@/Images/others/IMG_1 (2).xmp", "IMG_1.jpg"},
      {"IMG_1.jpg.xmp", "?", "@/Images/others/IMG_1 (2).jpg.xmp", "IMG_1.jpg"},
      {"a/IMG_2.jpg", "renamed", "@/Images/others/IMG_2 (2).jpg", ""},
      {"a/IMG_2.xmp", "?", "@/Images/others/IMG_2 (2).xmp", "a/IMG_2.jpg"},
      {"a/b/IMG_1.jpg", "?", "@/Copy/Images/others/Copy5IMG_1.jpg", ""},
      {"a/b/IMG_1.xmp", "?", "@/Copy/Images/others/Copy5IMG_1.xmp", "a/b/IMG_1.jpg"},
      {"a/b/c/IMG_2.png", "renamed", "@/Images/others/IMG_2 (3).png", ""},
      {"a/b/c/IMG_2.xmp", "?", "@/Images/others/IMG_2 (3).xmp", "a/b/c/IMG_2.png"},
  };
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    MakeTree(in, input);
    MakeTree(out / support::Today(), before);
    std::vector<Told> want = expected;
    for (Told& t : want)
      if (t.action == "?") t.action = erase ? "moved" : "copied";
    // A folder's sidecars come after its media, in listing order.
    const auto inOrder = [](std::vector<Told> t) {
      std::sort(t.begin(), t.end(), [](const Told& a, const Told& b) { return a.source < b.source; });
      return t;
    };
    const std::vector<Told> plan = inOrder(Tell(in, out, false, erase));
    EXPECT_EQ(plan, inOrder(want));
    EXPECT_EQ(inOrder(Tell(in, out, true, erase)), plan);

    Tree sorted = Below(before, support::Today() + "/");
    for (const Told& t : want) sorted[support::Today() + t.destination.substr(1)] = input.at(t.source);
    EXPECT_EQ(Snapshot(out), sorted);
    if (erase) {
      EXPECT_EQ(Snapshot(in), (Tree{{"a/b/c/lonely.xmp", "no photo"}}));
      continue;
    }
    EXPECT_EQ(Snapshot(in), input);
    // Again: everything stands where this run would put it.
    for (const Told& t : Tell(in, out, true, false)) EXPECT_EQ(t.action, "identical") << t;
    EXPECT_EQ(Snapshot(out), sorted);
  }
}

// Many photos of one name meet in one folder (a layout), one a level so
// that the list's order is fixed, each with an edit of its own. OUTPUT
// holds some of them: one beside another edit, which is placed again with
// its own under the first number where both fit (never counted identical
// and its edit numbered alone); one with its very edit, identical both;
// one with none, whose edit joins it. A free name beside an edit of no
// photo is passed over. The last repeats a photo this run placed, with an
// edit of its own: placed again too. So with or without --skip-duplicates.
TEST(Sidecars, EachStandsOnlyBesideItsOwnPhotosName) {
  const Tree input = {{"IMG_1.jpg", "p0"},           {"IMG_1.xmp", "e0"},         {"a/IMG_1.jpg", "p1"},
                      {"a/IMG_1.xmp", "e1"},         {"a/b/IMG_1.jpg", "p2"},     {"a/b/IMG_1.xmp", "e2"},
                      {"a/b/c/IMG_1.jpg", "p3"},     {"a/b/c/IMG_1.xmp", "e3"},   {"a/b/c/d/IMG_1.jpg", "p4"},
                      {"a/b/c/d/IMG_1.xmp", "e4"},   {"a/b/c/d/e/IMG_1.jpg", "p1"}, {"a/b/c/d/e/IMG_1.xmp", "e5"}};
  const Tree before = {{"all/IMG_1.jpg", "p0"},     {"all/IMG_1.xmp", "another edit"},
                       {"all/IMG_1 (2).jpg", "p2"}, {"all/IMG_1 (2).xmp", "e2"},
                       {"all/IMG_1 (3).jpg", "p3"}, {"all/IMG_1 (4).xmp", "an edit of no photo"}};
  const std::vector<Told> expected = {
      {"IMG_1.jpg", "renamed", "@/all/IMG_1 (5).jpg", ""},
      {"IMG_1.xmp", "?", "@/all/IMG_1 (5).xmp", "IMG_1.jpg"},
      {"a/IMG_1.jpg", "renamed", "@/all/IMG_1 (6).jpg", ""},
      {"a/IMG_1.xmp", "?", "@/all/IMG_1 (6).xmp", "a/IMG_1.jpg"},
      {"a/b/IMG_1.jpg", "identical", "@/all/IMG_1 (2).jpg", ""},
      {"a/b/IMG_1.xmp", "identical", "@/all/IMG_1 (2).xmp", "a/b/IMG_1.jpg"},
      {"a/b/c/IMG_1.jpg", "identical", "@/all/IMG_1 (3).jpg", ""},
      {"a/b/c/IMG_1.xmp", "?", "@/all/IMG_1 (3).xmp", "a/b/c/IMG_1.jpg"},
      {"a/b/c/d/IMG_1.jpg", "renamed", "@/all/IMG_1 (7).jpg", ""},
      {"a/b/c/d/IMG_1.xmp", "?", "@/all/IMG_1 (7).xmp", "a/b/c/d/IMG_1.jpg"},
      {"a/b/c/d/e/IMG_1.jpg", "renamed", "@/all/IMG_1 (8).jpg", ""},
      {"a/b/c/d/e/IMG_1.xmp", "?", "@/all/IMG_1 (8).xmp", "a/b/c/d/e/IMG_1.jpg"},
  };
  CollectOptions options;
  options.layout = Parsed("all");
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "--skip-duplicates" : "own names");
    ExpectPlacedAsTold(input, before, expected, options, skip);
  }
}

// A photo identical to a file OUTPUT holds, under its own name or (with
// --skip-duplicates) anywhere, whose edit's name beside that file holds
// another edit: placed again with its edit, never counted identical. One
// whose edit's name there is free counts identical and takes its edit there.
TEST(Sidecars, IdenticalOnlyWhereItsSidecarsCanStandBeside) {
  const Tree input = {{"IMG_1.jpg", "p"},         {"IMG_1.xmp", "new edit"}, {"a/trip.jpg", "t"},
                      {"a/trip.xmp", "trip edit"}, {"a/b/holiday.jpg", "h"}, {"a/b/holiday.xmp", "holiday edit"}};
  const std::string run = support::Today() + "/Images/others/";
  const Tree before = {{run + "IMG_1.jpg", "p"}, {run + "IMG_1.xmp", "old edit"}, {"2018/x.jpg", "t"},
                       {"2018/x.xmp", "x's own edit"}, {"2019/h.jpg", "h"}};
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "--skip-duplicates" : "own names");
    std::vector<Told> expected = {
        {"IMG_1.jpg", "renamed", "@/Images/others/IMG_1 (2).jpg", ""},
        {"IMG_1.xmp", "?", "@/Images/others/IMG_1 (2).xmp", "IMG_1.jpg"},
        {"a/trip.jpg", "?", "@/Images/others/trip.jpg", ""},
        {"a/trip.xmp", "?", "@/Images/others/trip.xmp", "a/trip.jpg"},
        {"a/b/holiday.jpg", "?", "@/Images/others/holiday.jpg", ""},
        {"a/b/holiday.xmp", "?", "@/Images/others/holiday.xmp", "a/b/holiday.jpg"},
    };
    if (skip) {
      expected[4] = {"a/b/holiday.jpg", "identical", "@/../2019/h.jpg", ""};
      expected[5] = {"a/b/holiday.xmp", "?", "@/../2019/h.xmp", "a/b/holiday.jpg"};
    }
    ExpectPlacedAsTold(input, before, expected, {}, skip);
  }
}

// A Live Photo's edit belongs to the still, whatever the listing order; its
// thumbnail to the clip. The clip goes with its still, into its folder.
TEST(Sidecars, ALivePhotosEditGoesWithTheStill) {
  for (const bool clipFirst : {false, true}) {
    SCOPED_TRACE(clipFirst ? "clip listed first" : "still listed first");
    sidecars::FolderMedia folder;
    const std::size_t still = clipFirst ? 1 : 0, clip = 1 - still;
    for (std::size_t i = 0; i < 2; ++i)
      folder.Add(Native(i == still ? "IMG_1234.HEIC" : "IMG_1234.MOV"), i == still ? MediaKind::Image : MediaKind::Video);
    EXPECT_EQ(folder.OwnerOf(Native("IMG_1234.xmp")), still);
    EXPECT_EQ(folder.OwnerOf(Native("img_1234.XMP")), still);
    EXPECT_EQ(folder.OwnerOf(Native("IMG_1234.AAE")), still);
    EXPECT_EQ(folder.OwnerOf(Native("IMG_1234.THM")), clip);
    EXPECT_EQ(folder.OwnerOf(Native("IMG_1234.MOV.xmp")), clip);
  }
  // Through a run: each beside its own media, the still's folder the shot's.
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1234.HEIC", "still"}, {"IMG_1234.MOV", "clip"}, {"IMG_1234.xmp", "edit"}, {"IMG_1234.THM", "thumb"}});
  CollectOptions options;
  options.ignoreCase = true;
  options.extra = {{Native("heic"), MediaKind::Image}};
  const std::vector<Told> plan = BySource(Tell(in, out, false, true, options));
  EXPECT_EQ(BySource(Tell(in, out, true, true, options)), plan);
  ASSERT_EQ(plan.size(), 4u);
  // By source: .HEIC, .MOV, .THM, .xmp.
  const auto folderOf = [](const Told& t) { return fs::path(t.destination).parent_path(); };
  EXPECT_EQ(plan[3].of, "IMG_1234.HEIC");
  EXPECT_EQ(folderOf(plan[3]), folderOf(plan[0]));
  EXPECT_EQ(plan[2].of, "IMG_1234.MOV");
  EXPECT_EQ(folderOf(plan[2]), folderOf(plan[1]));
  EXPECT_EQ(folderOf(plan[1]), folderOf(plan[0]));
}

// Without --sidecars, a sidecar stays where it is, counted as any other
// file; with it, only those of a collected media go.
TEST(Sidecars, StayUnlessAskedForOrWithoutTheirMedia) {
  TempDir dir;
  const fs::path in = dir.path() / "in";
  MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}, {"IMG_2.JPG", "uncollected"}, {"IMG_2.xmp", "e2"}});
  for (const bool sidecars : {false, true}) {
    CollectOptions options;
    options.sidecars = sidecars;
    FileHandler handler(in.native(), (dir.path() / "out").native(), options);
    handler.StartExplore();
    std::vector<std::string> files;
    for (const Path& f : handler.Files()) files.push_back(fs::path(f).filename().string());
    const std::vector<std::string> expected =
        sidecars ? std::vector<std::string>{"IMG_1.jpg", "IMG_1.xmp"} : std::vector<std::string>{"IMG_1.jpg"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(handler.Skipped().at(Native(".xmp")), sidecars ? 1u : 2u);
  }
}

// A sidecar dates its media under `taken` whether or not it goes with it,
// and is then left in INPUT; a run dating by other sources never opens,
// stats or lists a sidecar's path.
TEST(Sidecars, ReadForTheDateTakenAloneWithoutTheSwitch) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:DateTimeOriginal=\"2019-03-04T05:06:07\"/>"
      "</rdf:RDF></x:xmpmeta>\n";
  const struct {
    std::vector<DateSource> from;
    const char* folder;  // where the photo lands below the run folder
    bool read;           // whether the sidecar is read
  } cases[] = {
      {{DateSource::Taken}, "Images/2019/03/", true},
      {{DateSource::NameAny, DateSource::Taken}, "Images/2019/03/", true},
      {{DateSource::Name}, "Images/others/", false},
      {{DateSource::Name, DateSource::Modified}, "Images/2024/01/", false},
  };
  for (const auto& c : cases) {
    std::string from;
    for (DateSource s : c.from) from += std::string(DateSourceName(s)) + " ";
    SCOPED_TRACE(from);
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    MakeTree(in, {{"IMG_1.jpg", "a photo with no date in it"}, {"IMG_1.xmp", xmp}});
    const std::chrono::sys_seconds noon = std::chrono::sys_days{std::chrono::January / 20 / 2024} + std::chrono::hours{12};
    fs::last_write_time(in / "IMG_1.jpg", std::chrono::file_clock::from_sys(noon));
    support::TaskQueue queue;
    BackgroundWorker bw(queue.Poster());
    bw.WorkerReportsProgress = true;
    support::FaultyFileSystem faulty;
    fsys::ScopedFileSystem use(faulty);
    CollectOptions options;
    options.dateFrom = c.from;
    FileHandler handler(in.native(), out.native(), options);
    handler.StartExplore();
    handler.CopyFiles(true, bw);
    queue.Drain();
    EXPECT_EQ(Snapshot(out), (Tree{{support::Today() + "/" + c.folder + "IMG_1.jpg", "a photo with no date in it"}}));
    EXPECT_EQ(Snapshot(in), (Tree{{"IMG_1.xmp", xmp}}));
    bool read = false;
    for (const support::CallRecord& r : faulty.Log()) {
      const bool sidecar = r.path.find(Native("IMG_1.xmp")) != Path::npos;
      EXPECT_TRUE(!sidecar || r.call == support::Call::OpenToRead) << support::CallName(r.call);
      read = read || sidecar;
    }
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
