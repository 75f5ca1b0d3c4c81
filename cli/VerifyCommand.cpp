// The check runs on helper threads; the main thread draws the progress line
// and turns a stop request into the end of the check, between two files.
#include "cli/VerifyCommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/Console.h"
#include "cli/Escape.h"
#include "cli/History.h"
#include "cli/JsonName.h"
#include "cli/Preflight.h"
#include "cli/ProgressLine.h"
#include "cli/Summary.h"
#include "cli/Verify.h"

namespace cli {

namespace {

using State = VerifiedFile::State;

std::string Number(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string TextLine(const VerifiedFile& f) {
  if (f.state == State::Intact) return {};
  const std::string path = Escaped(f.path);
  switch (f.state) {
    case State::Intact: return {};
    case State::Missing:
      return "missing: " + path + (f.movedTo.empty() ? "" : " (moved? found at " + Escaped(f.movedTo) + ")") + "\n";
    case State::Changed:
      if (!f.found)
        return "changed: " + path + " (" + Number(f.foundSize) + " bytes, recorded " + Number(f.size.value_or(0)) +
               ")\n";
      return "changed: " + path + " (its content differs from its recorded hash)\n";
    case State::Unreadable: return "unreadable: " + path + ": " + f.why + "\n";
  }
  return {};
}

const char* StateName(State s) {
  switch (s) {
    case State::Intact: return "intact";
    case State::Missing: return "missing";
    case State::Changed: return "changed";
    case State::Unreadable: return "unreadable";
  }
  return "intact";
}

void PutPath(nlohmann::ordered_json& j, const char* key, const std::string& utf8) {
  PutName(j, key, pathtext::FromUtf8(utf8));
}

std::string JsonRecord(const VerifiedFile& f) {
  if (f.state == State::Intact) return {};
  nlohmann::ordered_json j;
  j["type"] = "check";
  j["problem"] = StateName(f.state);
  PutPath(j, "path", f.path);
  j["xxh128"] = HexOf(f.recorded);
  if (f.size) j["size"] = *f.size;
  if (f.state == State::Changed) {
    j["size_now"] = f.foundSize;
    if (f.found) j["xxh128_now"] = HexOf(*f.found);
  }
  if (f.state == State::Unreadable) j["error"] = f.why;
  if (f.state == State::Missing) {
    if (f.movedTo.empty())
      j["found_at"] = nullptr;
    else
      PutPath(j, "found_at", f.movedTo);
  }
  return JsonLine(j);
}

}  // namespace

int RunVerify(const Options& o) {
  const auto started = std::chrono::steady_clock::now();
  if (!fsys::Current().IsFolder(pathtext::FromUtf8(o.verify)))
    return UsageError("--verify: no such folder '" + Escaped(o.verify) + "'");
  const Path output = RealPath(o.verify);
  if (RecordedRuns(output).empty())
    return UsageError("--verify: '" + Escaped(o.verify) + "' records no runs (no .brindlecot/runs in it)");

  Tally tally;
  ProgressLine line(
      console::IsTerminal(console::kErr), tally, [](std::string_view s) { console::Write(console::kErr, s); },
      [] { return console::Width(console::kErr); });
  VerifyProgress progress;
  progress.sized = line.Enabled();
  Verification v;
  std::atomic<bool> finished{false};
  std::thread checking([&] {
    v = VerifyLibrary(output, VerifyThreads(), progress, [] { return console::StopRequest() != 0; });
    finished = true;
  });
  if (line.Enabled()) {
    std::size_t shown = 0;
    bool scanned = false;
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!scanned && progress.total.load() > 0) {
        scanned = true;
        tally.totalBytes = progress.totalBytes.load();
        tally.totalKnown = true;
        line.Scanned(progress.total);
      }
      tally.bytes = progress.bytes.load(std::memory_order_relaxed);
      for (const std::size_t done = progress.done.load(std::memory_order_relaxed); shown < done; ++shown)
        line.Handled(Percentage(shown, progress.total), progress.walking ? "looking for the missing files" : "");
      line.Draw();
    }
    line.Clear();
  }
  checking.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::size_t counts[4] = {};
  std::size_t movedFound = 0;
  std::string out;
  for (const VerifiedFile& f : v.files) {
    if (!f.checked) continue;
    ++counts[static_cast<int>(f.state)];
    if (f.state == State::Missing && !f.movedTo.empty()) ++movedFound;
    out += o.json ? JsonRecord(f) : TextLine(f);
  }
  bool fatal = false;
  std::string troubles;
  for (const ListTrouble& t : v.troubles) {
    fatal = fatal || t.fatal;
    troubles += "brindlecot-sort: " + Escaped(t.list) + ": " + t.what + "\n";
  }
  const std::size_t problems = counts[1] + counts[2] + counts[3];
  const std::size_t checked = counts[0] + problems;
  if (o.json) {
    nlohmann::ordered_json j;
    j["type"] = "summary";
    j["status"] = v.stopped ? "stopped" : "done";
    j["mode"] = "verify";
    j["runs"] = v.runs;
    j["files"] = v.files.size();
    j["checked"] = checked;
    j["intact"] = counts[0];
    j["missing"] = counts[1];
    j["moved"] = movedFound;
    j["changed"] = counts[2];
    j["unreadable"] = counts[3];
    j["lists_unreadable"] = std::count_if(v.troubles.begin(), v.troubles.end(), [](auto& t) { return t.fatal; });
    j["bytes"] = v.bytes;
    j["seconds"] = std::round(secs * 1000) / 1000;
    out += JsonLine(j);
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  if (!o.quiet) {
    std::string summary = troubles + (v.stopped ? "Stopped after checking " + std::to_string(checked) + " of " : "Checked ") +
                          Count(v.files.size(), "file", "files") + " (" + Bytes(v.bytes) + " read) recorded by " +
                          Count(v.runs, "run", "runs") + " in " + Duration(secs) + ": ";
    if (problems == 0) {
      summary += v.files.empty() ? "nothing to check" : "all intact";
    } else {
      std::string parts;
      auto part = [&](std::size_t n, const std::string& text) {
        if (n) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + text;
      };
      part(counts[0], "intact");
      part(counts[2], "changed");
      part(counts[1], movedFound ? "missing (" + std::to_string(movedFound) + " found elsewhere below OUTPUT)"
                                 : std::string("missing"));
      part(counts[3], "unreadable");
      summary += parts;
    }
    std::fputs((summary + "\n").c_str(), stderr);
  } else if (!troubles.empty()) {
    std::fputs(troubles.c_str(), stderr);
  }
  if (!written) {
    std::fprintf(stderr, "brindlecot-sort: write standard output failed\n");
    return kExitFailed;
  }
  if (v.stopped) return kExitStopped;
  return problems || fatal ? kExitFailed : kExitOk;
}

}  // namespace cli
