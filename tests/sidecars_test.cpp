// --sidecars: which files belong to a photo or video, the name each takes
// beside its media's final name, and runs that take them along: renamed in
// step, numbered with their media where their own name is taken, never
// alone, in the Copy tree, the plan against the copy and the move.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Layout.h"
#include "engine/rules/LibraryIndex.h"
#include "engine/rules/Sidecars.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"
#include "worker/BackgroundWorker.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Native;
using support::Snapshot;
using support::TempDir;
using support::Tree;

struct Owned {
  const char* sidecar;
  const char* owner;  // nullptr: none of the folder's media
};

// One folder's media, in collection order, and what each name belongs to.
TEST(Sidecars, EachBelongsToItsMediaByName) {
  const std::vector<std::pair<const char*, MediaKind>> media = {
      {"IMG_1234.CR3", MediaKind::Image},
      {"IMG_1234.JPG", MediaKind::Image},
      {"IMG_0002.HEIC", MediaKind::Image},
      {"IMG_E0002.HEIC", MediaKind::Image},
      {"IMG_0003.HEIC", MediaKind::Image},
      {"IMG_0003.MOV", MediaKind::Video},
      {"MVI_0004.MP4", MediaKind::Video},
      {"scan.jpg", MediaKind::Image},
      {"IMG_20190101_123456(1).jpg", MediaKind::Image},
      {"a_very_long_file_name_from_some_app_2015_export.jpg", MediaKind::Image},
      {"clip.mp4", MediaKind::Video},
  };
  const Owned cases[] = {
      // Edits: by the stem, or by the whole name; a shared one goes with
      // the first collected; letter case ignored.
      {"IMG_1234.xmp", "IMG_1234.CR3"},
      {"img_1234.XMP", "IMG_1234.CR3"},
      {"IMG_1234.JPG.xmp", "IMG_1234.JPG"},
      {"IMG_1234.CR3.xmp", "IMG_1234.CR3"},
      {"clip.xmp", "clip.mp4"},
      {"IMG_9999.xmp", nullptr},
      {".xmp", nullptr},
      // Apple's adjustments: a photo's only, the original's from iOS 16 on.
      {"IMG_0002.AAE", "IMG_0002.HEIC"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC"},
      {"IMG_0003.AAE", "IMG_0003.HEIC"},
      {"IMG_O0009.AAE", nullptr},
      {"IMG_Oabc.AAE", nullptr},
      {"MVI_0004.AAE", nullptr},
      // A camera's thumbnail: a video's only.
      {"MVI_0004.THM", "MVI_0004.MP4"},
      {"IMG_0003.THM", "IMG_0003.MOV"},
      {"IMG_1234.THM", nullptr},
      // Takeout: the whole name, the supplemental name, cut short where the
      // whole name is long, numbered after the extension.
      {"scan.jpg.json", "scan.jpg"},
      {"scan.jpg.supplemental-metadata.json", "scan.jpg"},
      {"scan.json", nullptr},
      {"scan.jpg.supplemental-metad.json", nullptr},  // too short a name to be cut
      {"IMG_20190101_123456.jpg(1).json", "IMG_20190101_123456(1).jpg"},
      {"IMG_20190101_123456.jpg(2).json", nullptr},
      {"IMG_20190101_123456.jpg.supplemental-metadata(1).json", "IMG_20190101_123456(1).jpg"},
      {"a_very_long_file_name_from_some_app_2015_expor.json", "a_very_long_file_name_from_some_app_2015_export.jpg"},
      {"a_very_long_file_name_from_some_app_2015_export.jpg.supp.json",
       "a_very_long_file_name_from_some_app_2015_export.jpg"},
      {"metadata.json", nullptr},
      // Not a sidecar's extension at all.
      {"IMG_1234.txt", nullptr},
  };
  sidecars::FolderMedia folder;
  for (const auto& [name, kind] : media) folder.Add(Native(name), kind);
  for (const Owned& c : cases) {
    SCOPED_TRACE(c.sidecar);
    const auto owner = folder.OwnerOf(Native(c.sidecar));
    if (!c.owner) {
      EXPECT_EQ(owner, std::nullopt);
      continue;
    }
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(media[*owner].first, std::string(c.owner));
  }
  EXPECT_TRUE(sidecars::MayBeOne(Native("x.XMP")));
  EXPECT_TRUE(sidecars::MayBeOne(Native("x.Json")));
  EXPECT_FALSE(sidecars::MayBeOne(Native("x.jpg")));
  EXPECT_FALSE(sidecars::MayBeOne(Native("xmp")));
}

struct Beside {
  const char* sidecar;
  const char* media;
  const char* placed;
  const char* expected;
};

TEST(Sidecars, EachTakesTheShapeOfItsNameAroundTheMediasFinalName) {
  const Beside cases[] = {
      {"IMG_1.xmp", "IMG_1.CR3", "IMG_1.CR3", "IMG_1.xmp"},  // kept whole where the media keeps its name
      {"img_1.XMP", "IMG_1.CR3", "IMG_1.CR3", "img_1.XMP"},
      {"IMG_1.xmp", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).xmp"},
      {"IMG_1.CR3.xmp", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).CR3.xmp"},
      {"img_1.cr3.XMP", "IMG_1.CR3", "IMG_1 (2).CR3", "IMG_1 (2).CR3.XMP"},
      {"IMG_1.xmp", "IMG_1.CR3", "Copy7IMG_1.CR3", "Copy7IMG_1.xmp"},
      {"IMG_1.CR3.xmp", "IMG_1.CR3", "Copy7IMG_1 (3).CR3", "Copy7IMG_1 (3).CR3.xmp"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "IMG_0002 (2).HEIC", "IMG_O0002 (2).AAE"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "Copy3IMG_0002.HEIC", "Copy3IMG_O0002.AAE"},
      {"MVI_4.THM", "MVI_4.MP4", "MVI_4 (2).MP4", "MVI_4 (2).THM"},
      {"scan.jpg.supplemental-metadata.json", "scan.jpg", "scan (2).jpg", "scan (2).jpg.supplemental-metadata.json"},
      {"x.jpg(1).json", "x(1).jpg", "x(1) (2).jpg", "x(1) (2).jpg.json"},
      {"long_nam.json", "long_name.jpg", "long_name (2).jpg", "long_name (2).jpg.json"},
      // The media found elsewhere under another name (--skip-duplicates).
      {"IMG_1.xmp", "IMG_1.CR3", "holiday.CR3", "holiday.xmp"},
      {"IMG_O0002.AAE", "IMG_0002.HEIC", "beach.HEIC", "beach.AAE"},
  };
  for (const Beside& c : cases)
    EXPECT_EQ(sidecars::NameBeside(Native(c.sidecar), Native(c.media), Native(c.placed)), Native(c.expected))
        << c.sidecar << " beside " << c.placed;
  // A name that would pass the longest a file system takes is cut, its
  // extension kept.
  const std::string stem(250, 'a');
  const Path cut =
      sidecars::NameBeside(Native(stem + ".jpg.xmp"), Native(stem + ".jpg"), Native(stem + " (2).jpg"));
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 4), Native(".xmp"));
}

