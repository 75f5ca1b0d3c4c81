// A run with a journal, then its undo: every case puts the input back as it
// was or leaves a named file where it is, never replaces or loses a file,
// and a second undo finds nothing to do. Faults through the file-system
// seam show the journal is written ahead of the change it tells of.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/FalseWarning.h"
#include "cli/Journal.h"
#include "cli/JsonName.h"
#include "engine/fs/OutputLock.h"
#include "engine/FileHandler.h"
#include "engine/fs/FileOperationError.h"
#include "engine/undo/SetAside.h"
#include "engine/undo/Undo.h"
#include "safety/SafetyChecks.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

using namespace safety;
using support::Call;
using support::Fault;
using support::Tree;
using R = UndoStep::Result;
using Why = UndoStep::Why;

struct Step {
  R result;
  Why why;
  std::string source;  // relative to the input
};

struct Undone {
  std::vector<Step> steps;
  UndoTotals totals;
  bool cutShort = false;
  std::size_t Count(R r) const {
    return static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), [&](const Step& s) { return s.result == r; }));
  }
};

class Journaled {
 public:
  // With `intoInput`, OUTPUT is INPUT: a folder tidied in place.
  explicit Journaled(bool intoInput = false)
      : in_(dir_.path() / "in"), out_(dir_.path() / (intoInput ? "in" : "out")), journal_(dir_.path() / "run.jsonl") {}

  const fs::path& in() const { return in_; }
  const fs::path& out() const { return out_; }
  const fs::path& journal() const { return journal_; }
  const fs::path& root() const { return dir_.path(); }
  // Below today's run folder.
  fs::path Sorted(const std::string& rel) const { return out_ / support::Today() / rel; }

  support::RunResult Run(Mode mode, support::FaultyFileSystem* faulty = nullptr, bool skipDuplicates = false) {
    support::FaultyFileSystem plain;
    support::FaultyFileSystem& fsys = faulty ? *faulty : plain;
    if (mode == Mode::MoveOtherFs) fsys.MovesAcrossDevices(in_.native());
    fsys::ScopedFileSystem scoped(fsys);
    FileHandler handler(in_.native(), out_.native());
    handler.SetLibraryOptions({skipDuplicates, {}});
    std::optional<cli::JournalWriter> writer;
    writer.emplace(journal_.native(), cli::JournalHeader{"test", in_.native(), out_.native(), mode == Mode::Copy, "now"});
    handler.SetJournal(&*writer);
    return support::Run(handler, mode != Mode::Copy);
  }

  Undone Undo(bool dryRun = false, support::FaultyFileSystem* faulty = nullptr, std::int64_t timeGrain = 0,
              bool renumbers = false) {
    // Helper threads look at records ahead, as on a real disk; a test that
    // counts calls brings its own file system, one call at a time.
    support::FaultyFileSystem plain;
    plain.SetConcurrent(true);
    if (timeGrain) plain.SetTimeGrain(timeGrain);
    plain.SetRenumbers(renumbers);
    fsys::ScopedFileSystem scoped(faulty ? *faulty : plain);
    // Read from its end as the command reads it, in blocks so small that
    // most lines cross from one to the next.
    cli::JournalReader j(journal_.native(), 64);
    Undone u;
    u.cutShort = j.CutShort();
    u.totals = ::Undo(j, j.Header().copy, dryRun, [&](const UndoStep& s) {
      u.steps.push_back({s.result, s.why, fs::path(s.record->source).lexically_relative(in_).generic_string()});
      return true;
    });
    return u;
  }

 private:
  support::TempDir dir_;
  fs::path in_, out_, journal_;
};

// Sources whose places differ: own folders, the Copy tree, a WhatsApp one.
const Tree kInput = {
    {"a/IMG-20200101-WA0001.jpg", "first photo"},
    {"a/b/clip.mp4", "a video clip"},
    {"c/IMG-20200101-WA0001.jpg", "same name, other photo"},
    {"c/WhatsApp/IMG-20210203-WA0002.jpg", "whatsapp photo"},
    {"d/", ""},
};

struct UndoCase {
  const char* name;
  Mode mode;
  Tree before;  // below today's run folder, there before the run
  std::function<void(Journaled&)> since;  // what happens between the run and the undo
  std::map<R, std::size_t> counts;
  std::vector<std::pair<std::string, Why>> left;  // sources left, and why
  Tree input;   // the input after the undo
  Tree output;  // below today's run folder after the undo
  std::int64_t timeGrain = 0;  // of the file systems, in FileState ticks: as learnt there where 0
  bool renumbers = false;      // inode numbers that tell nothing (sshfs), a new one at every look
  // The output's names compared as a set, each content as one: which of
  // two photos of one name keeps it follows the listing's order.
  bool namesByListing = false;
};

Tree With(Tree t, const std::string& rel, const std::optional<std::string>& content) {
  if (content)
    t[rel] = *content;
  else
    t.erase(rel);
  return t;
}

// Each file's time cut to whole seconds, and down to an even one, as FAT
// keeps it.
void CoarsenTimes(const fs::path& root) {
  for (const auto& f : FilesBelow(root)) {
    const auto t = fs::last_write_time(f);
    auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch());
    secs -= secs % 2;
    fs::last_write_time(f, fs::file_time_type(secs));
  }
}

void SetAside(fs::path sorted) {
  sorted.make_preferred();  // the name a record holds, separators and all
  fs::rename(sorted, fs::path(SetAsideName(sorted.native())));
}

