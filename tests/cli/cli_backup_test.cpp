// brindlecot-sort --backup DIR: a move leaves the card empty only with two
// whole copies, the backup folders refused where they overlap INPUT or
// OUTPUT, and what a dry run, --json and the summary say of each copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

const Tree kCard = {
    {"DCIM/IMG-20240517-WA0003.jpg", "one photo"},
    {"DCIM/IMG-20240518-WA0004.jpg", "another photo"},
    {"DCIM/clip.mp4", "a clip"},
    {"notes.txt", "not media"},
};

TEST(Backup, AMoveLeavesTheCardEmptyWithEveryPhotoInBothAndItsUndoPutsItBack) {
  // The backup on another file system where there is one, as a USB disk is.
  TempDir dir, other(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  const fs::path in = dir.path() / "card", out = dir.path() / "library", backup = other.path() / "usb";
  const fs::path journal = dir.path() / "run.jsonl";
  MakeTree(in, kCard);
  // A backup folder must exist: one not mounted is never made on the disk below.
  Result r = RunSort({"--backup", backup.string(), in.string(), out.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("brindlecot-sort: backup folder not found: " + backup.string() + "\n", 0), 0u) << r.err;
  fs::create_directories(backup);
  r = RunSort({"--journal", journal.string(), "--backup", backup.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 files moved, each with 1 backup"), std::string::npos) << r.err;
  const Tree library = Snapshot(out);
  EXPECT_EQ(library.size(), 3u);
  EXPECT_EQ(Snapshot(backup), library);  // byte for byte, under the same paths
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/", ""}, {"notes.txt", "not media"}}));

  r = RunSort({"--undo", journal.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 files put back, 3 copies removed"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(in), kCard);
  EXPECT_EQ(Snapshot(backup), Tree{});
}

TEST(Backup, AFolderThatOverlapsInputOrOutputIsRefused) {
  struct Case {
    const char* backup;  // below the test's folder
    const char* says;
  };
  const Case cases[] = {
      {"card/backup", "--backup '{}' lies inside INPUT"},
      {"library/backup", "--backup '{}' lies inside OUTPUT"},
      {"", "OUTPUT lies inside --backup '{}'"},
      {"library", "--backup '{}' is OUTPUT"},
      {"link-to-library", "--backup '{}' is OUTPUT"},  // compared by real paths
  };
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "library";
  MakeTree(in, kCard);
  fs::create_directories(out);
  fs::create_directory_symlink(out, dir.path() / "link-to-library");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    const std::string given = (dir.path() / c.backup).string();
    std::string says = c.says;
    says.replace(says.find("{}"), 2, given);
    const Result r = RunSort({"--backup", given, in.string(), out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("brindlecot-sort: " + says, 0), 0u) << r.err;
    EXPECT_EQ(Snapshot(in), kCard);
    EXPECT_TRUE(fs::is_empty(out));
  }
  // INPUT inside the backup folder, and one folder given twice.
  const fs::path elsewhere = dir.path() / "usb";
  MakeTree(elsewhere / "card", kCard);
  fs::create_directories(elsewhere / "more");
  Result r = RunSort({"--backup", elsewhere.string(), (elsewhere / "card").string(), out.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("INPUT lies inside --backup"), std::string::npos) << r.err;
  r = RunSort({"--backup", (elsewhere / "more").string(), "--backup", (elsewhere / "more").string(), in.string(),
               out.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("overlaps, another --backup"), std::string::npos) << r.err;
}

// One name in the backup folder holds a different photo, another the same
// photo: the first keeps its source, the second counts as backed up.
TEST(Backup, ADryRunAndJsonTellEachCopyAndANameTakenKeepsTheSource) {
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "library", backup = dir.path() / "usb";
  MakeTree(in, kCard);
  const std::string day = support::Today();
  MakeTree(backup, {{day + "/Images/2024/05/IMG-20240517-WA0003.jpg", "someone else's photo"},
                    {day + "/Images/2024/05/IMG-20240518-WA0004.jpg", "another photo"}});
  const std::string taken = (backup / day / "Images/2024/05/IMG-20240517-WA0003.jpg").string();
  const std::string same = (backup / day / "Images/2024/05/IMG-20240518-WA0004.jpg").string();
  const std::string clip = (backup / day / "Video/others/clip.mp4").string();

  Result r = RunSort({"-n", "--backup", backup.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string src = (in / "DCIM").string() + "/";
  EXPECT_NE(r.out.find(src + "IMG-20240517-WA0003.jpg -> " + taken + " (backup fails: copy '" + taken +
                       "': a different file holds this name; the source would stay)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(src + "IMG-20240518-WA0004.jpg -> " + same + " (backup, already there)\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(src + "clip.mp4 -> " + clip + " (backup)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 file would not be backed up, 1 to be kept in the input"), std::string::npos) << r.err;

  r = RunSort({"--json", "--backup", backup.string(), in.string(), out.string()});
  EXPECT_EQ(r.status, 1) << "a file not backed up fails the run: " << r.err;
  EXPECT_NE(r.err.find("backup of " + src + "IMG-20240517-WA0003.jpg failed: copy '" + taken +
                       "': a different file holds this name; the source stays in the input"),
            std::string::npos)
      << r.err;
  for (const nlohmann::json& j : JsonLines(r.out)) {
    if (j["type"] == "summary") {
      EXPECT_EQ(j["backed_up"], 2);
      EXPECT_EQ(j["backup_failed"], 1);
      EXPECT_EQ(j["kept_for_backup"], 1);
      continue;
    }
    if (j.value("action", "") == "skipped") continue;
    SCOPED_TRACE(j.dump());
    ASSERT_EQ(j["backups"].size(), 1u);
    const nlohmann::json& b = j["backups"][0];
    const std::string name = fs::path(j["source"].get<std::string>()).filename().string();
    if (name == "IMG-20240517-WA0003.jpg") {
      EXPECT_EQ(j["action"], "copied");
      EXPECT_EQ(j["source_kept"], true);
      EXPECT_EQ(b["action"], "failed");
      EXPECT_EQ(b["destination"], taken);
    } else {
      EXPECT_EQ(j["action"], "moved");
      EXPECT_EQ(b["action"], name == "clip.mp4" ? "copied" : "identical");
    }
  }
  EXPECT_EQ(Snapshot(in), (Tree{{"DCIM/IMG-20240517-WA0003.jpg", "one photo"}, {"notes.txt", "not media"}}));
  EXPECT_EQ(Snapshot(backup)[day + "/Images/2024/05/IMG-20240517-WA0003.jpg"], "someone else's photo");
}

}  // namespace

namespace {

bool HaveXxh128sum() { return std::system("xxh128sum --version >/dev/null 2>&1") == 0; }

// The one hash list below `folder`'s history.
fs::path OnlyHashList(const fs::path& folder) {
  std::vector<fs::path> lists;
  for (const auto& e : fs::directory_iterator(folder / ".brindlecot" / "runs"))
    if (e.path().extension() == ".xxh128") lists.push_back(e.path());
  return lists.size() == 1 ? lists.front() : fs::path();
}

}  // namespace

TEST(Backup, InALibraryTheBackupFolderKeepsItsOwnHistoryAndIsVerifiedAlone) {
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "library", backup = dir.path() / "usb";
  MakeTree(in, kCard);
  fs::create_directories(backup);
  Result r = RunSort({"--library", "--backup", backup.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree photos = Photos(out);
  ASSERT_EQ(photos.size(), 3u);
  EXPECT_EQ(Photos(backup), photos);

  // Its list names each copy below the backup folder, as xxh128sum checks it there.
  const fs::path list = OnlyHashList(backup);
  ASSERT_FALSE(list.empty());
  if (HaveXxh128sum()) {
    const std::string check = "cd '" + backup.string() + "' && xxh128sum --quiet -c '" + list.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  r = RunSort({"--history", backup.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the backup of " + out.string()), std::string::npos) << r.out;
  r = RunSort({"--verify", backup.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // Its copies go back only with the library's run, which knows their sources.
  r = RunSort({"--undo", backup.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("undo that run (brindlecot-sort --undo " + out.string() + ")"), std::string::npos) << r.err;
  EXPECT_EQ(Photos(backup), photos);

  // A byte flipped in one copy, the backup alone tells it.
  const fs::path spoilt = backup / photos.begin()->first;
  const auto placedAt = fs::last_write_time(spoilt);
  std::string bytes = photos.begin()->second;
  bytes[0] ^= 1;
  MakeTree(backup, {{photos.begin()->first, bytes}});
  r = RunSort({"--verify", backup.string()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("changed: " + photos.begin()->first), std::string::npos) << r.out;

  // The library's undo restores the card, leaves the changed copy, and marks
  // the backup's record undone once all is back.
  // Mended as it was placed, its time too: the undo tells a copy by its
  // size and time, as it tells the sorted files.
  MakeTree(backup, {{photos.begin()->first, photos.begin()->second}});
  fs::last_write_time(spoilt, placedAt);
  r = RunSort({"--undo", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(in), kCard);
  EXPECT_EQ(Photos(backup), Tree{});
  r = RunSort({"--history", backup.string()});
  EXPECT_NE(r.out.find("; undone"), std::string::npos) << r.out;
}

TEST(Backup, WithoutHistoryNothingIsWrittenInTheBackupFolderButCopies) {
  TempDir dir;
  const fs::path in = dir.path() / "card", out = dir.path() / "library", backup = dir.path() / "usb";
  MakeTree(in, kCard);
  fs::create_directories(backup);
  const Result r = RunSort({"--backup", backup.string(), in.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(backup / ".brindlecot"));
  EXPECT_FALSE(fs::exists(out / ".brindlecot"));
  EXPECT_EQ(Snapshot(backup).size(), 3u);
}