struct Told {
  std::string source, action, destination, of;
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << t.source << ": " << t.action << " " << t.destination << (t.of.empty() ? "" : " of " + t.of);
}

// What a plan (or, with `real`, a run) tells of each file, in the order
// told, paths below INPUT and OUTPUT with "@" for the run folder; `left`,
// the sidecars it left in the input.
std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, bool erase, CollectOptions options = {},
                       bool skipDuplicates = false, std::vector<std::string>* left = nullptr) {
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  handler.SetLibraryOptions({skipDuplicates, {}});
  std::vector<Told> told;
  const auto rel = [](const fs::path& p, const fs::path& base) {
    return p.lexically_relative(base).generic_string();
  };
  const fs::path run = options.layout ? out : out / support::Today();
  handler.SetOutcomeHook(
      [&](const FileOutcome& o) {
        told.push_back({rel(fs::path(handler.Files()[o.index]), in), kActionNames[static_cast<int>(o.action)],
                        "@/" + rel(fs::path(o.destination), run), o.sidecarOf ? rel(fs::path(*o.sidecarOf), in) : ""});
      },
      false);
  if (real) {
    EXPECT_EQ(support::What(support::Run(handler, erase).error), "");
  } else {
    handler.StartExplore();
    handler.PlanRun(erase, nullptr);
  }
  if (left)
    for (const Path& s : handler.SidecarsLeft()) left->push_back(rel(fs::path(s), in));
  return told;
}

// By source: a run tells a media file's sidecars just before it.
std::vector<Told> BySource(std::vector<Told> t) {
  std::sort(t.begin(), t.end(), [](const Told& a, const Told& b) { return a.source < b.source; });
  return t;
}