std::vector<UndoCase> Cases() {
  const std::string own = "Images/2020/01/IMG-20200101-WA0001.jpg";
  // Placed where no other file of the tree can go, whatever the listing order.
  const std::string whatsapp = "c/WhatsApp/IMG-20210203-WA0002.jpg";
  const std::string sortedWhatsapp = "Images/WhatsApp/2021/02/IMG-20210203-WA0002.jpg";
  const Tree other = {{own, "a different photo"}};
  return {
      {"RenameMove", Mode::MoveSameFs, {}, nullptr, {{R::Restored, 4}}, {}, kInput, {}},
      {"MoveAcrossDevices", Mode::MoveOtherFs, {}, nullptr, {{R::Restored, 4}}, {}, kInput, {}},
      {"CopyRun", Mode::Copy, {}, nullptr, {{R::CopyRemoved, 4}}, {}, kInput, {}},
      // Another file held the name: placed as "(2)", which alone goes.
      {"NumberedName", Mode::MoveSameFs, other, nullptr, {{R::Restored, 4}}, {}, kInput, other},
      {"NumberedNameCopyRun", Mode::Copy, other, nullptr, {{R::CopyRemoved, 4}}, {}, kInput, other},
      // The file's content stood there: kept, and the source copied back.
      {"IdenticalAlreadyThere", Mode::MoveSameFs, {{own, "first photo"}}, nullptr, {{R::Restored, 4}}, {}, kInput,
       {{own, "first photo"}}},
      {"IdenticalCopyRun", Mode::Copy, {{own, "first photo"}}, nullptr, {{R::CopyRemoved, 3}, {R::NothingToDo, 1}}, {},
       kInput, {{own, "first photo"}}},
      {"SourcePathTakenSince", Mode::MoveSameFs, {},
       [whatsapp](Journaled& j) { WriteFile(j.in() / whatsapp, "a new file"); },
       {{R::Restored, 3}, {R::Left, 1}}, {{whatsapp, Why::SourceTaken}},
       With(kInput, whatsapp, "a new file"), {{sortedWhatsapp, "whatsapp photo"}}},
      {"DestinationEditedSince", Mode::MoveSameFs, {},
       [](Journaled& j) { WriteFile(j.Sorted("Video/others/clip.mp4"), "an edited video clip"); },
       {{R::Restored, 3}, {R::Left, 1}}, {{"a/b/clip.mp4", Why::DestinationChanged}},
       With(With(kInput, "a/b/clip.mp4", std::nullopt), "a/b/", ""), {{"Video/others/clip.mp4", "an edited video clip"}}},
      {"DestinationGoneSince", Mode::MoveSameFs, {}, [](Journaled& j) { fs::remove(j.Sorted("Video/others/clip.mp4")); },
       {{R::Restored, 3}, {R::Left, 1}}, {{"a/b/clip.mp4", Why::DestinationGone}},
       With(With(kInput, "a/b/clip.mp4", std::nullopt), "a/b/", ""), {}},
      // Its copy may be the only one left of what the source held.
      {"CopyRunSourceEditedSince", Mode::Copy, {},
       [](Journaled& j) { WriteFile(j.in() / "a/b/clip.mp4", "edited"); },
       {{R::CopyRemoved, 3}, {R::Left, 1}}, {{"a/b/clip.mp4", Why::SourceChanged}},
       With(kInput, "a/b/clip.mp4", "edited"), {{"Video/others/clip.mp4", "a video clip"}}},
      // A run stopped between publishing a copy and deleting its source.
      {"SourceStandsAgain", Mode::MoveOtherFs, {},
       [whatsapp, sortedWhatsapp](Journaled& j) { fs::copy_file(j.Sorted(sortedWhatsapp), j.in() / whatsapp); },
       {{R::Restored, 3}, {R::SortedRemoved, 1}}, {}, kInput, {}},
#ifndef _WIN32
      // The emptied source folder replaced by a link to the sorted one: one
      // file at both paths is nothing to undo, never a removal.
      {"SourceFolderNowALinkToTheSortedOne", Mode::MoveSameFs, {},
       [sortedWhatsapp](Journaled& j) {
         fs::remove(j.in() / "c/WhatsApp");
         fs::create_directory_symlink(j.Sorted(sortedWhatsapp).parent_path(), j.in() / "c/WhatsApp");
       },
       {{R::Restored, 3}, {R::NothingToDo, 1}}, {}, With(kInput, whatsapp, std::nullopt),
       {{sortedWhatsapp, "whatsapp photo"}}},
#endif
      // An edit that kept the size and the time (a metadata editor, touch -r)
      // is an edit: the copy may be the only one of it.
      {"CopyRunCopyEditedKeepingSizeAndTime", Mode::Copy, {},
       [](Journaled& j) {
         const fs::path copy = j.Sorted("Video/others/clip.mp4");
         const auto time = fs::last_write_time(copy);
         WriteFile(copy, "A VIDEO CLIP");
         fs::last_write_time(copy, time);
       },
       {{R::CopyRemoved, 3}, {R::Left, 1}}, {{"a/b/clip.mp4", Why::DestinationChanged}}, kInput,
       {{"Video/others/clip.mp4", "A VIDEO CLIP"}}},
      // An output on a file system with coarser times (FAT: two seconds,
      // ext4 with small inodes: one) than the input's.
      {"CoarseTimesAtTheDestination", Mode::MoveOtherFs, {}, [](Journaled& j) { CoarsenTimes(j.out()); },
       {{R::Restored, 4}}, {}, kInput, {}, 2 * fsys::kTicksPerSecond},
      {"CoarseTimesAtTheDestinationCopyRun", Mode::Copy, {}, [](Journaled& j) { CoarsenTimes(j.out()); },
       {{R::CopyRemoved, 4}}, {}, kInput, {}, 2 * fsys::kTicksPerSecond},
      // Inode numbers that tell nothing (sshfs, remounted): what the file
      // system keeps, and the bytes, tell the files.
      {"InodesTellNothingMoveAcrossDevices", Mode::MoveOtherFs, {}, nullptr, {{R::Restored, 4}}, {}, kInput, {}, 0,
       true},
      {"InodesTellNothingIdenticalAlreadyThere", Mode::MoveSameFs, {{own, "first photo"}}, nullptr, {{R::Restored, 4}},
       {}, kInput, {{own, "first photo"}}, 0, true},
      {"InodesTellNothingCopyRun", Mode::Copy, {}, nullptr, {{R::CopyRemoved, 4}}, {}, kInput, {}, 0, true},
      // Where every tick is kept, a time cut coarser is a change.
      {"CoarseTimesWhereEveryTickIsKept", Mode::Copy, {}, [](Journaled& j) { CoarsenTimes(j.out()); },
       {{R::Left, 4}},
       {{"c/WhatsApp/IMG-20210203-WA0002.jpg", Why::DestinationChanged},
        {"c/IMG-20200101-WA0001.jpg", Why::DestinationChanged},
        {"a/b/clip.mp4", Why::DestinationChanged},
        {"a/IMG-20200101-WA0001.jpg", Why::DestinationChanged}},
       kInput,
       {{"Copy/Images/2020/01/Copy2IMG-20200101-WA0001.jpg", "same name, other photo"},
        {own, "first photo"},
        {sortedWhatsapp, "whatsapp photo"},
        {"Video/others/clip.mp4", "a video clip"}},
       1, false, true},
      // An undo stopped between setting a sorted file aside and removing it.
      {"CopyRunUndoStoppedWithACopySetAside", Mode::Copy, {},
       [](Journaled& j) { SetAside(j.Sorted("Video/others/clip.mp4")); }, {{R::CopyRemoved, 4}}, {}, kInput, {}},
      {"MoveUndoStoppedWithASortedFileSetAside", Mode::MoveOtherFs, {},
       [whatsapp, sortedWhatsapp](Journaled& j) {
         fs::copy_file(j.Sorted(sortedWhatsapp), j.in() / whatsapp);
         SetAside(j.Sorted(sortedWhatsapp));
       },
       {{R::Restored, 3}, {R::SortedRemoved, 1}}, {}, kInput, {}},
      // A journal whose last record was cut short: its run never placed that file.
      {"JournalCutInALine", Mode::MoveSameFs, {},
       [](Journaled& j) {
         std::string text = ReadFile(j.journal());
         text += text.substr(text.rfind('\n', text.size() - 2) + 1, 40);
         WriteFile(j.journal(), text);
       },
       {{R::Restored, 4}}, {}, kInput, {}},
  };
}

