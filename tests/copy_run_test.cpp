#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::RunResult;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// Under the run folder of today.
Tree Dated(const Tree& t) {
  Tree out;
  for (const auto& [rel, content] : t) out[support::Today() + "/" + rel] = content;
  return out;
}

// One source file per folder level keeps the walk's order fixed whatever the
// listing order: files of a folder come before its sub-folders.
const Tree kSources = {
    {"IMG-20240517-WA0003.jpg", "top"},
    {"notes.txt", "not media"},
    {"WhatsApp/IMG-20240517-WA0003.jpg", "wa"},
    {"WhatsApp/Media/IMG-20240517-WA0003.jpg", "wa deeper"},
};

TEST(CopyRun, CopiesIntoTheDatedTreeWithRepeatsUnderCopy) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  const RunResult r = support::Run(in.path(), out.path(), /*erase=*/false);
  ASSERT_EQ(support::What(r.error), "");
  EXPECT_EQ(Snapshot(out.path()), Dated({
                                       {"Images/2024/05/IMG-20240517-WA0003.jpg", "top"},
                                       {"Images/WhatsApp/2024/05/", ""},  // made for the repeats, left empty
                                       {"Copy/Images/WhatsApp/2024/05/Copy1IMG-20240517-WA0003.jpg", "wa"},
                                       {"Copy/Images/WhatsApp/2024/05/Copy2IMG-20240517-WA0003.jpg", "wa deeper"},
                                   }));
  EXPECT_EQ(Snapshot(in.path()), kSources);
  const auto src = [&](const std::string& rel) { return "coping '" + pathtext::ToUtf8(in.native(rel)) + "'"; };
  EXPECT_EQ(r.reports, (std::vector<support::Report>{{33, src("IMG-20240517-WA0003.jpg")},
                                                     {66, src("WhatsApp/IMG-20240517-WA0003.jpg")},
                                                     {100, src("WhatsApp/Media/IMG-20240517-WA0003.jpg")}}));
  // The same, as fields for callers that must not parse the text.
  const auto item = [&](std::size_t i, const std::string& rel) {
    return ProgressItem{i, 3, pathtext::ToUtf8(in.native(rel))};
  };
  EXPECT_EQ(r.items, (std::vector<ProgressItem>{item(0, "IMG-20240517-WA0003.jpg"),
                                                item(1, "WhatsApp/IMG-20240517-WA0003.jpg"),
                                                item(2, "WhatsApp/Media/IMG-20240517-WA0003.jpg")}));
}

TEST(CopyRun, MoveDeletesEverySourceItPlaced) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  const RunResult r = support::Run(in.path(), out.path(), /*erase=*/true);
  ASSERT_EQ(support::What(r.error), "");
  EXPECT_EQ(Snapshot(out.path()).size(), 4u);
  EXPECT_EQ(Snapshot(in.path()), (Tree{{"WhatsApp/Media/", ""}, {"notes.txt", "not media"}}));
  EXPECT_EQ(r.reports.size(), 3u);
}

