#pragma once
// What one copy run does, told once: where it places, how, and what it
// tells and keeps beside. The run's operands (the file list, the worker,
// the file system) stay apart; everything a run is asked to do is here, so
// that a new choice is a member, not one more parameter passed down twice.
#include <functional>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/rules/DestinationRule.h"
#include "engine/rules/Sidecars.h"
#include "engine/run/Outcome.h"

class ImportedBefore;
class LibraryIndex;
class PlacementJournal;

struct RunSettings {
  // OUTPUT/dd-MM-yyyy/, or OUTPUT itself under a layout; `runDay` is what a
  // layout's {run-day} stands for.
  Path runFolder;
  Path runDay;
  // A move: each source goes once its placed copy is on disk.
  bool erase = false;
  // Which files, dated how, under which folders and names. Must outlive the run.
  const CollectOptions* options = nullptr;
  // Makes one folder below OUTPUT (and tells the journal first).
  std::function<void(const Path&)> makeFolder;
  // Told every file handled, in list order; with `outcomeSizes` a move by
  // rename also states the file it placed, to tell its size.
  OutcomeHook outcome;
  bool outcomeSizes = false;
  // Told of every file placed, before it is; none without --journal.
  PlacementJournal* journal = nullptr;
  // Every file placed gets the XXH3-128 of its content, told to the journal
  // and the outcome: a copy's from the bytes it read, a rename's from one
  // read of the source before it, an identical file's from the source.
  bool hashes = false;
  // What stands below OUTPUT already (--skip-duplicates); none without it.
  LibraryIndex* library = nullptr;
  // What earlier runs placed in OUTPUT (--skip-imported): a source of that
  // size and content, not found in the library, is left in the input.
  const ImportedBefore* imported = nullptr;
  // The sidecars the walk found beside the media, listed or only for dates.
  const sidecars::Links* sidecars = nullptr;
  // Told the sidecars left in the input: a different file held their one name.
  std::vector<Path>* sidecarsLeft = nullptr;
  // Under --name: where each entry's name came from, by entry (sized as
  // the list), told as each is placed.
  std::vector<NameOrigin>* named = nullptr;

  // OUTPUT itself, and the backup folders (--backup) each file placed below
  // it is copied into as well, under the same path; none by default.
  Path output;
  std::vector<Path> backups;

  const CollectOptions& Options() const { return *options; }
};
