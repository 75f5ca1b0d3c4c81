// A move with backup folders, faults injected through the file-system seam:
// whatever fails on a backup's disk, no source goes unless its copy below
// OUTPUT and its copy below every backup folder hold its bytes; a file whose
// backup failed stays in the input, the run goes on, and an undo restores
// the card from the journal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Journal.h"
#include "engine/FileHandler.h"
#include "engine/undo/Undo.h"
#include "engine/undo/UndoBackups.h"
#include "safety/SafetyChecks.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

using namespace safety;
using support::Call;
using support::Fault;

constexpr int kFiles = 12;

enum class Expect { AllMoved, SomeKept };

struct BackupCase {
  const char* name;
  // Arms the faults, given the backup folder; may write into it first.
  void (*arm)(support::FaultyFileSystem& faulty, const fs::path& backup);
  Expect expect;
  // Files named so must be kept in the input, their backup failed.
  const char* keptHas;
};

void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }

std::string Label(int i) { return "d" + std::to_string(i % 3) + "/IMG-2024051" + std::to_string(i % 10) + "-WA" +
                                  std::to_string(1000 + i) + ".jpg"; }

// Where a run today puts the file labelled `label`, below OUTPUT or a backup.
fs::path Placed(const fs::path& root, int i) {
  return root / support::Today() / "Images" / "2024" / "05" / fs::u8path("IMG-2024051" + std::to_string(i % 10) +
                                                                         "-WA" + std::to_string(1000 + i) + ".jpg");
}

const BackupCase kCases[] = {
    {"AllWell", [](support::FaultyFileSystem&, const fs::path&) {}, Expect::AllMoved, nullptr},
    // The backup disk fills up after a few files: each copy written there fails from then on.
    {"BackupDiskFills",
     [](support::FaultyFileSystem& faulty, const fs::path& backup) {
       Fault f;
       f.call = Call::CopyNew;
       f.nth = 4;
       f.every = true;
       f.pathContains = backup.native();
       f.toPath = true;
       f.error = std::make_error_code(std::errc::no_space_on_device);
       faulty.Add(f);
     },
     Expect::SomeKept, nullptr},
    // One copy rots on the backup disk after its write, before it is read back.
    {"BackupCorruptedAfterWrite",
     [](support::FaultyFileSystem& faulty, const fs::path& backup) {
       // Corrupted as it is opened to be read back: written and flushed by then.
       Fault f;
       f.call = Call::OpenToRead;
       f.pathContains = Placed(backup, 5).native();
       f.before = [backup](const Path&) {
         const fs::path victim = Placed(backup, 5);
         std::string bytes = ReadFile(victim);
         bytes[bytes.size() / 2] ^= 0x20;
         WriteFile(victim, bytes);  // same size, other bytes
       };
       faulty.Add(f);
     },
     Expect::SomeKept, "WA1005"},
    // A different photo holds one name in the backup folder; an identical one another.
    {"NameTakenInBackup",
     [](support::FaultyFileSystem&, const fs::path& backup) {
       WriteFile(Placed(backup, 7), "another photo");
       WriteFile(Placed(backup, 8), MakeContent(Label(8), 3000));
     },
     Expect::SomeKept, "WA1007"},
};

