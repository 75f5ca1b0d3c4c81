#pragma once
// Takes back the copies a run made in its backup folders (--backup), once
// the run's own files are put back: a copy goes only while it is the file
// the run made there, unchanged, and its source path holds its content
// again; any other is left, and told.
#include <functional>
#include <vector>

#include "engine/run/JournalRecords.h"
#include "engine/undo/Undo.h"

// `records` gives the backups' records newest first: copies (Kind::File,
// source and destination) and the folders made for them (Kind::Folder).
// Each copy is told to `step` (false stops, and no folder is removed); then
// the folders left empty go. With `dryRun` nothing is written. Adds to
// `totals`. What it keeps of the records: a hash of each copy's path, and
// the folder records.
void UndoBackups(UndoRecords& records, bool dryRun, const std::function<bool(const UndoStep&)>& step,
                 UndoTotals& totals);

// The same, from records held whole, in journal order.
void UndoBackups(const std::vector<JournalRecord>& records, bool dryRun,
                 const std::function<bool(const UndoStep&)>& step, UndoTotals& totals);
