// What the platform's file operations learn of the file system holding a
// folder: a probe there once per file system, leaving nothing behind, and
// nothing written where the caller may not write. Natively and under Wine,
// which maps its drives onto the host's file system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/fs/FileSystem.h"
#include "support/TempTree.h"

#ifdef _WIN32
#include <windows.h>

#include "engine/fs/WinAbilities.h"
#endif

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;

// Sets `folder`'s modification time years back, so that an entry made or
// removed in it afterwards shows even within one tick of the clock; gives
// the time set. (The Windows runtime sets no folder's time.)
#ifdef _WIN32
std::int64_t FolderTime(const fs::path& folder, const FILETIME* set = nullptr) {
  const HANDLE h = ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME t{};
  EXPECT_TRUE(set ? ::SetFileTime(h, nullptr, nullptr, set) : ::GetFileTime(h, nullptr, nullptr, &t));
  ::CloseHandle(h);
  return set ? 0 : static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

std::int64_t Aged(const fs::path& folder) {
  const std::uint64_t old = static_cast<std::uint64_t>(FolderTime(folder)) - 10 * 365 * 86400 * 10'000'000ull;
  const FILETIME t{static_cast<DWORD>(old & 0xffffffffu), static_cast<DWORD>(old >> 32)};
  FolderTime(folder, &t);
  return FolderTime(folder);
}
#else
std::int64_t FolderTime(const fs::path& folder) { return fs::last_write_time(folder).time_since_epoch().count(); }

std::int64_t Aged(const fs::path& folder) {
  fs::last_write_time(folder, fs::last_write_time(folder) - std::chrono::hours(24 * 365 * 10));
  return FolderTime(folder);
}
#endif

void ExpectSame(const fsys::Abilities& a, const fsys::Abilities& b) {
  EXPECT_EQ(a.noReplaceRename, b.noReplaceRename);
  EXPECT_EQ(a.links, b.links);
  EXPECT_EQ(a.nameless, b.nameless);
  EXPECT_EQ(a.keepsIdentity, b.keepsIdentity);
  EXPECT_EQ(a.timeGrain, b.timeGrain);
  EXPECT_EQ(a.ignoresCase, b.ignoresCase);
  EXPECT_EQ(a.flushEachFile, b.flushEachFile);
  EXPECT_EQ(a.learnt, b.learnt);
}

// What every Windows volume answers alike, learnt or guessed.
void ExpectWindowsAlike(const fsys::Abilities& a) {
#ifdef _WIN32
  EXPECT_TRUE(a.noReplaceRename);
  EXPECT_FALSE(a.nameless);
  EXPECT_TRUE(a.ignoresCase);
  EXPECT_TRUE(a.flushEachFile);
#else
  static_cast<void>(a);
#endif
}

// First in its program, so that nothing is known yet of the temporary
// folders' file system.
TEST(Abilities, WithoutWritingNothingIsTriedThere) {
  TempDir dir;
  MakeTree(dir.path(), {{"a.jpg", "photo"}});
  const auto aged = Aged(dir.path());
  const fsys::Abilities guessed = fsys::Native().AbilitiesOf(dir.native(), /*mayWrite=*/false);
  EXPECT_FALSE(guessed.learnt);
  ExpectWindowsAlike(guessed);
  EXPECT_EQ(FolderTime(dir.path()), aged) << "a probe was made without leave to write";
  EXPECT_EQ(Snapshot(dir.path()), (support::Tree{{"a.jpg", "photo"}}));
}

TEST(Abilities, LearntOncePerFileSystemLeavingNothing) {
  TempDir first, second;
  const support::Tree photos = {{"a.jpg", "photo"}, {"y/b.JPG", "other"}};
  MakeTree(first.path(), photos);
  const fsys::Abilities learnt = fsys::Native().AbilitiesOf(first.native(), true);
  EXPECT_TRUE(learnt.learnt);
  // Every local file system the tests run on has a rename that refuses to
  // replace (Windows: on every volume).
  EXPECT_TRUE(learnt.noReplaceRename);
  ExpectWindowsAlike(learnt);
  EXPECT_EQ(Snapshot(first.path()), photos);

  // Another folder on that file system: answered from memory, whether the
  // caller may write or not.
  MakeTree(second.path(), photos);
  const auto aged = Aged(second.path());
  for (const bool mayWrite : {true, false}) {
    SCOPED_TRACE(mayWrite);
    ExpectSame(fsys::Native().AbilitiesOf(second.native(), mayWrite), learnt);
  }
  EXPECT_EQ(FolderTime(second.path()), aged) << "a probe was made in the second folder";
  EXPECT_EQ(Snapshot(second.path()), photos);
}

// What was learnt holds for a file there: its time compares at the grain,
// its identity stays across a rename and a link where it is said to.
TEST(Abilities, AnswersHoldForAFileThere) {
  TempDir dir;
  MakeTree(dir.path(), {{"a.jpg", "photo"}});
  fsys::FileSystem& native = fsys::Native();
  const fsys::Abilities a = native.AbilitiesOf(dir.native(), true);
  ASSERT_TRUE(a.learnt);
  EXPECT_GE(a.timeGrain, 1) << "a temporary folder keeps times as they are set, or on some grid";

  // A time using every digit of the platform's ticks, other than the probe's.
#ifdef _WIN32
  const std::int64_t set = (11'644'473'600 + 1'600'000'003) * std::int64_t{10'000'000} + 1'234'567;
#else
  const std::int64_t set = 1'600'000'003 * std::int64_t{1'000'000'000} + 123'456'789;
#endif
  ASSERT_FALSE(native.SetModified(dir.native("a.jpg"), set));
  fsys::FileState placed, renamed, linked;
  ASSERT_FALSE(native.Stat(dir.native("a.jpg"), placed));
  EXPECT_TRUE(fsys::SameTimeAt(a.timeGrain, set, placed.modified)) << placed.modified;

  ASSERT_FALSE(native.RenameNoReplace(dir.native("a.jpg"), dir.native("b.jpg")));
  ASSERT_FALSE(native.Stat(dir.native("b.jpg"), renamed));
  EXPECT_TRUE(fsys::SameFileOn(a, placed, renamed));
  if (a.keepsIdentity) {
    EXPECT_TRUE(placed.SameFile(renamed));
  }
  if (a.links) {
    ASSERT_FALSE(native.Link(dir.native("b.jpg"), dir.native("c.jpg")));
    ASSERT_FALSE(native.Stat(dir.native("c.jpg"), linked));
    EXPECT_TRUE(fsys::SameFileOn(a, renamed, linked));
    if (a.keepsIdentity) {
      EXPECT_TRUE(renamed.SameFile(linked));
    }
  }
}

