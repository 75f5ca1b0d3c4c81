#include "cli/Summary.h"

#include <algorithm>
#include <cstdio>

#include "cli/Escape.h"
#include "engine/rules/Junk.h"

namespace cli {

std::string Bytes(std::uint64_t n) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1000 && u < 4) v /= 1000, ++u;
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

std::string Hms(long secs) {
  char buf[32];
  if (secs >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", secs / 60, secs % 60);
  return buf;
}

std::string Duration(double secs) {
  if (secs < 60) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", secs);
    return buf;
  }
  return Hms(static_cast<long>(secs));
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// A summary line's list of paths: the first `shown` of `paths`, escaped,
// then how many more of `total` there are.
std::string NamedPaths(const std::vector<Path>& paths, std::size_t total, std::size_t shown) {
  std::string names;
  for (std::size_t i = 0; i < paths.size() && i < shown; ++i)
    names += (i ? ", " : "") + Escaped(pathtext::ToUtf8(paths[i]));
  if (const std::size_t listed = std::min({paths.size(), shown, total}); total > listed)
    names += ", " + std::to_string(total - listed) + " more";
  return names;
}

}  // namespace

LeftBehind Left(const FileHandler& handler, const Options& o) {
  LeftBehind l;
  const NotCollected listed = ListNotCollected(handler.Skipped());
  for (const LeftKind& k : listed.kinds) (k.media ? l.media : l.others).emplace_back(k.extension, k.files);
  l.mediaFiles = listed.media;
  l.otherFiles = listed.Others();
  l.hint = HintToCollect(listed, o.collect);
  return l;
}

std::string LibraryHintText(const Options& o, const FileHandler& handler, const Tally& t, const LeftBehind& l) {
  if (o.libraryGiven) return {};
  std::vector<std::string> does;
  // Without --date-from, a name alone dates a file: a camera's or phone's
  // own names mostly go to others/. A few there, or a small share, are no
  // sign: a card or phone dump sends hundreds.
  constexpr std::size_t kManyUndated = 10;
  const std::size_t undated = t.dates.Undated();
  if (!o.dateFromGiven && undated >= kManyUndated && undated * 4 >= t.Handled())
    does.push_back("dates files by the date taken, the name or the file's time (" +
                   Count(undated, "file", "files") + " went to others/)");
  if (!o.collect.skipJunk) {
    const FromJunk junk = CollectedFromJunk(handler.Files(), handler.Input());
    if (junk.files > 0) {
      std::string names;
      for (std::size_t i = 0; i < junk.folders.size(); ++i) names += (i ? ", " : "") + Escaped(junk.folders[i]);
      if (junk.moreFolders) names += ", ...";
      does.push_back("leaves other programs' caches and trash in the input (" +
                     Count(junk.files, "file", "files") + " came from " + names + ")");
    }
  }
  if (does.empty()) return {};
  if (l.mediaFiles > 0)
    does.push_back("collects every kind of photo and video in any letter case (" +
                   std::to_string(l.mediaFiles) + " left in the input)");
  std::string text = "brindlecot-sort: --library would do better here: it ";
  for (std::size_t i = 0; i < does.size(); ++i)
    text += (i == 0 ? "" : i + 1 == does.size() ? " and " : ", ") + does[i];
  return text + "; -h lists all it does\n";
}

// What was done, in words: "12 files moved (2 under a numbered name), 21 already in OUTPUT (3 under their
// own names, 18 elsewhere), 2 the same as files placed by this run".
// A move that failed tells apart the files whose copies stand while their
// sources were kept: "10 files moved, 2 copied (sources kept)".
std::string Done(const Tally& t, bool copy, bool planned) {
  using A = FileOutcome::Action;
  const std::size_t kept = copy ? 0 : t.Of(A::Copied);
  const std::size_t placed = t.Placed() - kept;
  std::string s = Count(placed, "file ", "files ") + (planned ? "to be " : "") + (copy ? "copied" : "moved");
  // Every file placed has its backups, or the line of failures says which not.
  if (t.backupFolders > 0 && t.backupFailed == 0 && placed + t.Of(A::Identical) > 0)
    s += std::string(placed == 1 ? ", with " : ", each with ") + Count(t.backupFolders, "backup", "backups");
  if (t.Of(A::Renamed) > 0) s += " (" + std::to_string(t.Of(A::Renamed)) + " under a numbered name)";
  if (kept > 0) s += ", " + std::to_string(kept) + " copied (" + (kept == 1 ? "source" : "sources") + " kept)";
  // What OUTPUT held before the run in one figure, split by where it stood
  // where both are found; a repeat of a file this run placed is no such file.
  const std::size_t held = t.AlreadyInOutput(), named = t.UnderOwnName(), elsewhere = held - named;
  if (named > 0 && elsewhere > 0)
    s += ", " + std::to_string(held) + " already in OUTPUT (" +
         (named == 1 ? std::string("1 under its own name") : std::to_string(named) + " under their own names") + ", " +
         std::to_string(elsewhere) + " elsewhere)";
  else if (named > 0)
    s += ", " + std::to_string(named) + " already there (identical)";
  else if (elsewhere > 0)
    s += ", " + std::to_string(elsewhere) + " already in OUTPUT (identical content)";
  if (const std::size_t n = t.placedByRun)
    s += ", " + std::to_string(n) + " the same as " + (n == 1 ? "a file " : "files ") +
         (planned ? "to be placed" : "placed") + " by this run";
  if (t.withShot > 0)
    s += ", " + std::to_string(t.withShot) + " with another file of " + (t.withShot == 1 ? "its shot" : "their shot");
  if (const std::size_t n = t.importedBefore)
    s += ", " + std::to_string(n) + " imported before (deleted from the library since), " + (planned ? "to be " : "") +
         "left in the input";
  if (t.sidecars > 0) s += ", " + (t.sidecars == 1 ? std::string("1 sidecar with its photo")
                                                  : std::to_string(t.sidecars) + " sidecars with their photos");
  return s;
}


