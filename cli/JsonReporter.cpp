#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/Escape.h"
#include "cli/JsonName.h"
#include "cli/Reporter.h"

namespace cli {

namespace {

const char* StatusName(RunStatus s) {
  switch (s) {
    case RunStatus::Done: return "done";
    case RunStatus::Stopped: return "stopped";
    case RunStatus::Failed: return "failed";
  }
  return "done";
}

const char* LeftKey(UndoStep::Why why) {
  switch (why) {
    case UndoStep::Why::SourceTaken: return "source_taken";
    case UndoStep::Why::DestinationChanged: return "destination_changed";
    case UndoStep::Why::DestinationGone: return "destination_gone";
    case UndoStep::Why::SourceChanged: return "source_changed";
    case UndoStep::Why::Failed:
    case UndoStep::Why::None: break;
  }
  return "failed";
}

double Seconds(double secs) { return std::round(secs * 1000) / 1000; }

class Json final : public Reporter {
 public:
  explicit Json(const Options& o)
      : dryRun_(o.dryRun),
        copy_(o.copy),
        skipJunk_(o.collect.skipJunk),
        excluding_(!o.collect.exclude.empty()),
        skipDuplicates_(o.library.skipDuplicates),
        skipImported_(o.skipImported),
        outputApart_(o.library.outputApart),
        layout_(o.collect.layout.has_value()),
        sidecars_(o.collect.sidecars) {}

  bool WantsFiles() const override { return true; }

  std::string File(const Path& source, const FileOutcome& f) const override {
    nlohmann::ordered_json j;
    j["type"] = "file";
    if (f.action == FileOutcome::Action::ImportedBefore) {
      // Left in the input, a sidecar or file of a shot with its photo: no destination.
      j["action"] = kImportedBeforeName;
    } else if (f.sidecarOf) {
      // Goes with its photo; how it was placed is told beside.
      j["action"] = "sidecar";
      j["placed_as"] = kActionNames[static_cast<int>(f.action)];
    } else {
      j["action"] = kActionNames[static_cast<int>(f.action)];
    }
    PutName(j, "source", source);
    if (f.action != FileOutcome::Action::ImportedBefore) PutName(j, "destination", f.destination);
    if (f.sidecarOf) PutName(j, "of", *f.sidecarOf);
    if (f.shotOf) PutName(j, "with", *f.shotOf);
    // Only under --name: the template's name, or the file's own and why.
    if (f.named.from != NameOrigin::From::Rule) {
      j["name_from"] = f.named.from == NameOrigin::From::Template ? "template" : "own";
      if (f.named.from == NameOrigin::From::Own)
        j["name_kept_because"] = std::string(RunCounts::KeptWhy(f.named.missing));
    }
    // Only on those records, so that a run without --skip-duplicates writes what it always wrote.
    if (f.elsewhere) j["already_in_output"] = true;
    if (f.placedByRun) j["placed_by_this_run"] = true;
    j["size"] = f.size;
    if (f.hash) j["xxh128"] = HexOf(*f.hash);
    // Only under --backup: each copy in a backup folder, and a move's source kept for one that failed.
    if (!f.backups.empty()) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const FileBackup& b : f.backups) {
        nlohmann::ordered_json one;
        one["action"] = kBackupStateNames[static_cast<int>(b.state)];
        PutName(one, "destination", b.destination);
        if (b.state == FileBackup::State::Failed) one["error"] = Utf8Replaced(b.error);
        list.push_back(std::move(one));
      }
      j["backups"] = std::move(list);
      if (f.kept) j["source_kept"] = true;
    }
    // The year and month folders, and what gave them; null for others/.
    if (f.date.from) {
      j["date"] = Utf8Replaced(f.date.Text());
      j["date_from"] = DateSourceName(*f.date.from);
    } else {
      j["date"] = nullptr;
      j["date_from"] = nullptr;
    }
    return JsonLine(j);
  }

  std::string Progress(int, std::string_view) const override { return {}; }

