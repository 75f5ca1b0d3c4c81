// The runs a library recorded, read from their journals: what each did is
// what its records say, the newest record of a source counting.
#include "cli/HistoryCommand.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "cli/Console.h"
#include "cli/Escape.h"
#include "cli/History.h"
#include "cli/Journal.h"
#include "cli/JsonName.h"
#include "cli/Preflight.h"

namespace cli {

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct RunCounts {
  std::size_t byAction[std::size(kActionNames)] = {};
  std::size_t folders = 0;
};

RunCounts Count(const Journal& journal) {
  RunCounts counts;
  std::unordered_map<Path, FileOutcome::Action> newest;
  for (const JournalRecord& r : journal.records) {
    if (r.kind == JournalRecord::Kind::Folder)
      ++counts.folders;
    else
      newest[r.source] = r.action;
  }
  for (const auto& [source, action] : newest) ++counts.byAction[static_cast<int>(action)];
  return counts;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string TextLine(const RecordedRun& run, const Journal& journal, const RunCounts& c) {
  using A = FileOutcome::Action;
  const std::size_t placed = c.byAction[static_cast<int>(A::Moved)] + c.byAction[static_cast<int>(A::Copied)] +
                             c.byAction[static_cast<int>(A::Renamed)];
  std::string line = LocalStart(journal.header.started) + "  " + (journal.header.copy ? "copied " : "moved ") +
                     Plural(placed, "file", "files");
  if (const auto n = c.byAction[static_cast<int>(A::Renamed)]) line += " (" + std::to_string(n) + " renamed)";
  if (const auto n = c.byAction[static_cast<int>(A::Identical)]) line += ", " + std::to_string(n) + " already there";
  line += " from " + Escaped(pathtext::ToUtf8(journal.header.input));
  if (!journal.header.backupOf.empty())
    line += ", the backup of " + Escaped(pathtext::ToUtf8(journal.header.backupOf)) + " [" +
            journal.header.backupOfRun + "]";
  if (journal.cutShort) line += ", stopped while writing its journal";
  if (run.undone) line += "; undone";
  return line + "  [" + run.stamp + "]\n";
}

std::string JsonLineOf(const RecordedRun& run, const Journal& journal, const RunCounts& c) {
  nlohmann::ordered_json j;
  j["type"] = "run";
  j["stamp"] = run.stamp;
  j["started"] = journal.header.started;
  PutName(j, "input", journal.header.input);
  j["mode"] = journal.header.copy ? "copy" : "move";
  for (std::size_t a = 0; a < std::size(kActionNames); ++a) j[kActionNames[a]] = c.byAction[a];
  j["folders"] = c.folders;
  if (!journal.header.backupOf.empty()) {
    PutName(j, "backup_of", journal.header.backupOf);
    j["backup_of_run"] = journal.header.backupOfRun;
  }
  j["undone"] = run.undone;
  j["cut_short"] = journal.cutShort;
  PutName(j, "journal", run.journal);
  PutName(j, "hash_list", run.hashList);
  return JsonLine(j);
}

}  // namespace

std::string LocalStart(std::string_view started) {
  int y, mo, d, h, mi, s;
  char z = 0;
  if (started.size() != 20 ||
      std::sscanf(std::string(started).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z')
    return std::string(started);
  const long long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const auto t = static_cast<std::time_t>(days * 86400 + h * 3600 + mi * 60 + s);
  const std::tm local = console::Local(t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int ListHistory(const Options& o) {
  const Path output = RealPath(o.output);
  if (!fsys::Current().IsFolder(output)) {
    std::fprintf(stderr, "brindlecot-sort: no such folder: %s\n", Escaped(o.output).c_str());
    return kExitFailed;
  }
  const std::vector<RecordedRun> runs = RecordedRuns(output);
  bool failed = false;
  std::string text;
  for (const RecordedRun& run : runs) {
    try {
      const Journal journal = ReadJournal(run.journal);
      const RunCounts counts = Count(journal);
      text += o.json ? JsonLineOf(run, journal, counts) : TextLine(run, journal, counts);
    } catch (const std::exception& e) {
      failed = true;
      std::fprintf(stderr, "brindlecot-sort: %s: %s\n", Escaped(pathtext::ToUtf8(run.journal)).c_str(), e.what());
    }
  }
  if (runs.empty() && !o.json)
    std::fprintf(stderr, "brindlecot-sort: no run is recorded in %s\n", Escaped(o.output).c_str());
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "brindlecot-sort: write standard output failed\n");
    return kExitFailed;
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