class BackupFaults : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupFaults, NoSourceGoesWithoutEveryCopyAndAnUndoRestoresTheCard) {
  const BackupCase& c = GetParam();
  support::TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", backup = dir.path() / "backup";
  const fs::path journalPath = dir.path() / "run.jsonl";
  std::map<fs::path, std::string> originals;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path p = (in / fs::u8path(Label(i))).make_preferred();
    originals[p] = MakeContent(Label(i), 3000);
    WriteFile(p, originals[p]);
  }
  fs::create_directories(backup);
  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(true);
  c.arm(faulty, backup);

  FileHandler handler(in.native(), out.native());
  handler.SetBackups({backup.native()});
  std::map<Path, FileOutcome> told;
  handler.SetOutcomeHook([&](const FileOutcome& o) { told[handler.Files()[o.index]] = o; }, false);
  support::RunResult result;
  {
    fsys::ScopedFileSystem scope(faulty);
    cli::JournalWriter journal(journalPath.native(),
                               {"test", in.native(), out.native(), false, "now", {backup.native()}});
    handler.SetJournal(&journal);
    result = support::Run(handler, true);
  }
  // A backup that fails is the file's, not the run's: it goes on.
  ASSERT_FALSE(result.error) << support::What(result.error);
  ASSERT_EQ(told.size(), originals.size());

  std::size_t kept = 0;
  for (const auto& [source, content] : originals) {
    const FileOutcome& o = told.at(source.native());
    const fs::path placed(o.destination);
    ASSERT_EQ(ReadFile(placed), content) << Show(placed);
    ASSERT_EQ(o.backups.size(), 1u);
    const FileBackup& b = o.backups.front();
    if (!fs::exists(source)) {
      // Gone only with two whole copies, each told.
      EXPECT_EQ(o.action, FileOutcome::Action::Moved) << Show(source);
      EXPECT_NE(b.state, FileBackup::State::Failed) << b.error;
      EXPECT_EQ(ReadFile(fs::path(b.destination)), content) << Show(fs::path(b.destination));
      continue;
    }
    ++kept;
    EXPECT_EQ(ReadFile(source), content);
    EXPECT_TRUE(o.kept) << Show(source);
    EXPECT_EQ(o.action, FileOutcome::Action::Copied) << Show(source);
    EXPECT_EQ(b.state, FileBackup::State::Failed) << Show(source);
    EXPECT_FALSE(b.error.empty());
    // What this run left in the backup folder is never a wrong copy.
    if (fs::exists(fs::path(b.destination)) && std::string(c.name) != "NameTakenInBackup") {
      EXPECT_EQ(ReadFile(fs::path(b.destination)), content) << Show(fs::path(b.destination));
    }
  }
  if (c.expect == Expect::AllMoved) {
    EXPECT_EQ(kept, 0u);
  }
  if (c.expect == Expect::SomeKept) {
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, originals.size()) << "every file kept: the run did not go on";
  }
  if (c.keptHas)
    for (const auto& [source, content] : originals)
      if (source.string().find(c.keptHas) != std::string::npos) {
        EXPECT_TRUE(fs::exists(source)) << Show(source);
      }
  EXPECT_TRUE(TempFilesBelow(backup).empty()) << Show(TempFilesBelow(backup).front());

  // The undo: the card as it was, this run's backups taken away, a file
  // that stood in the backup folder before left.
  const cli::Journal journal = cli::ReadJournal(journalPath.native());
  UndoTotals totals = Undo(journal.records, false, false, [](const UndoStep&) { return true; });
  // A step's record lives only while it is told.
  std::vector<std::pair<UndoStep::Result, fs::path>> backupSteps;
  UndoBackups(
      journal.backups, false,
      [&](const UndoStep& s) { return backupSteps.emplace_back(s.result, s.record->destination), true; }, totals);
  for (const auto& [source, content] : originals) EXPECT_EQ(ReadFile(source), content) << Show(source);
  for (const auto& [undone, copy] : backupSteps) EXPECT_NE(undone, UndoStep::Result::Left) << Show(copy);
  std::map<fs::path, std::string> stays;
  if (std::string(c.name) == "NameTakenInBackup") {
    stays[Placed(backup, 7)] = "another photo";
    stays[Placed(backup, 8)] = MakeContent(Label(8), 3000);
  }
  EXPECT_EQ(Contents(backup), stays);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupFaults, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// On a share that gives each name its own inode (sshfs), the undo tells its
// copies by size and time, as it tells the sorted files: every backup is
// taken back, none left as "changed since".
TEST(BackupUndo, CopiesOnAShareThatRenumbersAreTakenBack) {
  support::TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out", backup = dir.path() / "backup";
  const fs::path journalPath = dir.path() / "run.jsonl";
  std::map<fs::path, std::string> originals;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = (in / fs::u8path(Label(i))).make_preferred();
    originals[p] = MakeContent(Label(i), 3000);
    WriteFile(p, originals[p]);
  }
  fs::create_directories(backup);
  support::FaultyFileSystem faulty;
  faulty.SetRenumbers(true);
  fsys::ScopedFileSystem scope(faulty);
  FileHandler handler(in.native(), out.native());
  handler.SetBackups({backup.native()});
  {
    cli::JournalWriter journal(journalPath.native(),
                               {"test", in.native(), out.native(), false, "now", {backup.native()}});
    handler.SetJournal(&journal);
    ASSERT_FALSE(support::Run(handler, true).error);
  }
  const cli::Journal journal = cli::ReadJournal(journalPath.native());
  UndoTotals totals = Undo(journal.records, false, false, [](const UndoStep&) { return true; });
  std::vector<UndoStep::Result> backupSteps;
  UndoBackups(journal.backups, false, [&](const UndoStep& s) { return backupSteps.push_back(s.result), true; },
              totals);
  for (const auto& [source, content] : originals) EXPECT_EQ(ReadFile(source), content) << Show(source);
  EXPECT_EQ(backupSteps, std::vector<UndoStep::Result>(originals.size(), UndoStep::Result::CopyRemoved));
  EXPECT_TRUE(Contents(backup).empty());
}

}  // namespace