  std::string Finish(const FileHandler& handler, const Tally& t, const RunEnd& end) const override {
    std::string text;
    // A run that went through lists what it left in the input.
    if (end.status == RunStatus::Done) {
      for (const Path& p : handler.SkippedFiles()) {
        nlohmann::ordered_json j;
        j["type"] = "file";
        j["action"] = "skipped";
        PutName(j, "source", p);
        text += JsonLine(j);
      }
      // The media --skip-junk and --exclude left, and why.
      for (const scan::HeldFile& f : handler.Left().Held()) {
        nlohmann::ordered_json j;
        j["type"] = "file";
        j["action"] = "skipped";
        PutName(j, "source", f.path);
        j["reason"] = f.excluded ? "excluded" : "junk";
        if (!f.excluded) j["junk"] = Utf8Replaced(f.junk);
        text += JsonLine(j);
      }
    }
    nlohmann::ordered_json j;
    j["type"] = "summary";
    j["status"] = StatusName(end.status);
    j["dry_run"] = dryRun_;
    j["mode"] = copy_ ? "copy" : "move";
    j["total"] = handler.Files().size();
    j["handled"] = t.files.load();
    for (std::size_t a = 0; a < std::size(kActionNames); ++a) j[kActionNames[a]] = t.byAction[a];
    static_assert(std::size(kActionNames) == RunCounts::kActions);
    if (t.backupFolders > 0) {
      j["backed_up"] = t.backedUp;
      j["backup_failed"] = t.backupFailed;
      j["kept_for_backup"] = t.keptForBackup;
    }
    if (skipDuplicates_) {
      j["already_in_output"] = t.elsewhere;  // of those counted identical
      j["output_folders_unlisted"] = handler.LibraryUnlisted().folders;
    }
    // Left in the input, sidecars apart; only where asked for.
    if (skipImported_) j[kImportedBeforeName] = t.importedBefore;
    // OUTPUT's own files, left out of the walk: "inside" INPUT, or INPUT itself.
    if (outputApart_)
      j["output_left_out"] = handler.OutputIsInput() ? "input" : handler.OutputLeftOut().empty() ? "none" : "inside";
    // Of those counted identical, the repeats of this run's own files: with
    // the options under which they meet, and wherever there are any.
    if (skipDuplicates_ || layout_ || t.placedByRun > 0) j["placed_by_this_run"] = t.placedByRun;
    if (sidecars_) j["sidecars"] = t.sidecars;  // not in the counts above
    j["bytes"] = t.bytes.load();
    nlohmann::ordered_json dated = nlohmann::ordered_json::object();
    for (DateSource s : kDateSources) dated[std::string(DateSourceName(s))] = t.dates.Count(s);
    dated["others"] = t.dates.Undated();
    j["dates"] = dated;
    nlohmann::ordered_json left = nlohmann::ordered_json::object();
    for (const auto& [ext, n] : handler.Skipped()) left[Utf8Replaced(pathtext::ToUtf8(ext))] = n;
    j["not_collected"] = left;
    const NotCollected listed = ListNotCollected(handler.Skipped());
    j["not_collected_media"] = listed.media;
    j["not_collected_other"] = listed.Others();
    // Only where asked for, so that a default run's summary stays as it was.
    if (skipJunk_ || excluding_) {
      const HeldBack held = ListHeldBack(handler.Left());
      if (skipJunk_) {
        nlohmann::ordered_json junk = nlohmann::ordered_json::object();
        for (const auto& [why, n] : held.junk) junk[Utf8Replaced(why)] = n;
        j["junk"] = junk;
        j["junk_files"] = held.junkFiles;
        j["junk_folders_unlisted"] = held.unreadJunkFolders;
      }
      if (excluding_) j["excluded"] = held.excluded;
    }
    j["seconds"] = Seconds(end.secs);
    if (!end.error.empty()) j["error"] = Utf8Replaced(end.error);
    return text + JsonLine(j);
  }

  std::string Undo(const UndoStep& step) const override {
    using R = UndoStep::Result;
    if (step.result == R::NothingToDo) return {};
    static constexpr const char* kNames[] = {"restored", "removed_sorted", "removed_copy", "nothing", "left"};
    const JournalRecord& r = *step.record;
    nlohmann::ordered_json j;
    j["type"] = "undo";
    j["action"] = kNames[static_cast<int>(step.result)];
    PutName(j, "source", r.source);
    PutName(j, "destination", r.destination);
    if (step.result == R::Left) {
      j["reason"] = LeftKey(step.why);
      if (step.why == UndoStep::Why::Failed) j["error"] = Utf8Replaced(step.error);
    }
    return JsonLine(j);
  }

  std::string UndoFinish(const UndoCounts& c, const UndoTotals& totals, bool cutShort, double secs) const override {
    using R = UndoStep::Result;
    nlohmann::ordered_json j;
    j["type"] = "summary";
    j["status"] = totals.stopped ? "stopped" : "done";
    j["dry_run"] = dryRun_;
    j["mode"] = "undo";
    j["restored"] = c.Of(R::Restored);
    j["removed_sorted"] = c.Of(R::SortedRemoved);
    j["removed_copy"] = c.Of(R::CopyRemoved);
    j["nothing"] = c.Of(R::NothingToDo);
    j["left"] = c.Of(R::Left);
    j["folders_removed"] = totals.foldersRemoved;
    j["cut_short"] = cutShort;
    j["seconds"] = Seconds(secs);
    return JsonLine(j);
  }

 private:
  const bool dryRun_;
  const bool copy_;
  const bool skipJunk_;
  const bool excluding_;
  const bool skipDuplicates_;
  const bool skipImported_;
  const bool outputApart_;
  const bool layout_;
  const bool sidecars_;
};

}  // namespace

std::unique_ptr<Reporter> JsonReporter(const Options& o) { return std::make_unique<Json>(o); }

}  // namespace cli
