#include <cstdio>

#include "cli/Escape.h"
#include "cli/Reporter.h"

namespace cli {

namespace {

class Text final : public Reporter {
 public:
  explicit Text(const Options& o) : dryRun_(o.dryRun), verbose_(o.verbose) {}

  bool WantsFiles() const override { return dryRun_; }

  std::string File(const Path& source, const FileOutcome& f) const override {
    if (!dryRun_) return {};
    const std::string from = Escaped(pathtext::ToUtf8(source), Arrow::Escaped);
    if (f.action == FileOutcome::Action::ImportedBefore) return from + " (imported before: to be left in the input)\n";
    std::string text = from + " -> " + Escaped(pathtext::ToUtf8(f.destination), Arrow::Escaped) +
                       (f.action != FileOutcome::Action::Identical ? "\n"
                        // A dry run's own plan: that file is not there yet.
                        : f.placedByRun ? " (same as the file this run places there)\n"
                        : f.elsewhere   ? " (already in OUTPUT)\n"
                                        : " (already there)\n");
    // A line for each copy in a backup folder.
    for (const FileBackup& b : f.backups) {
      text += from + " -> " + Escaped(pathtext::ToUtf8(b.destination), Arrow::Escaped);
      switch (b.state) {
        case FileBackup::State::Copied: text += " (backup)\n"; break;
        case FileBackup::State::Identical: text += " (backup, already there)\n"; break;
        case FileBackup::State::Failed:
          text += std::string(" (backup fails: ") + b.error + (f.kept ? "; the source would stay)\n" : ")\n");
          break;
      }
    }
    return text;
  }

  std::string Progress(int percent, std::string_view text) const override {
    // One line per file, whatever its name holds.
    return verbose_ ? std::to_string(percent) + " " + Escaped(text) + "\n" : std::string();
  }

  std::string Finish(const FileHandler&, const Tally&, const RunEnd&) const override { return {}; }

  std::string Undo(const UndoStep& step) const override {
    using R = UndoStep::Result;
    if ((!dryRun_ && !verbose_) || step.result == R::NothingToDo) return {};
    const JournalRecord& r = *step.record;
    const std::string s = Escaped(pathtext::ToUtf8(r.source), Arrow::Escaped);
    const std::string d = Escaped(pathtext::ToUtf8(r.destination), Arrow::Escaped);
    switch (step.result) {
      case R::Restored: return (dryRun_ ? "restore " : "restored ") + d + " -> " + s + "\n";
      case R::SortedRemoved: return (dryRun_ ? "remove " : "removed ") + d + " (its source stands again)\n";
      case R::CopyRemoved: return (dryRun_ ? "remove " : "removed ") + d + " (a copy of " + s + ")\n";
      case R::Left: return (dryRun_ ? "leave " : "left ") + d + ": " + LeftWhy(step) + "\n";
      case R::NothingToDo: break;
    }
    return {};
  }

  std::string UndoFinish(const UndoCounts&, const UndoTotals&, bool, double) const override { return {}; }

 private:
  const bool dryRun_;
  const bool verbose_;
};

}  // namespace

std::unique_ptr<Reporter> TextReporter(const Options& o) { return std::make_unique<Text>(o); }

std::unique_ptr<Reporter> MakeReporter(const Options& o) { return o.json ? JsonReporter(o) : TextReporter(o); }

}  // namespace cli
