// brindlecot-sort with --backup killed with SIGKILL while it moves with a
// journal: every source gone from the input has its whole content both
// below OUTPUT and under the same path below the backup folder, and the
// undo takes back both.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JournalKill.h"

namespace {

using namespace journal_kill;

// Run on both file systems by the instantiation beside the other kill cases,
// in journal_kill_test.cpp.
TEST_P(JournalKill, EverySourceGoneHasTwoWholeCopies) {
  support::TempDir dir, backupDir;
  const fs::path in = dir.path() / "in", backup = backupDir.path() / "backup";
  const Originals originals = MakeInput(in, 300);
  fs::create_directories(backup);
  bool someGone = false;
  const auto twice = [&](const fs::path& journal) {
    const cli::Journal j = cli::ReadJournal(journal.native());
    const fs::path out(j.header.output);
    const std::map<fs::path, fs::path> newest = NewestDestinations(journal);
    for (const auto& [rel, o] : originals) {
      if (fs::exists(in / rel)) continue;
      someGone = true;
      const fs::path placed = newest.at(in / rel);
      const fs::path copy = backup / placed.lexically_relative(out);
      ASSERT_EQ(ReadFile(placed), o.content) << Show(placed);
      ASSERT_TRUE(fs::exists(copy)) << "gone with one copy: " << Show(rel);
      ASSERT_EQ(ReadFile(copy), o.content) << Show(copy);
    }
  };
  KillAtRandomMoments(in, originals, {"--backup", backup.string()}, 12, twice, [&] { return !someGone; });
  EXPECT_TRUE(someGone) << "no kill came after a source was deleted";
  // Each undo took its run's backups back.
  for (const fs::path& f : FilesBelow(backup)) EXPECT_TRUE(IsTempName(f.filename())) << Show(f);
}

}  // namespace
