// --sidecars: which files belong to a photo or video, the name each takes
// beside its media's final name, and runs that take them along: renamed in
// step, numbered where their own name is taken, in the Copy tree, the plan
// against the copy and the move.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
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

// What a plan (or, with `real`, a run) tells of each file, in list order,
// paths below INPUT and OUTPUT with "@" for the run folder.
std::vector<Told> Tell(const fs::path& in, const fs::path& out, bool real, bool erase) {
  CollectOptions options;
  options.sidecars = true;
  FileHandler handler(in.native(), out.native(), options);
  std::vector<Told> told;
  const auto rel = [](const fs::path& p, const fs::path& base) {
    return p.lexically_relative(base).generic_string();
  };
  const fs::path run = out / support::Today();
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
  return told;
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