class UndoTable : public ::testing::TestWithParam<UndoCase> {};

TEST_P(UndoTable, PutsBackWhatItMayAndNamesTheRest) {
  const UndoCase& c = GetParam();
  Journaled j;
  support::MakeTree(j.in(), kInput);
  if (!c.before.empty()) support::MakeTree(j.out() / support::Today(), c.before);
  const auto run = j.Run(c.mode);
  ASSERT_FALSE(run.error) << support::What(run.error);
  if (c.since) c.since(j);

  const Tree inputBefore = support::Snapshot(j.in());
  const Undone dry = j.Undo(true, nullptr, c.timeGrain, c.renumbers);
  EXPECT_EQ(support::Snapshot(j.in()), inputBefore) << "a dry run wrote";

  const Undone u = j.Undo(false, nullptr, c.timeGrain, c.renumbers);
  for (const auto& [result, n] : c.counts) EXPECT_EQ(u.Count(result), n) << static_cast<int>(result);
  EXPECT_EQ(u.steps.size(), 4u);
  std::vector<std::pair<std::string, Why>> left, expectedLeft = c.left;
  for (const auto& s : u.steps)
    if (s.result == R::Left) left.emplace_back(s.source, s.why);
  // In any order: records come in the order the files were listed.
  std::sort(left.begin(), left.end());
  std::sort(expectedLeft.begin(), expectedLeft.end());
  EXPECT_EQ(left, expectedLeft);
  // The dry run foretold every step.
  ASSERT_EQ(dry.steps.size(), u.steps.size());
  for (std::size_t i = 0; i < u.steps.size(); ++i) EXPECT_EQ(dry.steps[i].result, u.steps[i].result) << i;
  EXPECT_EQ(dry.totals.foldersRemoved, u.totals.foldersRemoved) << "folders the dry run said would go";
  EXPECT_EQ(u.cutShort, std::string(c.name) == "JournalCutInALine");

  EXPECT_EQ(support::Snapshot(j.in()), c.input);
  // Folders the run made and that are empty now are gone; output stays
  // only where it holds files.
  if (c.output.empty()) {
    EXPECT_FALSE(fs::exists(j.out())) << Show(j.out());
  } else if (c.namesByListing) {
    std::vector<std::string> names, contents, expectedNames, expectedContents;
    for (const auto& [name, content] : support::Snapshot(j.out() / support::Today())) {
      names.push_back(name);
      contents.push_back(content);
    }
    for (const auto& [name, content] : c.output) {
      expectedNames.push_back(name);
      expectedContents.push_back(content);
    }
    std::sort(contents.begin(), contents.end());
    std::sort(expectedContents.begin(), expectedContents.end());
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(contents, expectedContents);
  } else {
    EXPECT_EQ(support::Snapshot(j.out() / support::Today()), c.output);
  }
  EXPECT_TRUE(TempFilesBelow(j.root()).empty());

  // Run again: nothing more to do, nothing changes.
  const Undone again = j.Undo();
  EXPECT_EQ(again.Count(R::Restored) + again.Count(R::SortedRemoved) + again.Count(R::CopyRemoved), 0u);
  EXPECT_EQ(support::Snapshot(j.in()), c.input);
}

INSTANTIATE_TEST_SUITE_P(Journal, UndoTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<UndoCase>& i) { return std::string(i.param.name); });

// Every file the run left in the output has a record naming it, and every
// source gone from the input has one naming it: whatever stopped the run,
// an undo knows of every file it moved.
void EveryPlacedFileRecorded(const Journaled& j) {
  const cli::Journal journal = cli::ReadJournal(j.journal().native());
  std::map<fs::path, fs::path> bySource, byDestination;
  for (const auto& r : journal.records)
    if (r.kind == JournalRecord::Kind::File) {
      bySource[r.source] = r.destination;
      byDestination[r.destination] = r.source;
    }
  for (const auto& f : FilesBelow(j.out()))
    if (!IsTempName(f.filename())) {
      EXPECT_TRUE(byDestination.count(f)) << "no record for " << Show(f);
    }
  for (const auto& [rel, content] : kInput) {
    if (rel.back() == '/' || fs::exists(j.in() / rel)) continue;
    EXPECT_TRUE(bySource.count(j.in() / rel)) << "no record for the gone " << rel;
  }
}

TEST(JournalFaults, AFailedRecordStopsTheRunBeforeItsPlacement) {
  for (Mode mode : {Mode::MoveSameFs, Mode::MoveOtherFs, Mode::Copy}) {
    for (int nth = 2; nth <= 14; nth += 3) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", append " + std::to_string(nth));
      Journaled j;
      support::MakeTree(j.in(), kInput);
      support::FaultyFileSystem faulty;
      faulty.Add(Fault{Call::Append, nth, true, {}, std::make_error_code(std::errc::no_space_on_device), 0, {}});
      const auto run = j.Run(mode, &faulty);
      ASSERT_TRUE(run.error);
      EXPECT_NE(support::What(run.error).find("write journal"), std::string::npos) << support::What(run.error);
      EveryPlacedFileRecorded(j);
      // What it did place, the undo puts back.
      j.Undo();
      EXPECT_EQ(support::Snapshot(j.in()), kInput);
    }
  }
}