// Runs `input` into `out` holding `before`, planned, then copied (and again:
// all of it identical by then) or moved: each tells `expected` ("?" for
// moved or copied), and OUTPUT ends holding each file where it was told.
void ExpectPlacedAsTold(const Tree& input, const Tree& before,
                        const std::vector<Told>& expected, const CollectOptions& options, bool skipDuplicates) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    MakeTree(in, input);
    MakeTree(out, before);
    std::vector<Told> want = expected;
    for (Told& t : want)
      if (t.action == "?") t.action = erase ? "moved" : "copied";
    const std::vector<Told> plan = BySource(Tell(in, out, false, erase, options, skipDuplicates));
    EXPECT_EQ(plan, BySource(want));
    EXPECT_EQ(BySource(Tell(in, out, true, erase, options, skipDuplicates)), plan);
    const fs::path run = options.layout ? out : out / support::Today();
    Tree sorted = before;
    for (const Told& t : want)
      sorted[(run / t.destination.substr(2)).lexically_normal().lexically_relative(out).generic_string()] =
          input.at(t.source);
    EXPECT_EQ(Snapshot(out), sorted);
    for (const auto& [path, content] : Snapshot(out)) EXPECT_EQ(path.find(") ("), std::string::npos) << path;
    if (erase) continue;
    for (const Told& t : Tell(in, out, true, false, options, skipDuplicates)) EXPECT_EQ(t.action, "identical") << t;
    EXPECT_EQ(Snapshot(out), sorted);
  }
}

Tree Below(Tree t, const std::string& prefix) {
  Tree out;
  for (auto& [path, content] : t) out[prefix + path] = std::move(content);
  return out;
}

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

layout::Layout Parsed(const char* text) {
  layout::ParseError error;
  auto l = layout::Parse(text, error);
  EXPECT_TRUE(l.has_value()) << text;
  return *l;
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

// Should another program take a sidecar's name in the instant between its
// photo's choice of a name and its placing, the sidecar stays in the input,
// told apart and counted with the files left; never numbered alone.
TEST(Sidecars, ASidecarWhoseNameIsTakenMeanwhileStaysInTheInput) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}});
    support::FaultyFileSystem faulty;
    support::Fault race;
    race.call = erase ? support::Call::RenameNoReplace : support::Call::CopyNew;
    race.pathContains = Native("IMG_1.xmp");
    race.before = [&](const Path&) {
      MakeTree(out / support::Today() / "Images/others", {{"IMG_1.xmp", "another program's"}});
    };
    faulty.Add(race);
    fsys::ScopedFileSystem use(faulty);
    CollectOptions options;
    options.sidecars = true;
    FileHandler handler(in.native(), out.native(), options);
    EXPECT_EQ(support::What(support::Run(handler, erase).error), "");
    EXPECT_EQ(Snapshot(out), (Tree{{support::Today() + "/Images/others/IMG_1.jpg", "p"},
                                   {support::Today() + "/Images/others/IMG_1.xmp", "another program's"}}));
    const Tree left = erase ? Tree{{"IMG_1.xmp", "e"}} : Tree{{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}};
    EXPECT_EQ(Snapshot(in), left);
    ASSERT_EQ(handler.SidecarsLeft().size(), 1u);
    EXPECT_EQ(fs::path(handler.SidecarsLeft()[0]), in / "IMG_1.xmp");
    EXPECT_EQ(handler.Skipped().at(Native(".xmp")), 1u);
  }
}

// Should another program take the photo's name once its edit stands beside
// it, the edit goes back and both take the next name.
TEST(Sidecars, APhotosNameTakenMeanwhileTakesItsSidecarsToTheNext) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}});
  support::FaultyFileSystem faulty;
  support::Fault race;
  race.call = support::Call::RenameNoReplace;
  race.pathContains = Native("IMG_1.jpg");
  race.before = [&](const Path&) { MakeTree(out / support::Today() / "Images/others", {{"IMG_1.jpg", "another's"}}); };
  faulty.Add(race);
  fsys::ScopedFileSystem use(faulty);
  CollectOptions options;
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  std::vector<std::string> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told.push_back(fs::path(o.destination).filename().string()); },
                         false);
  EXPECT_EQ(support::What(support::Run(handler, true).error), "");
  const std::string run = support::Today() + "/Images/others/";
  EXPECT_EQ(Snapshot(out), (Tree{{run + "IMG_1.jpg", "another's"}, {run + "IMG_1 (2).jpg", "p"},
                                 {run + "IMG_1 (2).xmp", "e"}}));
  EXPECT_EQ(Snapshot(in), Tree{});
  EXPECT_EQ(told, (std::vector<std::string>{"IMG_1 (2).xmp", "IMG_1 (2).jpg"}));
  EXPECT_TRUE(handler.SidecarsLeft().empty());
}

