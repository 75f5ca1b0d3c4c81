#pragma once
// What a run did and what it left in the input, in the terms both the
// command line's summary and the window's end line use: counts by action,
// fed from the outcome hook, and the files the scan did not collect, by
// extension.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/run/Outcome.h"

// Files handled, by what became of them. Not synchronised: counted on the
// job thread, read once the job has ended.
struct RunCounts {
  static constexpr std::size_t kActions = 4;  // the values of FileOutcome::Action
  std::size_t byAction[kActions] = {};

  void Add(const FileOutcome& f) { ++byAction[static_cast<std::size_t>(f.action)]; }
  std::size_t Of(FileOutcome::Action a) const { return byAction[static_cast<std::size_t>(a)]; }
  // Written or renamed into the output: moved, copied and numbered.
  std::size_t Placed() const;
  // Every file told to the outcome hook.
  std::size_t Handled() const;
};

// One extension of the files left behind, as written (UTF-8, with its dot;
// "" for names without one), and how many files have it.
struct LeftKind {
  std::string extension;
  std::size_t files = 0;
  bool operator==(const LeftKind&) const = default;
};

// The files the scan met and did not collect: their number, and their
// extensions, most files first, ties by extension.
struct NotCollected {
  std::vector<LeftKind> kinds;
  std::size_t files = 0;
};

NotCollected ListNotCollected(const std::unordered_map<Path, std::size_t>& skipped);

// An extension as a list shows it: "without extension" for none; quoted
// ('.JPG ') when it holds a space, which would not show at its end and
// would blur where it ends within a list. Other characters are left as
// they are, for the caller's own escaping.
std::string ExtensionLabel(std::string_view extension);

// What a window hands from its job to its end line: the counts, whether
// the scan went through (the total and the listing are known only then),
// the files collected and what was left.
struct RunSummary {
  RunCounts counts;
  bool scanned = false;
  std::size_t collected = 0;
  NotCollected left;
};