std::string BackupFailedText(const Path& source, const FileBackup& backup, bool kept) {
  return "brindlecot-sort: backup of " + Escaped(pathtext::ToUtf8(source)) + " failed: " + backup.error +
         (kept ? "; the source stays in the input\n" : "\n");
}

std::string BackupsFailedText(const Tally& t, bool copy, bool planned) {
  if (t.backupFailed == 0) return {};
  std::string s = "brindlecot-sort: " + Count(t.backupFailed, "file", "files") + (planned ? " would not be" : " not") +
                  " backed up";
  if (!copy && t.keptForBackup > 0)
    s += ", " + std::to_string(t.keptForBackup) + (planned ? " to be kept" : " kept") + " in the input";
  return s + " (first: " + t.firstBackupError + ")\n";
}

// Under --name: "12 kept their names: no time of day known", or with
// several reasons "12 kept their names: 10 no time of day known, 2 no
// camera model known"; "" where every file took its template's name.
std::string KeptNamesText(const Tally& t) {
  std::size_t all = 0;
  for (const auto& [why, n] : t.keptNames) all += n;
  if (all == 0) return {};
  std::string text =
      "brindlecot-sort: " + std::to_string(all) + (all == 1 ? " kept its name: " : " kept their names: ");
  if (t.keptNames.size() == 1) return text + std::string(t.keptNames.front().first) + "\n";
  for (std::size_t i = 0; i < t.keptNames.size(); ++i)
    text += (i ? ", " : "") + std::to_string(t.keptNames[i].second) + " " + std::string(t.keptNames[i].first);
  return text + "\n";
}

std::string HeldBackText(const Options& o, const scan::LeftFiles& left) {
  const HeldBack held = ListHeldBack(left);
  std::string text;
  if (held.junkFiles > 0) {
    constexpr std::size_t kShown = 8;
    std::string why;
    for (std::size_t i = 0; i < held.junk.size() && i < kShown; ++i)
      why += (i ? ", " : "") + junk::Counted(held.junk[i].second, Escaped(held.junk[i].first));
    if (held.junk.size() > kShown) why += ", " + Count(held.junk.size() - kShown, "more kind", "more kinds");
    text += "brindlecot-sort: left " + Count(held.junkFiles, "junk file", "junk files") + " (" + why + ")\n";
  }
  if (const std::size_t n = held.unreadJunkFolders) {
    // The walk went on without them: say so, as their files are in no count.
    text += "brindlecot-sort: " + Count(n, "junk folder", "junk folders") +
            " could not be listed, left uncounted: " + NamedPaths(left.UnreadJunkFolders(), n, 3) + "\n";
  }
  if (!o.collect.exclude.empty() && held.excluded > 0)
    text += "brindlecot-sort: left " + Count(held.excluded, "excluded file", "excluded files") + "\n";
  return text;
}

