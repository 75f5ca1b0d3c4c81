#pragma once
// A journal's records, as a run tells them and as an undo reads them back,
// side by side: what one writes the other must find.
#include <cstdint>
#include <optional>

#include "engine/fs/FileSystem.h"
#include "engine/run/Outcome.h"
#include "engine/fs/PathText.h"

// What a run tells its journal of a file, before it places it.
struct PlacedFile {
  FileOutcome::Action action;
  bool byCopy;  // a copy gets the name, not the source itself by a rename
  const Path& source;
  const Path& destination;
  const fsys::FileState& sourceState;  // size and time of the file placed
  const fsys::FileState& file;         // the file that gets the name (device, inode)
  const Hash128* hash = nullptr;       // of the content placed; none when not hashed
};

// One record of a run's journal.
struct JournalRecord {
  enum class Kind { Folder, File };
  Kind kind = Kind::File;
  FileOutcome::Action action = FileOutcome::Action::Moved;
  bool byCopy = false;  // a copy got the name, not the source by a rename
  Path source;          // a Folder record: the folder the run created
  Path destination;
  std::uint64_t size = 0;      // of the source when it was placed
  std::int64_t modified = 0;   // the same, in the platform's ticks
  std::uint64_t fileId = 0;    // the inode (Windows: file index) that got the name
  std::optional<Hash128> hash = std::nullopt;  // of the content placed, where the run hashed it
};