TEST(JournalFaults, NoSourceIsDeletedBeforeTheJournalIsDurable) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  support::FaultyFileSystem faulty;
  faulty.Add(Fault{Call::Sync, 1, true, {}, std::make_error_code(std::errc::io_error), 0, {}});
  const auto run = j.Run(Mode::MoveOtherFs, &faulty);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(support::Snapshot(j.in()), kInput);
  EveryPlacedFileRecorded(j);
}

// Helper threads rename files ahead in groups whose records go in one write:
// at every rename, the journal already holds its record, and it took far
// fewer writes than files.
TEST(JournalFaults, EveryRenameFindsItsRecordWritten) {
  Journaled j;
  Tree input;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 300; ++i)
    input["f" + std::to_string(i % 7) + "/IMG-2020010" + std::to_string(1 + i % 9) + "-WA" + std::to_string(1000 + i) +
          ".jpg"] = "photo " + std::to_string(i);
  BRINDLECOT_FALSE_WARNING_END
  support::MakeTree(j.in(), input);
  std::mutex mutex;
  std::vector<std::string> unrecorded;
  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(true);
  faulty.Add(Fault{Call::RenameNoReplace, 1, true, {}, {}, 0, [&](const Path& from) {
                     const cli::Journal journal = cli::ReadJournal(j.journal().native());
                     const bool told = std::any_of(journal.records.begin(), journal.records.end(),
                                                   [&](const JournalRecord& r) { return r.source == from; });
                     std::lock_guard lock(mutex);
                     if (!told) unrecorded.push_back(Show(from));
                   }});
  const auto run = j.Run(Mode::MoveSameFs, &faulty);
  ASSERT_FALSE(run.error) << support::What(run.error);
  EXPECT_EQ(faulty.Fired(), 300);
  EXPECT_TRUE(unrecorded.empty()) << unrecorded.size() << " renamed before their record, first " << unrecorded.front();
  const auto log = faulty.Log();
  const auto writes = std::count_if(log.begin(), log.end(), [](const support::CallRecord& c) { return c.call == Call::Append; });
  EXPECT_LT(writes, 300 / 4) << "records written one by one";
  j.Undo();
  EXPECT_EQ(support::Snapshot(j.in()), input);
}

TEST(JournalFaults, AnExistingJournalIsNeverWrittenOver) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  WriteFile(j.journal(), "precious");
  EXPECT_THROW(j.Run(Mode::MoveSameFs), FileOperationError);
  EXPECT_EQ(ReadFile(j.journal()), "precious");
  EXPECT_EQ(support::Snapshot(j.in()), kInput);
}

// Every sorted file the undo removed went after a flush that followed the
// last time its content was put back at its source.
void EveryRemoveFollowsItsFlush(const Journaled& j, const std::vector<support::CallRecord>& log) {
  std::map<Path, Path> sourceOf;
  for (const auto& r : cli::ReadJournal(j.journal().native()).records)
    if (r.kind == JournalRecord::Kind::File) sourceOf[r.destination] = r.source;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].call != Call::Remove) continue;
    const auto source = sourceOf.find(log[i].path);
    if (source == sourceOf.end()) continue;
    std::size_t back = 0;
    for (std::size_t k = 0; k < i; ++k)
      if ((log[k].call == Call::Link || log[k].call == Call::RenameNoReplace) && log[k].path2 == source->second)
        back = k + 1;
    bool flushed = false;
    for (std::size_t k = back; k < i; ++k) flushed = flushed || (log[k].call == Call::Flush && !log[k].result);
    EXPECT_TRUE(flushed) << "removed before its copy back was flushed: " << Show(log[i].path);
  }
}

// A copy back that failed before the sorted file went leaves both; the
// next undo sees the source standing again and finishes.
TEST(UndoFaults, ACopyBackCutShortIsFinishedByTheNextUndo) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  ASSERT_FALSE(j.Run(Mode::MoveOtherFs).error);
  for (Call call : {Call::Flush, Call::Compare, Call::Remove}) {
    SCOPED_TRACE(support::CallName(call));
    support::FaultyFileSystem faulty;
    faulty.MovesAcrossDevices(j.out().native());
    faulty.Add(Fault{call, 1, false, {}, std::make_error_code(std::errc::io_error), 0, {}});
    const Undone u = j.Undo(false, &faulty);
    // Copies back are flushed by the batch: a failed flush leaves all four.
    ASSERT_EQ(u.Count(R::Left), call == Call::Flush ? 4u : 1u);
    for (const auto& s : u.steps)
      if (s.result == R::Left) {
        EXPECT_EQ(s.why, Why::Failed);
      }
    // Nothing lost: every original is in the input or the output.
    EveryPlacedFileRecorded(j);
    EveryRemoveFollowsItsFlush(j, faulty.Log());
  }
  support::FaultyFileSystem xdev;
  xdev.MovesAcrossDevices(j.out().native());
  const Undone u = j.Undo(false, &xdev);
  EXPECT_EQ(u.Count(R::Left), 0u);
  // The copies whose flush failed are flushed before their sorted files go,
  // as every other copy back is.
  EveryRemoveFollowsItsFlush(j, xdev.Log());
  EXPECT_EQ(support::Snapshot(j.in()), kInput);
  EXPECT_FALSE(fs::exists(j.out()));
}

