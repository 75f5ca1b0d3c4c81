// brindlecot-sort: one run of the sorting engine without a window, or the
// undo of one, or the check of a library.
#include <optional>

#include "cli/Console.h"
#include "cli/HistoryCommand.h"
#include "cli/Options.h"
#include "cli/Preflight.h"
#include "cli/SortCommand.h"
#include "cli/UndoCommand.h"
#include "cli/VerifyCommand.h"

int main(int argc, char** argv) {
  if (!console::Prepare(argc, argv)) return cli::kExitFailed;
  cli::Options o;
  if (const auto status = cli::ParseArgs(argc, argv, o)) return *status;
  if (!o.verify.empty()) {
    console::CatchStopRequests();
    return cli::RunVerify(o);
  }
  if (o.listHistory) return cli::ListHistory(o);
  if (!o.undo.empty()) {
    console::CatchStopRequests();
    return cli::RunUndo(o);
  }
  if (const auto status = cli::CheckBeforeRun(o)) return *status;
  console::CatchStopRequests();
  return cli::RunSort(o);
}
