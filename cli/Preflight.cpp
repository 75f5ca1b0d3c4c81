#include "cli/Preflight.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Escape.h"
#include "engine/fs/FileSystem.h"

namespace cli {

namespace {

// Says so when OUTPUT is INPUT or lies inside it: this run is safe (the
// scan ends before anything is written), but a later run of the same
// command sorts this run's output again. A library's run leaves OUTPUT out
// of its walk instead, and its summary says so.
void WarnOfOverlap(const Options& o) {
  if (o.library.outputApart) return;
  namespace sfs = std::filesystem;
  std::error_code e1, e2;
  sfs::path in = sfs::weakly_canonical(sfs::path(pathtext::FromUtf8(o.input)), e1);
  sfs::path out = sfs::weakly_canonical(sfs::path(pathtext::FromUtf8(o.output)), e2);
  if (e1 || e2) return;
  if (!in.has_filename()) in = in.parent_path();
  if (!out.has_filename()) out = out.parent_path();
  const auto [inEnd, outAt] = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
  if (inEnd != in.end()) return;
  if (outAt == out.end())
    std::fprintf(stderr,
                 "brindlecot-sort: warning: INPUT and OUTPUT are the same folder: a later run will sort this "
                 "run's output again\n");
  else
    std::fprintf(stderr,
                 "brindlecot-sort: warning: OUTPUT lies inside INPUT: a later run will sort this run's output "
                 "again\n");
}

// A journal below INPUT under a media name would be sorted by its own run.
bool JournalWouldBeCollected(const Options& o) {
  const Path journal = RealPath(o.journal);
  Path input = RealPath(o.input);
  if (input.empty() || input.back() != pathtext::kSep) input += pathtext::kSep;
  if (journal.compare(0, input.size(), input) != 0) return false;
  const PathView name = pathtext::LastPiece(journal, pathtext::kSep);
  const auto dot = name.rfind(PathChar('.'));
  return dot != PathView::npos && FileHandler::KindOf(name.substr(dot + 1), o.collect).has_value();
}

// Whether the real path `inner` is `outer` or lies below it, as the file
// systems of Windows compare names (letter case aside) or exactly.
bool Within(const Path& inner, const Path& outer) {
  const auto same = [](const Path& a, const Path& b) {
    if constexpr (pathtext::kSep == '\\') return pathtext::AsciiFolded(a) == pathtext::AsciiFolded(b);
    return a == b;
  };
  if (inner.size() < outer.size()) return false;
  if (!same(inner.substr(0, outer.size()), outer)) return false;
  return inner.size() == outer.size() || inner[outer.size()] == pathtext::kSep ||
         (!outer.empty() && outer.back() == pathtext::kSep);
}

// A backup folder must be a folder of its own: never OUTPUT, inside INPUT
// or OUTPUT (a later run would sort it, or a walk of the library count it),
// around them, or given twice. The reason, or "".
std::string BackupOverlap(const Options& o) {
  const Path input = RealPath(o.input), output = RealPath(o.output);
  std::vector<Path> seen;
  for (const std::string& given : o.backups) {
    const Path dir = RealPath(given);
    const std::string named = "--backup '" + Escaped(given) + "'";
    if (Within(dir, output) && Within(output, dir)) return named + " is OUTPUT: a backup is a second copy elsewhere";
    if (Within(dir, output)) return named + " lies inside OUTPUT";
    if (Within(output, dir)) return "OUTPUT lies inside " + named;
    if (Within(dir, input)) return named + " lies inside INPUT";
    if (Within(input, dir)) return "INPUT lies inside " + named;
    for (const Path& other : seen)
      if (Within(dir, other) || Within(other, dir)) return named + " is, or overlaps, another --backup";
    seen.push_back(dir);
  }
  return {};
}

}  // namespace

Path RealPath(const std::string& path) {
  namespace sfs = std::filesystem;
  std::error_code ec;
  sfs::path p = sfs::weakly_canonical(sfs::absolute(sfs::path(pathtext::FromUtf8(path)), ec), ec);
  if (ec) return pathtext::FromUtf8(path);
  Path real = p.native();
  while (real.size() > 1 && real.back() == pathtext::kSep && p.has_relative_path()) real.pop_back();
  return real;
}

std::optional<int> CheckBeforeRun(const Options& o) {
  // A mistyped INPUT is a usage error, told before anything starts.
  if (!fsys::Current().IsFolder(pathtext::FromUtf8(o.input))) {
    std::string shown = Escaped(o.input);
    // Where the backslash is the separator it is shown as it is: a person
    // reads this line.
    if constexpr (pathtext::kSep == '\\')
      for (std::size_t at = 0; (at = shown.find("\\\\", at)) != std::string::npos; ++at) shown.erase(at, 1);
    std::fprintf(stderr, "brindlecot-sort: input folder not found: %s\n", shown.c_str());
    return kExitUsage;
  }
  if (!o.journal.empty() && JournalWouldBeCollected(o))
    return UsageError("--journal FILE lies inside INPUT under a name the run collects: it would be sorted with the "
                      "photos; write it elsewhere");
  if (const std::string why = BackupOverlap(o); !why.empty()) return UsageError(why);
  // A backup disk not mounted: its folder is never made on the disk below.
  for (const std::string& dir : o.backups)
    if (!fsys::Current().IsFolder(pathtext::FromUtf8(dir))) {
      std::fprintf(stderr, "brindlecot-sort: backup folder not found: %s\n", Escaped(dir).c_str());
      return kExitUsage;
    }
  WarnOfOverlap(o);
  return std::nullopt;
}

}  // namespace cli
