#pragma once
// What goes to standard output, per file and at the end: chosen once, from
// the options, as text lines or JSON Lines. Each call returns the text to
// write ("" for none); the callers write it, so the reporters can be tested
// as plain functions.
#include <memory>
#include <string>
#include <string_view>

#include "cli/Options.h"
#include "cli/Summary.h"
#include "engine/FileHandler.h"
#include "engine/undo/Undo.h"

namespace cli {

// How a run ended, for its last record.
struct RunEnd {
  RunStatus status = RunStatus::Done;
  std::string error;  // with Failed
  double secs = 0;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Whether File says anything: else the run builds no line per file.
  virtual bool WantsFiles() const = 0;
  // A file the run placed, or the dry run planned; on the job thread.
  virtual std::string File(const Path& source, const FileOutcome& f) const = 0;
  // One of the run's progress reports.
  virtual std::string Progress(int percent, std::string_view text) const = 0;
  virtual std::string Finish(const FileHandler& handler, const Tally& t, const RunEnd& end) const = 0;
  // One step of an undo, and its end.
  virtual std::string Undo(const UndoStep& step) const = 0;
  virtual std::string UndoFinish(const UndoCounts& c, const UndoTotals& totals, bool cutShort,
                                 double secs) const = 0;
};

// Dry-run lines (SOURCE -> DESTINATION), --verbose's progress reports and
// undo steps, one escaped line each.
std::unique_ptr<Reporter> TextReporter(const Options& o);
// --json: one object per file or undo step, the files left in the input,
// then a summary object.
std::unique_ptr<Reporter> JsonReporter(const Options& o);
std::unique_ptr<Reporter> MakeReporter(const Options& o);

}  // namespace cli
