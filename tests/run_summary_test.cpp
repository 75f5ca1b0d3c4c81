// The counts and the listing of files left behind that the command line's
// summary and the window's end line both show.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/run/RunSummary.h"
#include "support/TempTree.h"

namespace {

using support::MakeTree;
using support::TempDir;

std::unordered_map<Path, std::size_t> Skipped(const std::vector<std::pair<std::string, std::size_t>>& counts) {
  std::unordered_map<Path, std::size_t> skipped;
  for (const auto& [ext, n] : counts) skipped[pathtext::FromUtf8(ext)] = n;
  return skipped;
}

TEST(RunSummary, ListsWhatWasLeftMostFirstThenByExtension) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> skipped;
    std::vector<LeftKind> expected;
  } cases[] = {
      {"nothing left", {}, {}},
      {"most first; the case as written",
       {{".HEIC", 50}, {".JPG", 300}, {".jpg ", 1}},
       {{".JPG", 300, true}, {".HEIC", 50, true}, {".jpg ", 1, false}}},
      {"ties by extension; none sorts first",
       {{".txt", 2}, {"", 2}, {".JPG", 2}, {".\u00e9t\u00e9", 2}},
       {{"", 2, false}, {".JPG", 2, true}, {".txt", 2, false}, {".\u00e9t\u00e9", 2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NotCollected left = ListNotCollected(Skipped(c.skipped));
    EXPECT_EQ(left.kinds, c.expected);
    std::size_t files = 0;
    for (const auto& [ext, n] : c.skipped) files += n;
    EXPECT_EQ(left.files, files);
    std::size_t media = 0;
    for (const auto& k : c.expected) media += k.media ? k.files : 0;
    EXPECT_EQ(left.media, media);
  }
}

TEST(RunSummary, ExtensionLabelShowsNoneAndSpaces) {
  const struct {
    std::string extension;
    std::string label;
  } cases[] = {
      {".JPG", ".JPG"},
      {"", "without extension"},
      {".JPG ", "'.JPG '"},
      {". jpg", "'. jpg'"},
      {".\u00e9t\u00e9", ".\u00e9t\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionLabel(c.extension), c.label) << c.extension;
}

// The files a run collected from below junk folders: counted once each,
// under the topmost junk folder below INPUT, whose names are given each
// once; INPUT's own name and the file's own name do not count.
TEST(RunSummary, CollectedFromJunkCountsTheTopmostJunkFolder) {
  const struct {
    std::vector<std::string> files;  // below "/in/.photos/"
    std::size_t count;
    std::vector<std::string> folders;
    bool more;
  } cases[] = {
      {{"a.jpg", ".b.jpg", "DCIM/Camera/c.jpg"}, 0, {}, false},
      {{"DCIM/.thumbnails/1.jpg", "DCIM/.thumbnails/2.jpg", "x.jpg"}, 2, {".thumbnails"}, false},
      {{"#recycle/.thumbnails/a.jpg", "@eaDir/x/y.jpg"}, 2, {"#recycle", "@eaDir"}, false},
      {{".a/1.jpg", ".b/1.jpg", ".c/1.jpg", ".d/1.jpg", ".a/2.jpg"}, 5, {".a", ".b", ".c"}, true},
  };
  for (const auto& c : cases) {
    std::vector<Path> files;
    for (const std::string& f : c.files) files.push_back(pathtext::FromUtf8("/in/.photos/" + f));
    const FromJunk found = CollectedFromJunk(files, pathtext::FromUtf8("/in/.photos"));
    EXPECT_EQ(found.files, c.count) << c.files.front();
    EXPECT_EQ(found.folders, c.folders) << c.files.front();
    EXPECT_EQ(found.moreFolders, c.more) << c.files.front();
  }
}

// Fed from a real run's outcome hook and scan: each file counted once, by
// what became of it, and the files passed over listed as the scan met them.
TEST(RunSummary, CountsARunThroughItsOutcomeHook) {
  TempDir root;
  MakeTree(root.path() / "in", {{"a.jpg", "a"},
                                {"b.jpg", "b"},
                                {"s/a.jpg", "a2"},
                                {"s/c.png", "c"},
                                {"s/IMG_1.JPG", "j"},
                                {"s/IMG_2.JPG", "j"},
                                {"notes", "n"}});
  const std::string day = support::Today();
  // b.jpg stands already; c.png's name is held by another file.
  MakeTree(root.path() / "out", {{day + "/Images/others/b.jpg", "b"}, {day + "/Images/others/c.png", "other"}});
  FileHandler handler(root.native("in"), root.native("out"));
  RunCounts counts;
  handler.SetOutcomeHook([&](const FileOutcome& f) { counts.Add(f); }, false);
  const support::RunResult run = support::Run(handler, /*erase=*/false);
  ASSERT_FALSE(run.error) << support::What(run.error);

  using A = FileOutcome::Action;
  // a.jpg twice: the second goes to the Copy tree under its planned name.
  EXPECT_EQ(counts.Of(A::Copied), 2u);
  EXPECT_EQ(counts.Of(A::Identical), 1u);
  EXPECT_EQ(counts.Of(A::Renamed), 1u);
  EXPECT_EQ(counts.Of(A::Moved), 0u);
  EXPECT_EQ(counts.Placed(), 3u);
  EXPECT_EQ(counts.Handled(), handler.Files().size());
  const NotCollected left = ListNotCollected(handler.Skipped());
  EXPECT_EQ(left.kinds, (std::vector<LeftKind>{{".JPG", 2, true}, {"", 1, false}}));
  EXPECT_EQ(left.media, 2u);
  EXPECT_EQ(left.files, 3u);
}

}  // namespace