#ifndef _WIN32
// /dev/shm is another file system than the temporary folder on this machine:
// there a move is a copy, a flush and a delete.
TEST(CopyRun, MoveAcrossFileSystems) {
  TempDir in("/dev/shm"), out;
  struct stat a, b;
  ASSERT_EQ(::stat(in.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(out.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system as " << out.path();
  const std::string big(3 << 20, 'x');
  MakeTree(in.path(), {{"a-20240101-b.mp4", big}, {"s/a.png", "png"}});
  const auto mtime = fs::last_write_time(in.path() / "a-20240101-b.mp4");
  const RunResult r = support::Run(in.path(), out.path(), /*erase=*/true);
  ASSERT_EQ(support::What(r.error), "");
  EXPECT_EQ(Snapshot(out.path()),
            Dated({{"Video/2024/01/a-20240101-b.mp4", big}, {"Images/others/a.png", "png"}}));
  EXPECT_EQ(Snapshot(in.path()), (Tree{{"s/", ""}}));
  EXPECT_EQ(fs::last_write_time(out.path() / support::Today() / "Video/2024/01/a-20240101-b.mp4"), mtime);
  EXPECT_EQ(r.reports.size(), 2u);
}
#endif

TEST(CopyRun, EmptyListCreatesNothingAndReportsNothing) {
  TempDir in, out;
  MakeTree(in.path(), {{"a.txt", "x"}});
  const RunResult r = support::Run(in.path(), out.path(), /*erase=*/true);
  EXPECT_EQ(support::What(r.error), "");
  EXPECT_TRUE(r.reports.empty());
  EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST(CopyRun, NamesDifferingInLetterCaseAreNotRepeats) {
  TempDir in, out;
  MakeTree(in.path(), {{"a.jpg", "lower"}, {"s/A.jpg", "upper"}});
  const RunResult r = support::Run(in.path(), out.path(), /*erase=*/false);
  ASSERT_EQ(support::What(r.error), "");
#ifdef _WIN32
  // One folder ignores letter case here: the second never replaces the first.
  EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "lower"}, {"Images/others/A (2).jpg", "upper"}}));
#else
  EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "lower"}, {"Images/others/A.jpg", "upper"}}));
#endif
}

TEST(CopyRun, SameDayRunsShareTheRunFolderAndNeverReplace) {
  TempDir in, out;
  MakeTree(in.path(), {{"a.jpg", "one"}, {"b.mov", "two"}});
  ASSERT_EQ(support::What(support::Run(in.path(), out.path(), false).error), "");
  // Identical content already there: counted as copied, not duplicated.
  ASSERT_EQ(support::What(support::Run(in.path(), out.path(), false).error), "");
  EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "one"}, {"Video/others/b.mov", "two"}}));
  // Other content under a taken name goes beside it, numbered.
  MakeTree(in.path(), {{"a.jpg", "changed"}});
  ASSERT_EQ(support::What(support::Run(in.path(), out.path(), false).error), "");
  MakeTree(in.path(), {{"a.jpg", "changed again"}});
  ASSERT_EQ(support::What(support::Run(in.path(), out.path(), true).error), "");
  EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "one"},
                                         {"Images/others/a (2).jpg", "changed"},
                                         {"Images/others/a (3).jpg", "changed again"},
                                         {"Video/others/b.mov", "two"}}));
  EXPECT_TRUE(fs::is_empty(in.path()));  // the move took b.mov too: identical, so its source went
}

// Counts the calls that place a file, and stops or fails on a chosen one.
class CountingFs : public fsys::FileSystem {
 public:
  fsys::FileSystem& real = fsys::Native();
  std::function<void(int)> onPlace;  // called with the 1-based count before each copy or rename of a source
  int places = 0;