// One line read by the JSON library, field by field as the journal reader
// reads a line in full: the reference for the reader of plain lines.
std::optional<JournalRecord> ReadByLibrary(std::string_view line) {
  try {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    JournalRecord r;
    const auto type = j.value("type", std::string());
    const auto name = [&](const char* key) {
      auto n = cli::GetName(j, key);
      return n && !n->empty() && !j.contains(std::string(key) + "_bytes") ? n : std::nullopt;
    };
    if (type == "folder") {
      const auto path = name("path");
      if (!path) return std::nullopt;
      r.kind = JournalRecord::Kind::Folder;
      r.source = *path;
      return r;
    }
    if (type != "file") return std::nullopt;
    const auto action = j.value("action", std::string());
    const auto a = std::find(std::begin(kActionNames), std::end(kActionNames), action);
    if (a == std::end(kActionNames)) return std::nullopt;
    r.action = static_cast<FileOutcome::Action>(a - std::begin(kActionNames));
    r.byCopy = j.value("via", std::string()) == "copy";
    const auto source = name("source"), destination = name("destination");
    if (!source || !destination) return std::nullopt;
    r.source = *source;
    r.destination = *destination;
    for (const char* key : {"size", "mtime", "file_id"})
      if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    r.size = j["size"].get<std::uint64_t>();
    r.modified = j["mtime"].get<std::int64_t>();
    r.fileId = j["file_id"].get<std::uint64_t>();
    return r;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The reader of lines as a run writes them takes a line only where the
// JSON library reads the same record from it: tried on such lines, on every
// cut of them, and on one byte changed or added anywhere in them.
TEST(JournalFile, PlainLinesReadAsTheJsonLibraryReadsThem) {
  const std::vector<std::string> lines = {
      R"({"type":"file","action":"moved","via":"rename","source":"/in/a/IMG-20200101-WA0001.jpg","destination":"/out/x/IMG-20200101-WA0001.jpg","size":4096,"mtime":1797248248018646960,"file_id":5539835})",
      "{\"type\":\"file\",\"action\":\"renamed\",\"via\":\"copy\",\"source\":\"/in/\xc3\xa9t\xc3\xa9/p \xf0\x9f\x93\xb7.jpg\","
      "\"destination\":\"/out/\xc3\xa9t\xc3\xa9/p \xf0\x9f\x93\xb7 (2).jpg\",\"size\":0,\"mtime\":-5,\"file_id\":0}",
      R"({"type":"file","action":"identical","source":"/in/b.png","destination":"/out/b.png","size":18446744073709551615,"mtime":9223372036854775807,"file_id":1})",
      R"({"type":"folder","path":"/out/14-12-2026/Images"})",
  };
  std::string changes = "\"\\{}:,- 09xe\x80\xc3\x01";
  changes += '\0';
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    ASSERT_TRUE(cli::ReadPlainRecord(line)) << line;
    std::vector<std::string> variants{line};
    for (std::size_t n = 0; n < line.size(); ++n) variants.push_back(line.substr(0, n));
    for (std::size_t at = 0; at <= line.size(); ++at)
      for (const char c : changes) {
        if (at < line.size()) {
          variants.push_back(line);
          variants.back()[at] = c;
        }
        variants.push_back(line);
        variants.back().insert(at, 1, c);
      }
    for (const std::string& v : variants) {
      const auto plain = cli::ReadPlainRecord(v);
      if (!plain) continue;
      ++taken;
      const auto full = ReadByLibrary(v);
      ASSERT_TRUE(full) << "taken, but the JSON library reads no record: " << v;
      EXPECT_EQ(plain->kind, full->kind) << v;
      EXPECT_EQ(plain->action, full->action) << v;
      EXPECT_EQ(plain->byCopy, full->byCopy) << v;
      EXPECT_EQ(plain->source, full->source) << v;
      EXPECT_EQ(plain->destination, full->destination) << v;
      EXPECT_EQ(plain->size, full->size) << v;
      EXPECT_EQ(plain->modified, full->modified) << v;
      EXPECT_EQ(plain->fileId, full->fileId) << v;
    }
  }
  EXPECT_GT(taken, lines.size()) << "no changed line was read";
}

TEST(JournalFile, NamesThatAreNotUtf8RoundTrip) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16";
#endif
  Journaled j;
  const std::string name = "a/n\xff\xfe-20200101-x\x80.jpg";
  const Tree input = {{name, "odd"}, {"a/plain.png", "plain"}};
  support::MakeTree(j.in(), input);
  ASSERT_FALSE(j.Run(Mode::MoveSameFs).error);
  const std::string text = ReadFile(j.journal());
  EXPECT_NE(text.find("\"source_bytes\""), std::string::npos);
  const cli::Journal journal = cli::ReadJournal(j.journal().native());
  EXPECT_TRUE(std::any_of(journal.records.begin(), journal.records.end(),
                          [&](const JournalRecord& r) { return r.source == (j.in() / name).native(); }));
  const Undone u = j.Undo();
  EXPECT_EQ(u.Count(R::Restored), 2u);
  EXPECT_EQ(support::Snapshot(j.in()), input);
}

TEST(JournalFile, OnlyTheLastLineMayBeCutShort) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  ASSERT_FALSE(j.Run(Mode::MoveSameFs).error);
  const std::string text = ReadFile(j.journal());
  const std::size_t whole = cli::ReadJournal(j.journal().native()).records.size();
  const auto second = text.find('\n') + 1;
  // A line cut in the middle of the journal: damaged, and nothing is done.
  WriteFile(j.journal(), text.substr(0, second + 20) + "\n" + text.substr(second));
  EXPECT_THROW(cli::ReadJournal(j.journal().native()), std::runtime_error);
  WriteFile(j.journal(), "{\"type\":\"file\"}\n");
  EXPECT_THROW(cli::ReadJournal(j.journal().native()), std::runtime_error);
  WriteFile(j.journal(), "\xff\xd8\xff\xe0 a photo given by mistake");
  EXPECT_THROW(cli::ReadJournal(j.journal().native()), std::runtime_error);
  // Killed before or while its header was written: nothing was placed.
  for (const char* head : {"", "{\"type\":\"jour", "{\"type\":\"journal\",\"format\":1,\"ver"}) {
    WriteFile(j.journal(), head);
    const cli::Journal journal = cli::ReadJournal(j.journal().native());
    EXPECT_TRUE(journal.cutShort && journal.records.empty()) << head;
  }
  // Cut anywhere in its last line, it reads, without that record.
  const auto lastStart = text.rfind('\n', text.size() - 2) + 1;
  for (std::size_t cut = lastStart + 1; cut < text.size() - 1; cut += 7) {
    WriteFile(j.journal(), text.substr(0, cut));
    const cli::Journal journal = cli::ReadJournal(j.journal().native());
    EXPECT_TRUE(journal.cutShort);
    EXPECT_EQ(journal.records.size(), whole - 1);
  }
}

