#pragma once
// What the engine tells of each file it handles: the types every module of
// the run shares, so that none needs the class that uses them all.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/Hash128.h"
#include "engine/fs/PathText.h"
#include "engine/dates/DateSources.h"
#include "engine/rules/Template.h"

// Under --name, where a file's name came from: its template, or the file's
// own name, for want of a value of the token `missing` (none: the template
// left nothing of a name for it).
struct NameOrigin {
  enum class From : unsigned char { Rule, Template, Own };
  From from = From::Rule;
  std::optional<layout::Token> missing;
};

// One backup copy of a file placed (--backup): where it stands below its
// backup folder, and how it got there.
struct FileBackup {
  enum class State : unsigned char {
    Copied,     // this run copied it there
    Identical,  // a file with its content stood there already
    Failed,     // not made, or not verified: `error` says why
  };
  Path destination;
  State state = State::Copied;
  std::string error;  // Failed: the operation, the path and the reason, as a message says them
};

// What became of one file. Told in list order (but a media file's sidecars
// just before it, as they are placed first), as the file's report is
// posted, so that a caller can account for every file without parsing the
// report's text.
struct FileOutcome {
  enum class Action {
    Moved,      // placed under its planned name, the source gone
    Copied,     // placed under its planned name, the source kept
    Identical,  // a file with its content already stood there: nothing written
    Renamed,    // another file held the planned name: placed as "name (n).ext"
    // Left in the input, not placed: an earlier run recorded in the library
    // placed its content (--skip-imported), which no longer stands there.
    // It, and a sidecar or file of its shot left with it, has no destination.
    ImportedBefore,
  };
  std::size_t index = 0;  // into Files()
  Action action = Action::Moved;
  Path destination;
  // Bytes of the file. A move by rename learns it only when sizes are asked
  // for (one more stat per file); else 0 there.
  std::uint64_t size = 0;
  // Bytes copied for it (0 for a rename or an identical file). Against the
  // copy counter (fsys::SetCopyCounter) it tells the bytes copied so far for
  // files not yet reported.
  std::uint64_t written = 0;
  // The source that gave its year and month folders and "YYYY-MM", or none
  // where it went to others/.
  FileDate date;
  // Identical: the file already there stands anywhere below OUTPUT, found
  // by --skip-duplicates, rather than under a name the rules give this one.
  bool elsewhere = false;
  // Identical: the file found is one this run placed (a second copy within
  // the run), not one that stood in OUTPUT before it.
  bool placedByRun = false;
  // A sidecar (--sidecars): the source of the media it went with.
  const Path* sidecarOf = nullptr;
  // A file of the same shot as another (RAW+JPEG, a Live Photo, a
  // recording's chapters), placed with it: the source of the one leading.
  const Path* shotOf = nullptr;
  // Under --name: whether the template named it (a file of a shot: its
  // leader), or it kept its own name.
  NameOrigin named;
  // With RunSettings::hashes: the XXH3-128 of the file placed (for an
  // identical file, of the source found to hold its content).
  std::optional<Hash128> hash = std::nullopt;
  // Under --backup: its copy in each backup folder, in the order given.
  std::vector<FileBackup> backups;
  // A move that kept its source in the input, as a copy of it in a backup
  // folder failed: reported as Copied (or Identical where that stood in OUTPUT).
  bool kept = false;
};
using OutcomeHook = std::function<void(const FileOutcome&)>;

// The names of the actions that place a file, in their order, as --json
// lines and journal records write them; a file imported before is placed by
// none, and recorded in no journal.
inline constexpr const char* kActionNames[] = {"moved", "copied", "identical", "renamed"};
inline constexpr const char* kImportedBeforeName = "imported_before";
// The same for a backup's states.
inline constexpr const char* kBackupStateNames[] = {"copied", "identical", "failed"};

// Percentage after handling entry `index` of `total`.
inline int Percentage(std::size_t index, std::size_t total) {
  return static_cast<int>((static_cast<unsigned long long>(index) + 1) * 100ULL / total);
}

