#pragma once
// Puts back what a run placed, from the records its journal kept: newest
// first, never replacing a file, removing a sorted file only where its
// content stands at its source path too. Every step is decided afresh from
// what stands on disk, so an undo stopped at any moment and run again
// finishes the job, and a second undo finds nothing to do.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/run/JournalRecords.h"
#include "engine/undo/SetAside.h"

struct UndoStep {
  enum class Result {
    Restored,       // the file is back at its source path
    SortedRemoved,  // its source stood again, identical: the sorted one is gone
    CopyRemoved,    // a copy run's copy, its source unchanged
    NothingToDo,    // never placed, or already put back
    Left,           // left where it is: see `why`
  };
  enum class Why {
    None,
    SourceTaken,         // a different file holds the source path
    DestinationChanged,  // the sorted file was edited or replaced since
    DestinationGone,     // neither the sorted file nor its source is there
    SourceChanged,       // a copy run's source changed or went: the copy may be the only one
    Failed,              // an operation failed: `error`
  };
  const JournalRecord* record = nullptr;
  Result result = Result::NothingToDo;
  Why why = Why::None;
  std::string error;
};

struct UndoTotals {
  bool stopped = false;
  std::size_t foldersRemoved = 0;  // with dryRun: those that would be empty once the files went
};

// A run's records, newest first, a block at a time: its journal read from
// the end, so that an undo never holds the whole of it.
class UndoRecords {
 public:
  virtual ~UndoRecords() = default;
  // Replaces `block` with the next records, newest first; it stays empty
  // once all were given. May throw: the undo then finishes what it started
  // and passes the error on.
  virtual void Next(std::vector<JournalRecord>& block) = 0;
};

// Records held whole, given in one block, newest first.
class HeldRecords final : public UndoRecords {
 public:
  explicit HeldRecords(const std::vector<JournalRecord>& records) : records_(records) {}
  void Next(std::vector<JournalRecord>& block) override {
    block.clear();
    if (given_) return;
    given_ = true;
    block.assign(records_.rbegin(), records_.rend());
  }

 private:
  const std::vector<JournalRecord>& records_;
  bool given_ = false;
};

// Undoes the run whose `records` moved files, or with `copyRun` copied
// them. With `dryRun` nothing is written and each step says what would be
// done. `step` hears of every file record that counts (a record followed
// by a later one for the same source stood for an attempt that did not
// hold), newest first, each once it is done: a copy back across file
// systems is flushed with others of its batch before its sorted file goes.
// `step` returns false to stop: what is under way is finished and told,
// nothing more is started, and no folder is removed. What the undo keeps
// of the records it was given is a hash of each path, and the folder
// records. Through fsys::Current(); the caller holds the output's lock.
UndoTotals Undo(UndoRecords& records, bool copyRun, bool dryRun, const std::function<bool(const UndoStep&)>& step);

// The same, from records held whole, in journal order.
UndoTotals Undo(const std::vector<JournalRecord>& records, bool copyRun, bool dryRun,
                const std::function<bool(const UndoStep&)>& step);
