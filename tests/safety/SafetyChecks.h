#pragma once
// Helpers shared by the safety tests: reading trees by content, spotting
// the engine's temporary files, and finding a run's originals again.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/fs/PathText.h"

namespace safety {

namespace fs = std::filesystem;

// How a test runs the engine: a copy, or a move whose renames stay on one
// file system or are made to cross devices.
enum class Mode { Copy, MoveSameFs, MoveOtherFs };
std::string ModeName(Mode m);

std::string ReadFile(const fs::path& p);
void WriteFile(const fs::path& p, const std::string& content);

// A name the engine gives its temporary files: ".brindlecot-<token>-<n>.tmp".
bool IsTempName(const fs::path& name);

// Every regular file below root (links neither followed nor listed).
std::vector<fs::path> FilesBelow(const fs::path& root);
// The temporary files among them.
std::vector<fs::path> TempFilesBelow(const fs::path& root);

// Path -> content of every file below root, temporary files left out.
std::map<fs::path, std::string> Contents(const fs::path& root);

// Printable text of a native path.
std::string Show(const fs::path& p);

// A file of a test's input as written, to be found again after a run.
struct Original {
  fs::path path;
  std::string content;
  bool media;
};

// Where a run, whole or killed, left the originals. Files the engine names
// as temporary are counted, not read.
struct Whereabouts {
  std::vector<bool> inInput;                      // by original: still in the input, unchanged
  std::multimap<std::size_t, fs::path> inOutput;  // original -> each file below the output holding it whole
  int tempFiles = 0;                              // below the output
  // What no run may leave: a file of the input that is no original or was
  // changed, a file below the output under a final name that is no
  // original's whole content, and an original found nowhere ("LOST: ...").
  std::vector<std::string> problems;
};
// With `emptyMayStay`, an empty file below the output counts as temporary:
// on a file system with neither links nor a rename that refuses to replace
// (exFAT, FAT through FUSE), a kill in the instant between making a name's
// placeholder and stamping it as one leaves it.
Whereabouts Locate(const std::vector<Original>& originals, const fs::path& in, const fs::path& out,
                   bool emptyMayStay = false);

// Deterministic, distinct content of `size` bytes that starts with `label`.
std::string MakeContent(const std::string& label, std::size_t size);

}  // namespace safety