#ifdef _WIN32
// Where nothing may be written, the volume's file-system name tells; a
// share's server decides, whatever name it gives.
TEST(Abilities, GuessedFromTheFileSystemsName) {
  constexpr std::int64_t kSecond = fsys::kTicksPerSecond;
  const struct {
    const wchar_t* name;
    bool remote;
    bool links;
    bool identity;
    std::int64_t grain;
  } cases[] = {
      {L"FAT", false, false, false, 2 * kSecond},   {L"FAT32", false, false, false, 2 * kSecond},
      {L"exFAT", false, false, false, kSecond / 100}, {L"EXFAT", false, false, false, kSecond / 100},
      {L"NTFS", false, true, true, 1},              {L"ReFS", false, true, true, 1},
      {L"NTFS", true, false, false, 0},             {L"UDF", false, false, false, 0},
      {L"", false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pathtext::ToUtf8(c.name) + (c.remote ? " on a share" : ""));
    const fsys::Abilities a = fsys::win::GuessFor(c.name, c.remote);
    EXPECT_FALSE(a.learnt);
    EXPECT_EQ(a.links, c.links);
    EXPECT_EQ(a.keepsIdentity, c.identity);
    EXPECT_EQ(a.timeGrain, c.grain);
    ExpectWindowsAlike(a);
  }
}

TEST(Abilities, SharesAreKnownByTheirPaths) {
  const struct {
    const wchar_t* path;
    bool network;
  } cases[] = {
      {L"\\\\server\\share\\photos", true}, {L"//server/share", true},       {L"\\\\?\\UNC\\server\\share", true},
      {L"\\\\?\\unc\\server\\share", true}, {L"\\\\?\\C:\\photos", false},   {L"\\\\.\\C:\\photos", false},
      {L"C:\\photos", false},               {L"\\photos", false},            {L"\\\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fsys::win::NetworkPath(c.path), c.network) << pathtext::ToUtf8(c.path);
}
#endif

}  // namespace