// A sorted file goes only if its source still holds its content when it is
// unlinked: another program may write the source between the undo's first
// look and the flush that precedes the unlink.
// Helpers look at records ahead of the undo's renames. A record whose source
// path an earlier step vacates (the run first moved a file away from X, then
// placed another at X) must be looked at again: the look made ahead saw X
// taken. The first rename waits until the second record was looked at, so
// that the look is the stale one.
TEST(UndoFaults, ARecordLookedAtBeforeAnEarlierStepIsLookedAtAgain) {
  support::TempDir dir;
  const fs::path x = dir.path() / "in" / "x.jpg", s1 = dir.path() / "in" / "a" / "one.jpg",
                 d2 = dir.path() / "out" / "two.jpg";
  support::MakeTree(dir.path(), {{"in/x.jpg", "one"}, {"out/two.jpg", "two"}});
  const auto record = [](const fs::path& source, const fs::path& destination) {
    fsys::FileState st;
    EXPECT_FALSE(fsys::Native().Stat(destination.native(), st));
    JournalRecord r;
    r.source = source.native();
    r.destination = destination.native();
    r.size = st.size;
    r.modified = st.modified;
    r.fileId = st.inode;
    return r;
  };
  // In journal order: x.jpg moved out to two.jpg, then one.jpg moved in to x.jpg.
  const std::vector<JournalRecord> records = {record(x, d2), record(s1, x)};
  std::atomic<bool> looked{false};
  support::FaultyFileSystem faulty;
  faulty.SetConcurrent(true);
  // x.jpg is looked at as the first record's destination, then as the second's source.
  faulty.Add(Fault{Call::Stat, 2, false, x.native(), {}, 0, [&](const Path&) { looked = true; }});
  faulty.Add(Fault{Call::RenameNoReplace, 1, false, {}, {}, 0, [&](const Path&) {
                     const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                     while (!looked && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                     // The hook runs just before that stat: let it finish.
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                   }});
  fsys::ScopedFileSystem scoped(faulty);
  std::vector<UndoStep::Result> results;
  std::vector<std::string> errors;
  ::Undo(records, false, false, [&](const UndoStep& step) {
    results.push_back(step.result);
    errors.push_back(step.error);
    return true;
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(results, (std::vector<UndoStep::Result>{R::Restored, R::Restored})) << errors.back();
  EXPECT_EQ(support::Snapshot(dir.path()), (Tree{{"in/a/one.jpg", "one"}, {"in/x.jpg", "two"}, {"out/", ""}}));
}

// A rename back that fails for a missing path names the path that is
// missing: the source's folder, removed after the undo made it again,
// names the source, not the sorted file, which stands; the sorted file
// gone names the sorted file.
TEST(UndoFaults, AFailedRenameBackNamesThePathThatIsMissing) {
  const struct {
    const char* what;
    bool sortedGoes;  // else the source's folder goes
  } cases[] = {{"the source's folder gone", false}, {"the sorted file gone", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir dir;
    const fs::path source = dir.path() / "in" / "a" / "one.jpg", sorted = dir.path() / "out" / "one.jpg";
    support::MakeTree(dir.path(), {{"out/one.jpg", "one"}});
    fsys::FileState st;
    ASSERT_FALSE(fsys::Native().Stat(sorted.native(), st));
    JournalRecord r;
    r.source = source.native();
    r.destination = sorted.native();
    r.size = st.size;
    r.modified = st.modified;
    r.fileId = st.inode;
    support::FaultyFileSystem faulty;
    faulty.Add(Fault{Call::RenameNoReplace, 1, false, sorted.native(), {}, 0, [&](const Path&) {
                       if (c.sortedGoes)
                         fs::remove(sorted);
                       else
                         fs::remove_all(source.parent_path());
                     }});
    fsys::ScopedFileSystem scoped(faulty);
    std::vector<UndoStep> steps;
    ::Undo({r}, false, false, [&](const UndoStep& step) {
      steps.push_back(step);
      return true;
    });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].result, R::Left);
    EXPECT_EQ(steps[0].why, Why::Failed);
    const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
    if (c.sortedGoes) {
      EXPECT_EQ(steps[0].error, "rename '" + pathtext::ToUtf8(sorted.native()) + "': " + reason);
    } else {
      EXPECT_EQ(steps[0].error, "rename to '" + pathtext::ToUtf8(source.native()) + "': " + reason);
      EXPECT_TRUE(fs::exists(sorted));
    }
  }
}

TEST(UndoFaults, ASortedFileStaysWhenItsSourceChangesBeforeItsUnlink) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  ASSERT_FALSE(j.Run(Mode::MoveOtherFs).error);
  const std::string whatsapp = "c/WhatsApp/IMG-20210203-WA0002.jpg";
  const fs::path sorted = j.Sorted("Images/WhatsApp/2021/02/IMG-20210203-WA0002.jpg");
  // A run stopped between placing the copy and deleting its source.
  fs::copy_file(sorted, j.in() / whatsapp);
  support::FaultyFileSystem faulty;
  faulty.MovesAcrossDevices(j.out().native());
  int edits = 0;
  faulty.Add(Fault{Call::Flush, 1, false, {}, {}, 0, [&](const Path&) {
                     if (edits++ == 0) WriteFile(j.in() / whatsapp, "edited meanwhile");
                   }});
  const Undone u = j.Undo(false, &faulty);
  ASSERT_GE(edits, 1);
  for (const auto& s : u.steps) {
    if (s.source == whatsapp) {
      EXPECT_EQ(s.result, R::Left);
    } else {
      EXPECT_EQ(s.result, R::Restored) << s.source;
    }
  }
  EXPECT_EQ(ReadFile(sorted), "whatsapp photo");
  EXPECT_EQ(ReadFile(j.in() / whatsapp), "edited meanwhile");
}

// The undo of a duplicate that --skip-duplicates found in the library
// copies the library file back and gives it the source's own time before
// it takes the source's name: before every call the undo makes through the
// seam (where a kill may fall), the photo is not back yet or back with its
// time. Where the time cannot be set, the photo is not put back, and the
// next undo does it.
TEST(UndoFaults, ADuplicateIsNeverBackWithTheLibraryFilesTime) {
  for (const Mode mode : {Mode::MoveSameFs, Mode::MoveOtherFs}) {
    SCOPED_TRACE(ModeName(mode));
    Journaled j;
    const fs::path source = j.in() / "a" / "IMG_1234.jpg", held = j.out() / "2019" / "held.jpg";
    WriteFile(source, "the photo");
    WriteFile(held, "the photo");
    WriteFile(j.in() / "b" / "other.jpg", "another photo");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(held, now - std::chrono::hours(24 * 365 * 5));
    fs::last_write_time(source, now - std::chrono::hours(24 * 10));
    const auto own = fs::last_write_time(source);
    ASSERT_FALSE(j.Run(mode, nullptr, true).error);
    ASSERT_FALSE(fs::exists(source)) << "not taken for a duplicate";

    // The time cannot be set: not put back, the library file left.
    {
      support::FaultyFileSystem failing;
      if (mode == Mode::MoveOtherFs) failing.MovesAcrossDevices(j.out().native());
      const auto denied = std::make_error_code(std::errc::operation_not_permitted);
      failing.Add(Fault{Call::SetModified, 1, true, {}, denied, 0, {}});
      const Undone u = j.Undo(false, &failing);
      const auto log = failing.Log();
      ASSERT_EQ(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.call == Call::SetModified; }), 1);
      EXPECT_EQ(u.Count(R::Left), 1u);
      EXPECT_FALSE(fs::exists(source));
      EXPECT_TRUE(TempFilesBelow(j.in()).empty());
    }

    support::FaultyFileSystem faulty;
    if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(j.out().native());
    int looks = 0, back = 0;
    const auto check = [&](const Path&) {
      ++looks;
      if (!fs::exists(source)) return;
      ++back;
      EXPECT_EQ(fs::last_write_time(source), own) << "back with another time";
    };
    for (Call c = Call::List; c <= Call::SetModified; c = static_cast<Call>(static_cast<int>(c) + 1))
      faulty.Add(Fault{c, 1, true, {}, {}, 0, check});
    const Undone u = j.Undo(false, &faulty);
    EXPECT_EQ(u.Count(R::Left), 0u);
    ASSERT_TRUE(fs::exists(source));
    EXPECT_EQ(ReadFile(source), "the photo");
    EXPECT_EQ(fs::last_write_time(source), own);
    EXPECT_EQ(ReadFile(held), "the photo") << "the library file is never touched";
    EXPECT_GT(back, 0) << "no call after the photo was back, of " << looks;
  }
}

