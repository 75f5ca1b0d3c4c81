// --sidecars when something comes between a photo and its sidecars: another
// program taking a name meanwhile, a run killed, the copy across devices,
// a stop request.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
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

#ifndef _WIN32
// Where a rename cannot refuse to replace, a move killed between its link
// and its unlink leaves an edit under both names. The next run counts it as
// placed and takes its old name away before the photo's rename, which waits
// for no flush: killed just then, the photo is still in the input with
// nothing else of its shot; run on, the edit is told identical, its source gone.
TEST(Sidecars, AnEditLeftUnderTwoNamesGoesBeforeItsPhoto) {
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "killed at the photo's rename" : "run on");
    TempDir dir;
    const fs::path in = dir.path() / "in", out = dir.path() / "out";
    const std::string folder = support::Today() + "/Images/others/";
    MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}});
    fs::create_directories(out / folder);
    fs::create_hard_link(in / "IMG_1.xmp", out / folder / "IMG_1.xmp");
    CollectOptions options;
    options.sidecars = true;
    const auto run = [&](bool kill, std::vector<std::string>* told) {
      support::FaultyFileSystem faulty;
      faulty.SetNoReplaceRename(false);
      if (kill) {
        support::Fault at;
        at.call = support::Call::RenameNoReplace;
        at.pathContains = Native("in/IMG_1.jpg");
        at.before = [](const Path&) { ::_exit(0); };
        faulty.Add(at);
      }
      fsys::ScopedFileSystem use(faulty);
      FileHandler handler(in.native(), out.native(), options);
      if (told)
        handler.SetOutcomeHook(
            [&](const FileOutcome& o) {
              told->push_back(fs::path(o.destination).filename().string() + " " + kActionNames[int(o.action)]);
            },
            false);
      EXPECT_EQ(support::What(support::Run(handler, true).error), "");
    };
    if (cut) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        run(true, nullptr);
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the photo's rename never came";
      EXPECT_EQ(Snapshot(in), (Tree{{"IMG_1.jpg", "p"}})) << "the edit's old name outlived the photo's rename";
      EXPECT_EQ(Snapshot(out), (Tree{{folder + "IMG_1.xmp", "e"}}));
      run(false, nullptr);  // a plain run joins them
    } else {
      std::vector<std::string> told;
      run(false, &told);
      EXPECT_EQ(told, (std::vector<std::string>{"IMG_1.xmp identical", "IMG_1.jpg moved"}));
    }
    EXPECT_EQ(Snapshot(in), Tree{});
    EXPECT_EQ(Snapshot(out), (Tree{{folder + "IMG_1.jpg", "p"}, {folder + "IMG_1.xmp", "e"}}));
    EXPECT_EQ(fs::hard_link_count(out / folder / "IMG_1.xmp"), 1u);
  }
}

// Where names are taken by placeholders (exFAT, FAT), a run killed in the
// middle of a shot leaves the placeholder it had stamped at the photo's
// name or its edit's: the next run takes that name back, as a lone file
// does, and the shot keeps its own names. An empty file without the stamp
// is not known to be ours, nor one where renames never make placeholders:
// it stays, and the shot takes the next name.
TEST(Sidecars, APlaceholderAKilledRunLeftIsTakenBackForTheShot) {
  const std::string folder = support::Today() + "/Images/others/";
  const struct {
    const char* what;
    bool placeholders;  // renames take names by placeholders
    Tree before;        // below OUTPUT, as the killed run left it ("@": a stamped placeholder)
    Tree after;
  } cases[] = {
      {"at the photo's name, its edit placed", true, {{"IMG_1.jpg", "@"}, {"IMG_1.xmp", "e"}},
       {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}}},
      {"at the edit's name", true, {{"IMG_1.xmp", "@"}}, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}}},
      {"at both names", true, {{"IMG_1.jpg", "@"}, {"IMG_1.xmp", "@"}}, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}}},
      {"an empty file, not stamped", true, {{"IMG_1.jpg", ""}},
       {{"IMG_1.jpg", ""}, {"IMG_1 (2).jpg", "p"}, {"IMG_1 (2).xmp", "e"}}},
      {"where renames refuse to replace", false, {{"IMG_1.jpg", "@"}},
       {{"IMG_1.jpg", ""}, {"IMG_1 (2).jpg", "p"}, {"IMG_1 (2).xmp", "e"}}},
  };
  for (const auto& c : cases)
    for (const bool erase : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (erase ? ", move" : ", copy"));
      TempDir dir;
      const fs::path in = dir.path() / "in", out = dir.path() / "out";
      MakeTree(in, {{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}});
      for (const auto& [name, content] : c.before) {
        MakeTree(out / folder, {{name, content == "@" ? "" : content}});
        if (content == "@") {
          const auto stamp = fsys::kPlaceholderSeconds * fsys::kTicksPerSecond;
          ASSERT_FALSE(fsys::Native().SetModified((out / folder / name).native(), stamp));
        }
      }
      Tree after;
      for (const auto& [name, content] : c.after) after[folder + name] = content;
      support::FaultyFileSystem faulty;
      faulty.SetPlaceholders(c.placeholders);
      fsys::ScopedFileSystem use(faulty);
      CollectOptions options;
      options.sidecars = true;
      FileHandler handler(in.native(), out.native(), options);
      EXPECT_EQ(support::What(support::Run(handler, erase).error), "");
      EXPECT_EQ(Snapshot(out), after);
      EXPECT_EQ(Snapshot(in), erase ? Tree{} : (Tree{{"IMG_1.jpg", "p"}, {"IMG_1.xmp", "e"}}));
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

}  // namespace