#ifndef _WIN32
// A run killed (in a child) between a photo and its edits has placed the
// edits first, beside the name the photo was to take, and left the photo
// in the input: a plain run again puts the photo beside them. So in its
// own folder and under a layout, where another photo of the name stands.
TEST(Sidecars, CutBetweenAPhotoAndItsEditsTheNextRunJoinsThem) {
  const struct {
    const char* what;
    std::optional<const char*> layout;
    const char* folder;  // below OUTPUT
  } cases[] = {{"its own folder", std::nullopt, nullptr}, {"a layout", "{kind}", "Images/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    const std::string folder = c.folder ? c.folder : support::Today() + "/Images/others/";
    MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}, {"IMG_1.AAE", "w"}});
    MakeTree(out, {{folder + "IMG_1.jpg", "another photo"}});
    CollectOptions options;
    options.sidecars = true;
    if (c.layout) options.layout = Parsed(*c.layout);
    // Killed, in a child, just as the photo's rename would begin.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      support::FaultyFileSystem faulty;
      support::Fault cut;
      cut.call = support::Call::RenameNoReplace;
      cut.pathContains = Native("in/IMG_1.jpg");
      cut.before = [](const Path&) { ::_exit(0); };
      faulty.Add(cut);
      fsys::ScopedFileSystem use(faulty);
      FileHandler handler(in.native(), out.native(), options);
      support::Run(handler, true);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the photo's rename never came";
    EXPECT_EQ(Snapshot(in), (Tree{{"IMG_1.jpg", "p"}}));
    EXPECT_EQ(Snapshot(out), (Tree{{folder + "IMG_1.jpg", "another photo"}, {folder + "IMG_1 (2).xmp", "e"},
                                   {folder + "IMG_1 (2).AAE", "w"}}));
    FileHandler again(in.native(), out.native(), options);
    EXPECT_EQ(support::What(support::Run(again, true).error), "");
    EXPECT_EQ(Snapshot(in), Tree{});
    EXPECT_EQ(Snapshot(out), (Tree{{folder + "IMG_1.jpg", "another photo"}, {folder + "IMG_1 (2).jpg", "p"},
                                   {folder + "IMG_1 (2).xmp", "e"}, {folder + "IMG_1 (2).AAE", "w"}}));
  }
}
#endif

// Across devices a photo and its edits are copied and flushed, then the
// edits' sources deleted before the photo's: a run killed between leaves
// the photo in the input, as above.
TEST(Sidecars, AcrossDevicesTheEditsSourcesGoBeforeThePhotos) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}});
  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(in.native());
  fsys::ScopedFileSystem use(faulty);
  CollectOptions options;
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  EXPECT_EQ(support::What(support::Run(handler, true).error), "");
  std::vector<std::string> removed;
  for (const support::CallRecord& r : faulty.Log())
    if (r.call == support::Call::Remove) removed.push_back(fs::path(r.path).filename().string());
  EXPECT_EQ(removed, (std::vector<std::string>{"IMG_1.xmp", "IMG_1.jpg"}));
}

// A stop request that comes while a photo is moved ends the run after its
// sidecars, never between them: a later run could not tell whose they are.
TEST(Sidecars, AStopWaitsForThePhotosSidecars) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_1.jpg", "p1"}, {"IMG_1.xmp", "e1"}, {"IMG_1.jpg.xmp", "w1"}, {"a/IMG_2.jpg", "p2"}});
  support::TaskQueue queue;
  BackgroundWorker bw(queue.Poster());
  bw.WorkerReportsProgress = bw.WorkerSupportsCancellation = true;
  support::FaultyFileSystem faulty;
  support::Fault stop;
  stop.call = support::Call::RenameNoReplace;
  stop.pathContains = Native("IMG_1.jpg");
  stop.before = [&](const Path&) { bw.CancelAsync(); };
  faulty.Add(stop);
  fsys::ScopedFileSystem use(faulty);
  CollectOptions options;
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  handler.StartExplore();
  handler.CopyFiles(true, bw);
  queue.Drain();
  const std::string run = support::Today() + "/Images/others/";
  EXPECT_EQ(Snapshot(out), (Tree{{run + "IMG_1.jpg", "p1"}, {run + "IMG_1.xmp", "e1"}, {run + "IMG_1.jpg.xmp", "w1"}}));
  EXPECT_EQ(Snapshot(in), (Tree{{"a/IMG_2.jpg", "p2"}}));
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