std::string RunSummaryText(const Options& o, const FileHandler& handler, const Tally& t, double secs, RunStatus status) {
  const std::size_t total = handler.Files().size();
  const std::size_t done = t.files.load();
  const bool failed = status == RunStatus::Failed;
  std::string text;
  if (failed) {
    // A dry run that failed wrote nothing: what it counts was only planned.
    text = "brindlecot-sort: " + std::string(o.dryRun ? "dry run, nothing written; " : "") + std::to_string(done) +
           " of " + std::to_string(total) + " files were " + (o.dryRun ? "planned" : "done") + " before it" +
           (done > 0 ? ": " + Done(t, o.copy, o.dryRun) : std::string()) + "\n";
  } else if (status == RunStatus::Stopped) {
    text = "brindlecot-sort: stopped after " + std::to_string(done) + " of " + std::to_string(total) + " files, in " +
           Duration(secs) + ": " + Done(t, o.copy, o.dryRun) + "; nothing is half-" + (o.copy ? "copied" : "moved") +
           "\n";
  } else if (o.dryRun) {
    text = "brindlecot-sort: dry run, nothing written: " + Done(t, o.copy, true) + "\n";
  } else {
    text = "brindlecot-sort: " + Done(t, o.copy, false) + ", in " + Duration(secs) + "\n";
  }
  text += BackupsFailedText(t, o.copy, o.dryRun);
  // What dated the files placed, where the user chose the sources.
  if (o.dateFromGiven && t.files.load() > 0) text += "brindlecot-sort: " + t.dates.Summary(o.collect.dateFrom) + "\n";
  text += KeptNamesText(t);
  const LeftBehind l = Left(handler, o);
  if (!failed) {
    // Photos and videos first: those are what a user must not lose track of.
    const auto list = [](const std::vector<std::pair<std::string, std::size_t>>& kinds) {
      constexpr std::size_t kShown = 8;
      std::string s;
      for (std::size_t i = 0; i < kinds.size() && i < kShown; ++i)
        s += (i ? ", " : "") + std::to_string(kinds[i].second) + " " + Escaped(ExtensionLabel(kinds[i].first));
      if (kinds.size() > kShown) s += ", " + Count(kinds.size() - kShown, "more kind", "more kinds");
      return s;
    };
    if (l.mediaFiles > 0) {
      text += "brindlecot-sort: " + Count(l.mediaFiles, "photo or video", "photos and videos") +
              " not collected, left in the input: " + list(l.media) + "\n";
      if (!l.hint.switches.empty())
        text += "brindlecot-sort: " + l.hint.Switches() + " would collect " + std::to_string(l.hint.files) + " of them\n";
    }
    if (l.otherFiles > 0)
      text += "brindlecot-sort: " + Count(l.otherFiles, "other file", "other files") + " left in the input: " +
              list(l.others) + "\n";
    text += HeldBackText(o, handler.Left());
    text += LibraryHintText(o, handler, t, l);
  }
  return text + OutputLeftOutText(handler) + SidecarsLeftText(handler.SidecarsLeft()) +
         UnlistedText(o, handler.LibraryUnlisted());
}

std::string OutputLeftOutText(const FileHandler& handler) {
  const auto& folders = handler.OutputLeftOut();
  if (folders.empty()) return {};
  if (handler.OutputIsInput())
    return "brindlecot-sort: OUTPUT is INPUT: its files are the library already; nothing was collected\n";
  return "brindlecot-sort: OUTPUT lies inside INPUT: its files were left out, not sorted into it again: " +
         NamedPaths(folders, folders.size(), folders.size()) + "\n";
}

std::string SidecarsLeftText(const std::vector<Path>& sidecars) {
  if (sidecars.empty()) return {};
  return "brindlecot-sort: " + Count(sidecars.size(), "sidecar", "sidecars") +
         " left in the input, a different file holding the name beside " +
         (sidecars.size() == 1 ? "its photo's: " : "their photos': ") + NamedPaths(sidecars, sidecars.size(), 8) +
         "\n";
}

std::string UnlistedText(const Options& o, const FileHandler::Unlisted& unlisted) {
  if (!o.library.skipDuplicates || unlisted.folders == 0) return {};
  const std::string names = NamedPaths(unlisted.first, unlisted.folders, unlisted.first.size());
  return "brindlecot-sort: " + Count(unlisted.folders, "folder", "folders") +
         " below OUTPUT could not be listed; files in them were not compared, and a photo they hold may now stand "
         "twice: " + names + "\n";
}

std::string LeftWhy(const UndoStep& step) {
  switch (step.why) {
    case UndoStep::Why::SourceTaken: return "a different file holds its source path";
    case UndoStep::Why::DestinationChanged: return "changed or replaced since the run";
    case UndoStep::Why::DestinationGone: return "gone, and its source path is empty";
    case UndoStep::Why::SourceChanged: return "its source changed or went since: this copy may be the only one";
    case UndoStep::Why::Failed: return step.error;
    case UndoStep::Why::None: break;
  }
  return "failed";
}

std::string UndoSummary(const UndoCounts& c, const UndoTotals& totals, bool dryRun, double secs) {
  using R = UndoStep::Result;
  const bool stopped = totals.stopped;
  std::string text = std::string("brindlecot-sort: ") + (stopped ? "undo stopped: " : dryRun ? "dry run, nothing written: " : "undo: ");
  const char* will = dryRun ? "to be " : "";
  text += Count(c.Of(R::Restored), "file ", "files ") + will + "put back";
  if (const auto n = c.Of(R::SortedRemoved))
    text += ", " + Count(n, "sorted file ", "sorted files ") + will + "removed (the source stood again)";
  if (const auto n = c.Of(R::CopyRemoved)) text += ", " + Count(n, "copy ", "copies ") + will + "removed";
  if (const auto n = c.Of(R::NothingToDo)) text += ", " + std::to_string(n) + " with nothing to do";
  if (const auto n = c.Of(R::Left)) text += ", " + std::to_string(n) + " left where they are (named above)";
  if (!stopped)
    text += dryRun ? "; " + Count(totals.foldersRemoved, "folder", "folders") + " the run created to be removed if empty"
                   : "; " + Count(totals.foldersRemoved, "empty folder", "empty folders") + " the run created removed";
  return text + ", in " + Duration(secs) + "\n";
}

}  // namespace cli
