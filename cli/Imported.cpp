#include "cli/Imported.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>

#include "cli/Escape.h"
#include "cli/HashList.h"
#include "cli/History.h"
#include "cli/Journal.h"

namespace cli {

namespace {

// What a run's journal tells of each file it placed, by its path below
// OUTPUT as a hash list writes it (UTF-8, `/` between folders).
struct Recorded {
  std::uint64_t size = 0;
  std::optional<Hash128> hash;
};

std::unordered_map<std::string, Recorded> PlacedByPath(const Path& journalPath) {
  std::unordered_map<std::string, Recorded> placed;
  const Journal journal = ReadJournal(journalPath);
  Path prefix = journal.header.output;
  if (prefix.empty() || prefix.back() != pathtext::kSep) prefix += pathtext::kSep;
  for (const JournalRecord& r : journal.records) {
    // A file found identical was placed by no run; only those placed are in the list.
    if (r.kind != JournalRecord::Kind::File || r.action == FileOutcome::Action::Identical ||
        r.destination.compare(0, prefix.size(), prefix) != 0)
      continue;
    Path relative = r.destination.substr(prefix.size());
    if constexpr (pathtext::kSep != '/') std::replace(relative.begin(), relative.end(), pathtext::kSep, PathChar('/'));
    placed[pathtext::ToUtf8(relative)] = {r.size, r.hash};
  }
  return placed;
}

}  // namespace

ImportedBefore ReadImportedBefore(const Path& output, std::vector<std::string>& troubles) {
  ImportedBefore imported;
  for (const RecordedRun& run : RecordedRuns(output)) {
    if (run.undone) continue;
    try {
      // The list names only files once they were durable; a journal's record
      // is written before its file is placed, and may be of one never placed.
      const auto placed = PlacedByPath(run.journal);
      // A run that placed nothing keeps no list.
      if (placed.empty()) continue;
      ReadHashList(run.hashList, [&](HashListEntry&& e) {
        const auto at = placed.find(e.path);
        // The record's hash, where it has one, must be the list's: else the
        // line is of another file than the record.
        if (at == placed.end() || (at->second.hash && *at->second.hash != e.hash)) return;
        imported.Add(at->second.size, e.hash);
      });
    } catch (const std::exception& e) {
      troubles.push_back("the records of the run " + Escaped(run.stamp) + " could not be read (" + e.what() +
                         "): the files it placed may be placed again");
    }
  }
  imported.Seal();
  return imported;
}

}  // namespace cli
