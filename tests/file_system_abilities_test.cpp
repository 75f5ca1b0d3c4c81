// What a file system can do, as the engine learns it, how times are
// compared at its grain, and the rename that never replaces where a file
// system has none of its own (FUSE: exFAT, FAT, NTFS, sshfs).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/fs/FileSystem.h"
#include "support/TempTree.h"

#ifndef _WIN32
#include <sys/stat.h>

#include "engine/fs/PosixAbilities.h"
#endif

namespace {

namespace fs = std::filesystem;
using support::Tree;

constexpr std::int64_t kSecond = fsys::kTicksPerSecond;

struct TimeCase {
  const char* what;
  std::int64_t grain, recorded, found;
  bool same;
};

TEST(SameTimeAt, AcceptsOnlyTheTimeKeptAtTheGrain) {
  const std::int64_t t = 1'700'000'003 * kSecond + kSecond / 2;  // an odd second and a half
  const TimeCase cases[] = {
      {"every tick: the same", 1, t, t, true},
      {"every tick: one off", 1, t, t - 1, false},
      {"2 s: cut down", 2 * kSecond, t, t - 3 * kSecond / 2, true},
      {"2 s: rounded up", 2 * kSecond, t, t + kSecond / 2, true},
      {"2 s: a step away", 2 * kSecond, t, t - 7 * kSecond / 2, false},
      {"2 s: off the grid", 2 * kSecond, t, t - kSecond / 2, false},
      {"none learnt: 10 ms grid", 0, t + 3 * kSecond / 1000, t, true},
      {"none learnt: 1 s grid", 0, t, t - kSecond / 2, true},
      {"none learnt: 2 s grid", 0, t, t - 3 * kSecond / 2, true},
      {"none learnt: off every grid", 0, t, t + 7, false},
      {"none learnt: seconds away", 0, t, t + 5 * kSecond, false},
#ifndef _WIN32
      // NTFS through ntfs-3g: 100 ns steps.
      {"none learnt: 100 ns grid", 0, t + 42, t, true},
      {"100 ns: a step away", 100, t + 142, t, false},
#endif
  };
  for (const TimeCase& c : cases) EXPECT_EQ(fsys::SameTimeAt(c.grain, c.recorded, c.found), c.same) << c.what;
}

TEST(Abilities, ProbeFilesAreKnownByName) {
  EXPECT_TRUE(fsys::IsProbeName(BC_PATH(".brindlecot-probe-123-4.tmp")));
  EXPECT_TRUE(fsys::IsProbeName(BC_PATH(".brindlecot-probe-123-4-moved.tmp")));
  EXPECT_FALSE(fsys::IsProbeName(BC_PATH(".brindlecot-123-4.tmp")));
  EXPECT_FALSE(fsys::IsProbeName(BC_PATH(".brindlecot-probe-123-4.jpg")));
}

#ifndef _WIN32
// The machine's own disk (and tmpfs): everything works, every tick kept,
// and the probe goes without a trace; a look without writing writes nothing.
TEST(Abilities, ProbeLearnsALocalDiskAndLeavesNothing) {
  for (const fs::path& base : {fs::temp_directory_path(), fs::path("/dev/shm")}) {
    if (!fs::is_directory(base)) continue;
    support::TempDir dir(base);
    support::MakeTree(dir.path(), {{"IMG_0001.jpg", "photo"}});
    const Tree before = support::Snapshot(dir.path());
    fsys::Abilities a;
    a.learnt = false;
    ASSERT_FALSE(fsys::posix::Probe(dir.native(), a)) << base;
    EXPECT_TRUE(a.learnt);
    EXPECT_TRUE(a.noReplaceRename) << base;
    EXPECT_TRUE(a.links) << base;
    EXPECT_TRUE(a.keepsIdentity) << base;
    EXPECT_EQ(a.timeGrain, 1) << base;
    EXPECT_FALSE(a.ignoresCase) << base;
    EXPECT_FALSE(a.flushEachFile) << base;
    EXPECT_EQ(support::Snapshot(dir.path()), before) << "the probe left something in " << base;
    fsys::Native().AbilitiesOf(dir.native(), false);
    EXPECT_EQ(support::Snapshot(dir.path()), before) << "a look without writing wrote in " << base;
  }
}

enum class Occupant { None, Photo, EmptyFile, Placeholder };

struct RenameCase {
  const char* what;
  bool links;            // the file system has links (ntfs-3g, sshfs) or not (exFAT, FAT)
  Occupant occupant;     // what holds the new name: a placeholder is one a killed run left
  bool otherFileSystem;  // the new name lies on another file system
};

class RenameWithoutReplacing : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameWithoutReplacing, MovesTheFileWholeOrLeavesBothAsTheyWere) {
  const RenameCase& c = GetParam();
  if (c.otherFileSystem && !fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  support::TempDir dir, shm(c.otherFileSystem ? fs::path("/dev/shm") : fs::temp_directory_path());
  support::MakeTree(dir.path(), {{"in/IMG_0001.jpg", "photo"}});
  const fs::path from = dir.path() / "in" / "IMG_0001.jpg";
  const fs::path to = (c.otherFileSystem ? shm.path() : dir.path() / "out") / "IMG_0001.jpg";
  fs::create_directories(to.parent_path());
  const bool taken = c.occupant == Occupant::Photo || c.occupant == Occupant::EmptyFile;
  if (c.occupant != Occupant::None)
    support::MakeTree(to.parent_path(), {{"IMG_0001.jpg", c.occupant == Occupant::Photo ? "another photo" : ""}});
  if (c.occupant == Occupant::Placeholder) {
    ASSERT_FALSE(fsys::Native().SetModified(to.native(), fsys::kPlaceholderSeconds * kSecond));
  }
  const std::int64_t time = 1'700'000'001 * kSecond + 987'654'321;
  ASSERT_FALSE(fsys::Native().SetModified(from.native(), time));
  struct stat was;
  ASSERT_EQ(::stat(from.c_str(), &was), 0);
  fsys::Abilities at;
  at.noReplaceRename = false;
  at.links = c.links;

  const std::error_code ec = fsys::posix::RenameWithoutReplacing(from.native(), to.native(), at);
  if (taken || c.otherFileSystem) {
    EXPECT_EQ(ec, taken ? std::errc::file_exists : std::errc::cross_device_link) << ec.message();
    EXPECT_EQ(support::Snapshot(dir.path() / "in"), (Tree{{"IMG_0001.jpg", "photo"}}));
    const Tree there = !taken                                 ? Tree{}
                       : c.occupant == Occupant::EmptyFile ? Tree{{"IMG_0001.jpg", ""}}
                                                              : Tree{{"IMG_0001.jpg", "another photo"}};
    EXPECT_EQ(support::Snapshot(to.parent_path()), there) << "no placeholder or link may stay";
    return;
  }
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(from));
  struct stat now;
  ASSERT_EQ(::stat(to.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino) << "a rename keeps the file: no copy";
  EXPECT_EQ(now.st_nlink, 1u);
  fsys::FileState state;
  ASSERT_FALSE(fsys::Native().Stat(to.native(), state));
  EXPECT_EQ(state.modified, time);
  EXPECT_EQ(support::Snapshot(dir.path()), (Tree{{"out/IMG_0001.jpg", "photo"}, {"in/", ""}}));
}

const RenameCase kRenameCases[] = {
    {"ByLink", true, Occupant::None, false},
    {"ByLinkNameTaken", true, Occupant::Photo, false},
    {"ByLinkOtherFileSystem", true, Occupant::None, true},
    {"OverAPlaceholder", false, Occupant::None, false},
    {"OverAPlaceholderNameTaken", false, Occupant::Photo, false},
    {"OverAPlaceholderNameTakenByAnEmptyFile", false, Occupant::EmptyFile, false},
    // Killed between its placeholder and its rename: the next takes it back.
    {"OverAPlaceholderLeftByAKilledRun", false, Occupant::Placeholder, false},
    {"OverAPlaceholderOtherFileSystem", false, Occupant::None, true},
};

INSTANTIATE_TEST_SUITE_P(Abilities, RenameWithoutReplacing, ::testing::ValuesIn(kRenameCases),
                         [](const ::testing::TestParamInfo<RenameCase>& i) { return std::string(i.param.what); });
#endif

}  // namespace
