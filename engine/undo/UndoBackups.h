#pragma once
// Takes back the copies a run made in its backup folders (--backup), once
// the run's own files are put back: a copy goes only while it is the file
// the run made there, unchanged, and its source path holds its content
// again; any other is left, and told.
#include <functional>
#include <vector>

#include "engine/run/JournalRecords.h"
#include "engine/undo/Undo.h"

// `records` are the backups' records in journal order: copies (Kind::File,
// source and destination) and the folders made for them (Kind::Folder).
// Newest first, each copy told to `step` (false stops, and no folder is
// removed); then the folders left empty go. With `dryRun` nothing is
// written. Adds to `totals`.
void UndoBackups(const std::vector<JournalRecord>& records, bool dryRun,
                 const std::function<bool(const UndoStep&)>& step, UndoTotals& totals);