// An editor saves over the sorted file (a new file renamed over its name)
// while the undo checks it or is about to delete it: the save stays, and
// only the file checked goes.
TEST(UndoFaults, ASaveOverASortedFileWhileItIsCheckedStays) {
  const Tree one = {{"a/b/clip.mp4", "a video clip"}};
  for (const Mode mode : {Mode::Copy, Mode::MoveOtherFs})
    for (const Call call : {Call::Compare, Call::Remove}) {
      SCOPED_TRACE(std::string(mode == Mode::Copy ? "copy run, " : "move across devices, ") + support::CallName(call));
      Journaled j;
      support::MakeTree(j.in(), one);
      ASSERT_FALSE(j.Run(mode).error);
      const fs::path sorted = j.Sorted("Video/others/clip.mp4");
      support::FaultyFileSystem faulty;
      if (mode == Mode::MoveOtherFs) faulty.MovesAcrossDevices(j.out().native());
      int saves = 0;
      faulty.Add(Fault{call, 1, false, {}, {}, 0, [&](const Path&) {
                         ++saves;
                         WriteFile(sorted.parent_path() / "clip.mp4.part", "the editor's save");
                         fs::rename(sorted.parent_path() / "clip.mp4.part", sorted);
                       }});
      const Undone u = j.Undo(false, &faulty);
      ASSERT_EQ(saves, 1);
      ASSERT_EQ(u.steps.size(), 1u);
      EXPECT_EQ(u.steps[0].result, mode == Mode::Copy ? R::CopyRemoved : R::Restored);
      EXPECT_EQ(support::Snapshot(j.in()), one);
      EXPECT_EQ(support::Snapshot(j.out() / support::Today()), (Tree{{"Video/others/clip.mp4", "the editor's save"}}));
      EXPECT_TRUE(TempFilesBelow(j.root()).empty());
      // Undone again: the save is no file of the run's.
      const Undone again = j.Undo();
      EXPECT_EQ(again.Count(R::CopyRemoved) + again.Count(R::SortedRemoved) + again.Count(R::Restored), 0u);
      EXPECT_EQ(ReadFile(sorted), "the editor's save");
    }
}

// An undo stopped halfway by an earlier version left its file under the
// name that version gave it: this one must look for the very same name.
TEST(UndoFaults, SetAsideNamesAreTheOnesEarlierVersionsGave) {
  struct Known {
    Path name;
    const char* utf8;   // the name hashed as UTF-8 (POSIX)
    const char* utf16;  // the name hashed as UTF-16 (Windows)
  };
  const Known known[] = {
      {BC_PATH("IMG_0001.JPG"), "7afe26e2bbb0bd5b", "69aff700bb0c6137"},
      {BC_PATH("2024-05-06 12.30.01.heic"), "835b8b0949138945", "b8ad56dcd83308af"},
      {BC_PATH("\u00e9t\u00e9.jpg"), "70bcea59051fd199", "21f841326060dc35"},
  };
  for (const Known& k : known) {
    const Path folder = pathtext::Join(BC_PATH("out"), BC_PATH("2024"));
    const char* hex = sizeof(PathChar) == 1 ? k.utf8 : k.utf16;
    Path expected = BC_PATH(".brindlecot-undo-");
    for (const char* c = hex; *c; ++c) expected += PathChar(*c);
    expected += BC_PATH(".tmp");
    EXPECT_EQ(SetAsideName(pathtext::Join(folder, k.name)), pathtext::Join(folder, expected)) << hex;
  }
}