  std::error_code List(const Path& f, const std::function<void(const fsys::DirEntry&)>& each) override {
    return real.List(f, each);
  }
  bool IsFolder(const Path& p) override { return real.IsFolder(p); }
  std::error_code MakeFolder(const Path& p) override { return real.MakeFolder(p); }
  std::error_code RenameNoReplace(const Path& a, const Path& b) override {
    if (!IsTemp(a)) Placing();
    return real.RenameNoReplace(a, b);
  }
  std::error_code Link(const Path& a, const Path& b) override { return real.Link(a, b); }
  std::error_code CopyNew(const Path& a, const Path& b, std::uint64_t& n, const fsys::CopyOptions& o) override {
    Placing();
    if (failCopyAt == places) {
      // Half the file written, then the disk is full.
      std::uint64_t ignored;
      real.CopyNew(a, b, ignored);
      fs::resize_file(fs::path(b), ignored / 2);
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real.CopyNew(a, b, n, o);
  }
  std::error_code Stat(const Path& p, fsys::FileState& s) override { return real.Stat(p, s); }
  std::error_code Compare(const Path& a, const Path& b, fsys::Sameness& s) override { return real.Compare(a, b, s); }
  std::error_code Digest(const Path& p, Hash128& d) override { return real.Digest(p, d); }
  std::error_code Flush(const Path& f, const std::vector<Path>& files) override { return real.Flush(f, files); }
  std::error_code Remove(const Path& p) override { return real.Remove(p); }

  int failCopyAt = 0;

 private:
  void Placing() {
    ++places;
    if (onPlace) onPlace(places);
  }
  static bool IsTemp(const Path& p) { return pathtext::ToUtf8(p).find(".brindlecot-") != std::string::npos; }
};

TEST(CopyRun, StopRequestEndsTheRunBetweenFiles) {
  for (const bool erase : {false, true}) {
    TempDir in, out;
    MakeTree(in.path(), {{"a.jpg", "1"}, {"s/b.jpg", "2"}, {"s/t/c.jpg", "3"}});
    support::TaskQueue queue;
    BackgroundWorker bw(queue.Poster());
    bw.WorkerReportsProgress = bw.WorkerSupportsCancellation = true;
    int reports = 0;
    bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs&) { ++reports; };
    CountingFs counting;
    counting.onPlace = [&](int n) {
      if (n == 1) bw.CancelAsync();  // arrives while the first file is in hand
    };
    fsys::ScopedFileSystem use(counting);
    FileHandler handler(in.path().native(), out.path().native());
    handler.StartExplore();
    handler.CopyFiles(erase, bw);
    queue.Drain();
    EXPECT_EQ(reports, 1) << erase;
    EXPECT_EQ(counting.places, 1) << erase;
    // The file in hand was finished: placed whole, and with erase its source gone.
    EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "1"}})) << erase;
    EXPECT_EQ(fs::exists(in.path() / "a.jpg"), !erase);
    EXPECT_TRUE(fs::exists(in.path() / "s/t/c.jpg"));
  }
}

TEST(CopyRun, FailureMidCopyKeepsEarlierFilesAndLeavesNoTemporary) {
  struct Config {
    const char* inputBase;
    bool erase;
    int failCopyAt;
  };
  const Config configs[] = {
      {"", false, 2},
#ifndef _WIN32
      // Another file system: a.jpg's rename is refused, then copied; b.jpg likewise.
      {"/dev/shm", true, 4},
#endif
  };
  const std::string big(1 << 16, 'b');
  for (const auto& c : configs) {
    TempDir in(*c.inputBase ? fs::path(c.inputBase) : fs::temp_directory_path()), out;
    MakeTree(in.path(), {{"a.jpg", "first"}, {"s/b.jpg", big}, {"s/t/c.jpg", "third"}});
    CountingFs counting;
    counting.failCopyAt = c.failCopyAt;
    fsys::ScopedFileSystem use(counting);
    const RunResult r = support::Run(in.path(), out.path(), c.erase);
    ASSERT_TRUE(r.error) << c.erase;
    try {
      std::rethrow_exception(r.error);
    } catch (const FileOperationError& e) {
      EXPECT_EQ(e.Operation(), FileOperation::Copy);
      EXPECT_EQ(e.FilePath(), in.native("s/b.jpg"));
      EXPECT_EQ(e.Reason(), std::errc::no_space_on_device);
    }
    // a.jpg placed (moved: the failure was b.jpg's own, and the batch
    // before it is finished), b.jpg untouched at its source, c.jpg not
    // reached, no temporary file.
    EXPECT_EQ(Snapshot(out.path()), Dated({{"Images/others/a.jpg", "first"}}));
    Tree left = {{"s/b.jpg", big}, {"s/t/c.jpg", "third"}};
    if (!c.erase) left["a.jpg"] = "first";
    EXPECT_EQ(Snapshot(in.path()), left);
    EXPECT_EQ(r.reports.size(), 1u);
  }
}

}  // namespace