// A journal obeyed beyond its own run could delete or move any file: a
// record outside its INPUT and OUTPUT refuses the whole journal, naming
// its line, before anything is touched.
TEST(JournalFile, ARecordBeyondItsRunRefusesTheWholeJournal) {
  using nlohmann::json;
  Journaled j;
  support::MakeTree(j.in(), kInput);
  ASSERT_FALSE(j.Run(Mode::MoveSameFs).error);
  std::vector<json> lines;
  {
    std::istringstream text(ReadFile(j.journal()));
    for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  }
  std::size_t fileLine = 0, folderLine = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!fileLine && lines[i]["type"] == "file") fileLine = i;
    if (!folderLine && lines[i]["type"] == "folder") folderLine = i;
  }
  ASSERT_TRUE(fileLine && folderLine);
  const std::string in = j.in().string(), elsewhere = (j.root() / "elsewhere").string();
  struct Tamper {
    const char* name;
    std::function<void(std::vector<json>&)> edit;
    std::size_t line;  // the line named, counted from 1
    const char* why;
  };
  const std::vector<Tamper> cases = {
      {"SourceOutsideInput", [&](auto& l) { l[fileLine]["source"] = elsewhere + "/thesis.odt"; }, fileLine + 1,
       "source outside"},
      {"DestinationOutsideOutput", [&](auto& l) { l[fileLine]["destination"] = elsewhere + "/backup.jpg"; },
       fileLine + 1, "destination outside"},
      {"FolderOutsideOutput", [&](auto& l) { l[folderLine]["path"] = elsewhere; }, folderLine + 1, "folder outside"},
      {"RelativeSource", [&](auto& l) { l[fileLine]["source"] = "in/a/x.jpg"; }, fileLine + 1, "plain absolute"},
      {"DotDotInSource", [&](auto& l) { l[fileLine]["source"] = in + "/../elsewhere/x.jpg"; }, fileLine + 1,
       "plain absolute"},
      {"DotDotInHeader", [&](auto& l) { l[0]["input"] = in + "/../in"; }, 1, "plain absolute"},
      {"SourceIsItsDestination",
       [&](auto& l) {
         l[0]["input"] = l[0]["output"];
         l[fileLine]["source"] = l[fileLine]["destination"];
       },
       fileLine + 1, "its own destination"},
      {"RenamedOntoItself",
       [&](auto& l) {
         l[0]["input"] = l[0]["output"];
         l[fileLine]["action"] = "renamed";
         l[fileLine]["source"] = l[fileLine]["destination"];
       },
       fileLine + 1, "its own destination"},
      {"BytesThatAreNotItsName",
       [&](auto& l) { l[fileLine]["source_bytes"] = cli::Base64(elsewhere + "/thesis.odt"); }, fileLine + 1,
       "source_bytes"},
  };
  const std::string genuine = ReadFile(j.journal());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<json> edited = lines;
    c.edit(edited);
    std::string text;
    for (const auto& l : edited) text += l.dump() + "\n";
    WriteFile(j.journal(), text);
    try {
      cli::ReadJournal(j.journal().native());
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("line " + std::to_string(c.line) + " "), std::string::npos) << what;
      EXPECT_NE(what.find(c.why), std::string::npos) << what;
    }
  }
  WriteFile(j.journal(), genuine);
  EXPECT_NO_THROW(cli::ReadJournal(j.journal().native()));
}

// A run into its own INPUT finds some files where it puts them: each is
// recorded as found there, onto itself, which the undo accepts and leaves
// alone, there or gone, while it puts back what moved.
TEST(JournalFile, AFileFoundWhereItStoodIsLeftAloneByTheUndo) {
  const std::string inPlace = support::Today() + "/Images/2024/05/IMG-20240518-WA0002.jpg";
  const Tree before = {{"a/IMG-20240517-WA0001.jpg", "moves"}, {inPlace, "in place"}};
  for (Mode mode : {Mode::MoveSameFs, Mode::MoveOtherFs, Mode::Copy}) {
    SCOPED_TRACE(ModeName(mode));
    Journaled j(true);
    support::MakeTree(j.in(), before);
    ASSERT_FALSE(j.Run(mode).error);
    const cli::Journal journal = cli::ReadJournal(j.journal().native());
    const auto self = std::count_if(journal.records.begin(), journal.records.end(), [](const JournalRecord& r) {
      return r.kind == JournalRecord::Kind::File && r.source == r.destination;
    });
    EXPECT_EQ(self, 1);
    const Undone u = j.Undo();
    EXPECT_EQ(u.Count(mode == Mode::Copy ? R::CopyRemoved : R::Restored), 1u);
    EXPECT_EQ(u.Count(R::NothingToDo), 1u);
    EXPECT_EQ(u.Count(R::Left), 0u);
    EXPECT_EQ(support::Snapshot(j.in()), before);
    // Gone since: still nothing to do, and nothing made in its place.
    fs::remove(j.in() / inPlace);
    const Undone again = j.Undo();
    EXPECT_EQ(again.Count(R::NothingToDo), 2u);
    EXPECT_FALSE(fs::exists(j.in() / inPlace));
  }
}

// A run into an output another run or undo holds changes nothing there,
// and says why.
TEST(OutputLockTest, ARunWaitsForNoOneAndTouchesNothingWhileTheOutputIsHeld) {
  Journaled j;
  support::MakeTree(j.in(), kInput);
  fs::create_directories(j.out());
  {
    OutputLock held(j.out().native());
    const auto run = j.Run(Mode::MoveSameFs);
    ASSERT_TRUE(run.error);
    EXPECT_NE(support::What(run.error).find("another run or undo"), std::string::npos) << support::What(run.error);
    EXPECT_EQ(support::Snapshot(j.in()), kInput);
    EXPECT_TRUE(FilesBelow(j.out()).empty());
    EXPECT_THROW(OutputLock again(j.out().native()), FileOperationError);
  }
  fs::remove(j.journal());
  // Released with its holder.
  EXPECT_FALSE(j.Run(Mode::MoveSameFs).error);
  EXPECT_NO_THROW(OutputLock again(j.out().native()));
}

// Copies back across file systems are flushed a batch at a time, as a
// run's copies are, not one flush per file.
TEST(UndoAcrossDevices, FlushesOncePerBatch) {
  Journaled j;
  Tree input;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 60; ++i) input["d" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".jpg"] = std::to_string(i);
  BRINDLECOT_FALSE_WARNING_END
  support::MakeTree(j.in(), input);
  ASSERT_FALSE(j.Run(Mode::MoveOtherFs).error);
  support::FaultyFileSystem xdev;
  xdev.MovesAcrossDevices(j.out().native());
  const Undone u = j.Undo(false, &xdev);
  EXPECT_EQ(u.Count(R::Restored), input.size());
  const auto log = xdev.Log();
  EXPECT_LE(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.call == Call::Flush; }), 2);
  EveryRemoveFollowsItsFlush(j, log);
  EXPECT_EQ(support::Snapshot(j.in()), input);
}

}  // namespace
