// brindlecot-sort: one run of the sorting engine without a window.
//
// The main thread plays the window's part: it owns the worker, drains the
// queue the worker posts its reports and completion into, shows progress and
// turns SIGINT/SIGTERM/SIGHUP into a stop request. The job runs on the worker's
// thread, so a stop always lands between two files.
#ifdef _WIN32
#include "cli/WinConsole.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Version.h"
#include "base/TaskQueue.h"
#include "cli/Escape.h"
#include "cli/Journal.h"
#include "cli/JsonName.h"
#include "engine/FileHandler.h"
#include "engine/FileSystem.h"
#include "engine/RunSummary.h"
#include "engine/Undo.h"
#include "worker/BackgroundWorker.h"

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kUsage =
    "usage: brindlecot-sort [--copy] [--dry-run] [--verbose | --json] [--quiet] [--ignore-case] [--ext LIST] "
    "[--journal FILE] INPUT OUTPUT | --undo FILE";

// ParseArgs returns one of these or -1 for go ahead, so none of them may be negative. 130 covers
// all three stop signals, not SIGINT alone.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

// Filled by ParseArgs and only read afterwards. An empty journal or undo means the option was not
// given, which holds because ParseArgs refuses an empty FILE; a non-empty undo makes main call
// RunUndo and leaves input and output empty.
struct Options {
  bool copy = false;
  bool dryRun = false;
  bool verbose = false;
  bool json = false;
  bool quiet = false;
  CollectOptions collect;
  std::vector<std::string> extraNames;  // as given to --ext, lower case
  std::string input;
  std::string output;
  std::string journal;  // --journal FILE
  std::string undo;     // --undo FILE
};

// Changes only the bytes A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched: "HEIC" becomes "heic", while an accented capital stays as it is.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text is a printf format, so a literal percent sign in it has to be doubled. The extensions
// are written out here and again in AddExtensions' error text, apart from the table
// FindMediaExtension looks in: a change there has to be carried to both.
void PrintHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Moves the photos and videos below INPUT into OUTPUT/dd-MM-yyyy/, sorted by\n"
      "kind, WhatsApp origin and the year and month in each file name. It collects\n"
      "files ending in .jpg .png .mp4 .mov .avi .wmv (lower case) unless told more.\n"
      "\n"
      "  --copy         keep the sources (copy instead of move)\n"
      "  --dry-run      write nothing; print each file and where a run now would put\n"
      "                 it: SOURCE -> DESTINATION, with \" (already there)\" where an\n"
      "                 identical file stands\n"
      "  --verbose      print each progress report on standard output\n"
      "  --json         print one JSON object per file on standard output (JSON\n"
      "                 Lines), then one summary object; for scripts\n"
      "  --quiet        no summary at the end\n"
      "  --ignore-case  collect .JPG, .Mp4 and the like too\n"
      "  --ext LIST     collect these extensions too, comma-separated: images jpeg,\n"
      "                 heic, heif, webp, gif, dng, cr2, nef, arw; videos m4v, 3gp,\n"
      "                 mkv, mts\n"
      "  --journal FILE write into the new FILE a journal of every file and folder\n"
      "                 the run places, each before it is placed, for --undo\n"
      "  --undo FILE    put back what the run that wrote the journal FILE placed,\n"
      "                 newest first; replaces no file, and removes a sorted file\n"
      "                 only where its source path holds the same content again\n"
      "  -h, --help     print this help\n"
      "  --version      print the version\n"
      "\n"
      "A summary on standard error tells what was done and which files were left in\n"
      "the input, counted by extension. JSON actions: moved, copied, identical (an\n"
      "identical file was already there), renamed (placed as \"name (2).ext\" beside\n"
      "another file of that name), skipped (not collected, left in the input).\n"
      "\n"
      "File names in --verbose and --dry-run lines are printed on one line each,\n"
      "with C-style escapes (\\\\, \\n, \\xNN for control bytes and bytes that are\n"
      "not UTF-8; \" -> \" inside a name as \" -\\x3e \" in dry-run lines); scripts\n"
      "should read --json.\n"
      "\n"
      "Exit status: 0 done, 1 failed, 2 wrong usage or no such INPUT folder, 130\n"
      "stopped by SIGINT/SIGTERM/SIGHUP.\n",
      kUsage);
}

int UsageError(const std::string& why) {
  std::fprintf(stderr, "brindlecot-sort: %s\n%s\n", why.c_str(), kUsage);
  return kExitUsage;
}

// Adds the extensions of one --ext LIST; an error text, or "".
std::string AddExtensions(std::string_view list, Options& o) {
  // The bound is <= so that an empty LIST and a trailing comma still give one last, empty item and
  // are refused. For "jpeg," of size 5 the first item ends at 4, start becomes 5, and the second
  // round finds the empty rest; for "jpeg" start becomes 5 with size 4 and the loop ends.
  for (std::size_t start = 0; start <= list.size();) {
    auto end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    start = end + 1;
    if (!item.empty() && item[0] == '.') item.remove_prefix(1);
    if (item.empty()) return "empty extension in --ext '" + std::string(list) + "'";
    const std::string ext = AsciiLower(item);
    const MediaExtension* known = FindMediaExtension(ext);
    if (known && known->collectedByDefault) continue;
    if (!known)
      return "unknown extension '" + cli::Escaped(item) +
             "' for --ext (images: jpeg, heic, heif, webp, gif, dng, cr2, nef, arw; videos: m4v, 3gp, mkv, mts)";
    if (std::find(o.extraNames.begin(), o.extraNames.end(), ext) != o.extraNames.end()) continue;
    o.extraNames.push_back(ext);
    o.collect.extra.emplace_back(pathtext::FromUtf8(ext), known->kind);
  }
  return {};
}

// Returns -1 when the run should go ahead, else the exit status.
int ParseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" is an operand, as is everything after "--", which lets a folder name begin with a
    // dash.
    if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnd = true;
      } else if (a == "--copy") {
        o.copy = true;
      } else if (a == "--dry-run") {
        o.dryRun = true;
      } else if (a == "--verbose") {
        o.verbose = true;
      } else if (a == "--json") {
        o.json = true;
      } else if (a == "--quiet") {
        o.quiet = true;
      } else if (a == "--ignore-case") {
        o.collect.ignoreCase = true;
      } else if (a == "--ext" || a.starts_with("--ext=")) {
        std::string_view list;
        if (a == "--ext") {
          if (i + 1 >= argc) return UsageError("--ext needs a LIST of extensions");
          list = argv[++i];
        } else {
          list = a.substr(6);
        }
        if (const std::string why = AddExtensions(list, o); !why.empty()) return UsageError(why);
      } else if (a == "--journal" || a == "--undo" || a.starts_with("--journal=") || a.starts_with("--undo=")) {
        // Only four spellings get in here, so the prefix alone tells the two options apart;
        // name.size() + 1 below then cuts off the option and its equals sign.
        const bool undo = a.starts_with("--undo");
        const std::string_view name = undo ? "--undo" : "--journal";
        std::string& file = undo ? o.undo : o.journal;
        if (a == name) {
          if (i + 1 >= argc) return UsageError(std::string(name) + " needs a FILE");
          file = argv[++i];
        } else {
          file = std::string(a.substr(name.size() + 1));
        }
        if (file.empty()) return UsageError(std::string(name) + " needs a FILE");
      } else if (a == "--help" || a == "-h") {
        PrintHelp();
        return kExitOk;
      } else if (a == "--version") {
        std::printf("brindlecot-sort %s\n", BRINDLECOT_VERSION);
        return kExitOk;
      } else {
        return UsageError("unknown option '" + cli::Escaped(a) + "'");
      }
      continue;
    }
    operands.emplace_back(a);
  }
  if (o.json && o.verbose) return UsageError("--json and --verbose both print on standard output; choose one");
  if (!o.undo.empty()) {
    if (!operands.empty()) return UsageError("--undo takes no INPUT or OUTPUT: the journal names them");
    if (o.copy || !o.journal.empty() || o.collect.ignoreCase || !o.extraNames.empty())
      return UsageError("--undo goes only with --dry-run, --verbose, --json and --quiet");
    return -1;
  }
  if (!o.journal.empty() && o.dryRun) return UsageError("--journal records a run, and a dry run places nothing");
  if (operands.size() != 2) return UsageError("expected INPUT and OUTPUT folders");
  if (operands[0].empty() || operands[1].empty()) return UsageError("INPUT and OUTPUT must not be empty");
  if (o.json && o.verbose) return UsageError("--json and --verbose both print on standard output; choose one");
  o.input = std::move(operands[0]);
  o.output = std::move(operands[1]);
  return -1;
}

// Says so when OUTPUT is INPUT or lies inside it: this run is safe (the
// scan ends before anything is written), but a later run of the same
// command sorts this run's output again.
void WarnOfOverlap(const Options& o) {
  namespace sfs = std::filesystem;
  std::error_code e1, e2;
  // weakly_canonical resolves links and dot parts as far as the path exists and keeps the rest, so
  // an OUTPUT that is yet to be created can be compared too. If either call fails there is no
  // warning.
  sfs::path in = sfs::weakly_canonical(sfs::path(pathtext::FromUtf8(o.input)), e1);
  sfs::path out = sfs::weakly_canonical(sfs::path(pathtext::FromUtf8(o.output)), e2);
  if (e1 || e2) return;
  // A path that ends in a slash has an empty last component, which would match no real one:
  // "/a/b/" is cut back to "/a/b".
  if (!in.has_filename()) in = in.parent_path();
  if (!out.has_filename()) out = out.parent_path();
  // Compares whole components, not characters, so /a/bc is not taken to lie inside /a/b. INPUT
  // used up means OUTPUT is the same folder or below it: /a/b against /a/b/c leaves outAt at c,
  // against /a/b at the end.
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

// Zero until a stop is asked for, then the signal's number. The type is one that C++ lets a signal
// handler write; the handler does nothing else, and Run and RunUndo poll the value from the main
// thread.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int sig) { gStopSignal = sig; }

void InstallSignalHandlers() {
#ifdef _WIN32
  winconsole::OnStopRequest(OnStopSignal);
#else
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A closed terminal or SSH session stops the run between files too,
  // rather than killing it in the middle of a batch.
  sigaction(SIGHUP, &sa, nullptr);
  // A closed stdout must not kill the run in the middle of a file; the
  // failed write is noticed and stops the run instead.
  signal(SIGPIPE, SIG_IGN);
#endif
}

// What the run did, counted on the job thread as each file is reported.
// The counts by action are read once the job has ended; the atomics feed
// the progress line meanwhile.
struct Tally : RunCounts {
  std::atomic<std::size_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> written{0};  // copied for reported files
  // On a terminal: bytes the copies have written so far, reported or not,
  // and the bytes of all collected files once they are summed up.
  std::atomic<std::uint64_t> copying{0};
  std::atomic<std::uint64_t> totalBytes{0};
  std::atomic<bool> totalKnown{false};

  // Runs on the job thread through Run's outcome hook while the main thread draws. Relaxed order
  // is enough because the counters are read for display, or after the job has ended; seen in
  // mid-run, files, bytes and written may be a file apart.
  void Add(const FileOutcome& f) {
    RunCounts::Add(f);
    bytes.fetch_add(f.size, std::memory_order_relaxed);
    written.fetch_add(f.written, std::memory_order_relaxed);
    files.fetch_add(1, std::memory_order_relaxed);
  }
  // Bytes of the files done, and of the files in hand as far as copied.
  std::uint64_t BytesSoFar() const {
    const std::uint64_t w = written.load(std::memory_order_relaxed), c = copying.load(std::memory_order_relaxed);
    // written is the part of copying that belongs to files already counted in bytes, so only the
    // surplus is added: with 60 MB in bytes, 50 MB written and 70 MB copied so far the result is
    // 80 MB. The test keeps the unsigned difference from wrapping when copying is behind, as it is
    // at 0 when no copy counter is set.
    std::uint64_t n = bytes.load(std::memory_order_relaxed) + (c > w ? c - w : 0);
    // The sum leaves out files whose Stat failed, so the count is held to it and the percentage
    // cannot pass 100. The acquire load pairs with the release store in Run's sizing thread: once
    // totalKnown is seen, totalBytes is complete.
    if (totalKnown.load(std::memory_order_acquire)) n = std::min(n, totalBytes.load(std::memory_order_relaxed));
    return n;
  }
};

std::string Bytes(std::uint64_t n) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = 0;
  while (v >= 1000 && u < 4) v /= 1000, ++u;
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}

// 3725 gives "1:02:05" and 65 gives "1:05". Expects a value of zero or more.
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

// The one-line progress display on a terminal's standard error: cut to the
// terminal's width in columns, at character boundaries.
class ProgressLine {
 public:
  // Holds a reference to the tally, which therefore has to outlive it; Run declares them in that
  // order. Run calls the methods on the main thread, and only the tally's atomics are written by
  // other threads.
  ProgressLine(bool enabled, const Tally& tally) : enabled_(enabled), tally_(tally), start_(Clock::now()) {}

  bool Enabled() const { return enabled_; }
  // Ends the scanning phase: total_ leaves kUnknown, and the clock for the rate and the time left
  // starts here rather than at start_, so a long scan does not lower the rate.
  void Scanned(std::size_t total) {
    total_ = total;
    scanned_ = Clock::now();
  }
  void Handled(int percent, std::string_view source) {
    percent_ = percent;
    ++done_;
    // The file is what the line has room for; shown escaped: a name must
    // not move the cursor or retitle the terminal.
    file_ = cli::Escaped(source);
  }

  // Redraws at most ten times a second unless forced.
  void Draw(bool force = false) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const long secs = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    std::string head;
    if (total_ == kUnknown) {
      head = "Scaning... ";  // spelt so on purpose: users and scripts rely on that spelling
    } else {
      // By bytes once they are summed up, so that a large video moves the
      // percentage while it is copied; by files till then.
      const std::uint64_t bytes = tally_.BytesSoFar();
      const bool byBytes = tally_.totalKnown.load(std::memory_order_acquire) && done_ < total_;
      const std::uint64_t totalBytes = tally_.totalBytes.load(std::memory_order_relaxed);
      int percent = percent_;
      std::string amount = Bytes(bytes);
      if (byBytes && totalBytes > 0) {
        // Worked in double, which avoids an overflow of bytes times 100, and cut rather than
        // rounded: 450 MB of 1.8 GB gives 25, and 99.9 still shows as 99.
        percent = static_cast<int>(static_cast<double>(bytes) * 100.0 / static_cast<double>(totalBytes));
        amount += " of " + Bytes(totalBytes);
      }
      char buf[160];
      std::snprintf(buf, sizeof buf, "%3d%% %zu/%zu %s ", percent, done_, total_, amount.c_str());
      head = buf;
      // A rate and the time left once a second of handling tells them.
      const double handling = std::chrono::duration<double>(now - scanned_).count();
      if (handling >= 1 && (done_ > 0 || bytes > 0)) {
        const double rate = static_cast<double>(bytes) / handling;
        head += Bytes(static_cast<std::uint64_t>(rate)) + "/s ";
        // By bytes, 1 GB to go at 50 MB/s is 20 s. By files, 10 of 40 done in 30 s is 3 s each, so
        // 90 s for the other 30, shown as "1:30 left". The value stays -1 when neither can be
        // told, and nothing is added.
        double left = -1;
        if (byBytes && rate > 0 && totalBytes > bytes)
          left = static_cast<double>(totalBytes - bytes) / rate;
        else if (done_ > 0 && done_ < total_)
          left = handling / static_cast<double>(done_) * static_cast<double>(total_ - done_);
        if (left >= 0) head += Hms(static_cast<long>(left)) + " left ";
      }
    }
    const std::string tail = " " + Hms(secs);
    const std::size_t width = Width();
    // At 80 columns with a head of 30 and a tail of 5, used is 36 and room 44; a longer name then
    // keeps its last 41 columns behind "...", since the end of a path tells the file. With 3
    // columns or fewer the name is dropped.
    const std::size_t used = cli::DisplayWidth(head) + tail.size() + 1;  // the last column stays free
    const std::size_t room = width > used ? width - used : 0;
    std::string file = file_;
    if (cli::DisplayWidth(file) > room)
      file = room > 3 ? "..." + std::string(cli::TailByWidth(file, room - 3)) : std::string();
    // The carriage return starts over at the first column, and the escape sequence at the end
    // erases what a longer earlier line left there.
    std::string line = "\r" + head + file + tail + "\x1b[K";
    // Too narrow for head and tail together: the head alone is shown. It is plain ASCII, so
    // cutting bytes cuts columns.
    if (cli::DisplayWidth(head) + tail.size() >= width) line = "\r" + head.substr(0, width > 1 ? width - 1 : 0) + "\x1b[K";
    WriteAll(line);
    drawn_ = true;
  }

  void Clear() {
    if (enabled_ && drawn_) WriteAll("\r\x1b[K");
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  static std::size_t Width() {
#ifdef _WIN32
    return winconsole::Width(STDERR_FILENO);
#else
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
#endif
  }

  static void WriteAll(std::string_view s) {
#ifdef _WIN32
    winconsole::Write(STDERR_FILENO, s);
#else
    // Goes round stdio to the descriptor. A short write carries on with the rest, an interrupted
    // one is tried again, and any other failure is dropped without a word: a lost progress line
    // must not end the run.
    while (!s.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
  }

  bool enabled_;
  const Tally& tally_;
  Clock::time_point start_;
  Clock::time_point scanned_{};
  Clock::time_point lastDraw_{};
  std::size_t total_ = kUnknown;
  std::size_t done_ = 0;
  int percent_ = 0;
  std::string file_;
  bool drawn_ = false;
};

std::string JsonLine(const nlohmann::ordered_json& j) {
  // An indent of -1 puts the object on one line, and a line break within a string is escaped by
  // the library, so a call yields exactly one line. The replace handler swaps invalid UTF-8 for
  // U+FFFD where the default would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The pointer must not be null; Run tests result.Error before both calls.
std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// The extensions of files left behind, most first, and the switches that
// would collect those the rule passed over only for their case or format.
struct LeftBehind {
  std::vector<std::pair<std::string, std::size_t>> byExtension;
  std::size_t total = 0;
  std::vector<std::string> switches;  // "--ignore-case", "--ext heic,jpeg"
  std::size_t collectable = 0;
};

// Works out which switches would have picked up files the scan passed over. A default extension in
// capitals, JPG, needs --ignore-case; heic that was not given needs --ext heic; HEIC then needs
// both; a format not in the table counts only towards the total.
LeftBehind Left(const FileHandler& handler, const Options& o) {
  LeftBehind l;
  const NotCollected listed = ListNotCollected(handler.Skipped());
  for (const LeftKind& k : listed.kinds) l.byExtension.emplace_back(k.extension, k.files);
  l.total = listed.files;
  std::vector<std::string> exts;
  bool needCase = false;
  for (const auto& [ext, n] : handler.Skipped()) {
    const std::string e = pathtext::ToUtf8(ext);
    const std::string bare = e.empty() ? e : e.substr(1);
    const std::string lower = AsciiLower(bare);
    const bool caseOff = lower != bare && !o.collect.ignoreCase;
    const MediaExtension* entry = FindMediaExtension(lower);
    const bool own = entry && entry->collectedByDefault;
    const bool known = entry && !entry->collectedByDefault;
    const bool given = std::find(o.extraNames.begin(), o.extraNames.end(), lower) != o.extraNames.end();
    if ((own && caseOff) || (known && (caseOff || !given))) {
      l.collectable += n;
      needCase = needCase || caseOff;
      if (known && !given && std::find(exts.begin(), exts.end(), lower) == exts.end()) exts.push_back(lower);
    }
  }
  // PrintSummary joins at most two entries, and they come in this order: --ignore-case, then one
  // --ext with its names sorted.
  if (needCase) l.switches.push_back("--ignore-case");
  if (!exts.empty()) {
    std::sort(exts.begin(), exts.end());
    std::string list = "--ext ";
    for (std::size_t i = 0; i < exts.size(); ++i) list += (i ? "," : "") + exts[i];
    l.switches.push_back(list);
  }
  return l;
}

std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What was done, in words: "12 files moved (2 under a numbered name), 3 already there (identical)".
std::string Done(const Tally& t, bool copy, bool planned) {
  using A = FileOutcome::Action;
  std::string s = Count(t.Placed(), "file ", "files ") + (planned ? "to be " : "") + (copy ? "copied" : "moved");
  if (t.Of(A::Renamed) > 0) s += " (" + std::to_string(t.Of(A::Renamed)) + " under a numbered name)";
  if (t.Of(A::Identical) > 0) s += ", " + std::to_string(t.Of(A::Identical)) + " already there (identical)";
  return s;
}

// Builds the whole text first and writes it in one call. The failed wording, "were done before
// it", refers to the error line Run prints just before, and a failed run leaves out the files not
// collected.
void PrintSummary(const Options& o, const FileHandler& handler, const Tally& t, double secs, bool stopped,
                  bool failed) {
  const std::size_t total = handler.Files().size();
  const std::size_t done = t.files.load();
  std::string text;
  if (failed) {
    text = "brindlecot-sort: " + std::to_string(done) + " of " + std::to_string(total) + " files were done before it" +
           (done > 0 ? ": " + Done(t, o.copy, false) : std::string()) + "\n";
  } else if (stopped) {
    text = "brindlecot-sort: stopped after " + std::to_string(done) + " of " + std::to_string(total) + " files, in " +
           Duration(secs) + ": " + Done(t, o.copy, o.dryRun) + "; nothing is half-" + (o.copy ? "copied" : "moved") +
           "\n";
  } else if (o.dryRun) {
    text = "brindlecot-sort: dry run, nothing written: " + Done(t, o.copy, true) + "\n";
  } else {
    text = "brindlecot-sort: " + Done(t, o.copy, false) + ", in " + Duration(secs) + "\n";
  }
  const LeftBehind l = Left(handler, o);
  if (l.total > 0 && !failed) {
    text += "brindlecot-sort: " + Count(l.total, "file", "files") + " not collected, left in the input: ";
    // Eight kinds are named and the rest counted as kinds, not files: with 11 kinds the line ends
    // in "3 more kinds".
    constexpr std::size_t kShown = 8;
    for (std::size_t i = 0; i < l.byExtension.size() && i < kShown; ++i) {
      const auto& [ext, n] = l.byExtension[i];
      text += (i ? ", " : "") + std::to_string(n) + " " + cli::Escaped(ExtensionLabel(ext));
    }
    if (l.byExtension.size() > kShown) {
      const std::size_t more = l.byExtension.size() - kShown;
      text += ", " + Count(more, "more kind", "more kinds");
    }
    text += "\n";
    if (!l.switches.empty()) {
      text += "brindlecot-sort: " + (l.switches.size() > 1 ? l.switches[0] + " " + l.switches[1] : l.switches[0]) +
              " would collect " + std::to_string(l.collectable) + " of them\n";
    }
  }
  std::fputs(text.c_str(), stderr);
}

nlohmann::ordered_json SummaryJson(const Options& o, const FileHandler& handler, const Tally& t, double secs,
                           const char* status, const std::string& error) {
  nlohmann::ordered_json j;
  j["type"] = "summary";
  j["status"] = status;
  j["dry_run"] = o.dryRun;
  j["mode"] = o.copy ? "copy" : "move";
  j["total"] = handler.Files().size();
  j["handled"] = t.files.load();
  // kActionNames and byAction are read with one index, so both must follow the order of
  // FileOutcome::Action, which the outcome hook in Run also relies on.
  for (std::size_t a = 0; a < std::size(cli::kActionNames); ++a) j[cli::kActionNames[a]] = t.byAction[a];
  j["bytes"] = t.bytes.load();
  // Made an object up front: with no skipped files it prints as {} rather than null.
  nlohmann::ordered_json left = nlohmann::ordered_json::object();
  for (const auto& [ext, n] : handler.Skipped()) left[cli::Utf8Replaced(pathtext::ToUtf8(ext))] = n;
  j["not_collected"] = left;
  j["seconds"] = std::round(secs * 1000) / 1000;
  if (!error.empty()) j["error"] = cli::Utf8Replaced(error);
  return j;
}

// A journal names the files as absolute paths: an undo may run from
// anywhere.
Path Absolute(const std::string& folder) {
  std::error_code ec;
  const auto p = std::filesystem::absolute(std::filesystem::path(pathtext::FromUtf8(folder)), ec);
  // absolute puts the current folder in front and does not need the path to exist; if it fails,
  // the folder is used as typed.
  return ec ? pathtext::FromUtf8(folder) : p.native();
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A worker thread scans and places the files while this thread drains the queue until completion
// arrives. Plain locals such as scanned, total, reported and outputFailed need no lock, since they
// are changed only on this thread, by the loop or by queued calls; the tally is what the job
// thread writes directly.
int Run(const Options& o) {
  const bool journaled = !o.journal.empty();
  // With a journal the handler gets the same absolute folders as the journal's header, so that the
  // two agree; without one the folders are passed on as typed.
  FileHandler handler(journaled ? Absolute(o.input) : pathtext::FromUtf8(o.input),
                      journaled ? Absolute(o.output) : pathtext::FromUtf8(o.output), o.collect);
  std::unique_ptr<cli::JournalWriter> journal;
  if (journaled) {
    try {
      // Made before the worker starts, so a journal that cannot be set up ends the run with
      // nothing placed. The unique_ptr stays the owner; the handler only gets the bare pointer.
      journal = std::make_unique<cli::JournalWriter>(
          pathtext::FromUtf8(o.journal),
          cli::JournalHeader{BRINDLECOT_VERSION, Absolute(o.input), Absolute(o.output), o.copy, UtcNow()});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brindlecot-sort: %s\n", e.what());
      return kExitFailed;
    }
    handler.SetJournal(journal.get());
  }
  handler.KeepSkippedFiles(o.json);
  // The owner thread's queue: the worker posts, main drains.
  base::TaskQueue queue;
  const auto post = queue.Poster();
  Tally tally;
#ifdef _WIN32
  ProgressLine progress(!o.verbose && winconsole::IsTerminal(STDERR_FILENO), tally);
#else
  // With --verbose there is no progress line, whose redrawing would run into the lines printed for
  // each report.
  ProgressLine progress(!o.verbose && isatty(STDERR_FILENO) == 1, tally);
#endif
  const auto started = std::chrono::steady_clock::now();

  std::size_t total = 0, reported = 0;
  bool scanned = false;

  bool outputFailed = false;
  int outputErrno = 0;
  auto outputError = [&] {
    // Keeps errno from the first failure: later calls may change it before the message is printed
    // at the end.
    if (!outputFailed) outputErrno = errno;
    outputFailed = true;
  };

  // Per file, on the job thread: counted, and where a line is printed for
  // it, that line built there and handed to the main thread.
  const bool lines = o.json || o.dryRun;
  handler.SetOutcomeHook(
      [&](const FileOutcome& f) {
        tally.Add(f);
        if (!lines) return;
        const Path& source = handler.Files()[f.index];
        std::string line;
        if (o.json) {
          nlohmann::ordered_json j;
          j["type"] = "file";
          j["action"] = cli::kActionNames[static_cast<int>(f.action)];
          cli::PutName(j, "source", source);
          cli::PutName(j, "destination", f.destination);
          j["size"] = f.size;
          line = JsonLine(j);
        } else {
          line = cli::Escaped(pathtext::ToUtf8(source), cli::Arrow::Escaped) + " -> " +
                 cli::Escaped(pathtext::ToUtf8(f.destination), cli::Arrow::Escaped) +
                 (f.action == FileOutcome::Action::Identical ? " (already there)\n" : "\n");
        }
        // The line is moved into the closure because the hook may have returned by the time the
        // main thread runs it. The other captures are locals of Run, which does not return before
        // the job has completed.
        post([&, line = std::move(line)] {
          if (!outputFailed && std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) outputError();
        });
      },
      o.json || progress.Enabled());

  // On a terminal the copies count their bytes as they go, and a thread of
  // its own sums up the sizes of the files collected, for the percentage
  // by bytes; elsewhere neither costs the run anything.
  if (progress.Enabled()) fsys::SetCopyCounter(&tally.copying);
  // Lets the end of the run cut the summing short instead of waiting until a large collection has
  // been looked at in full.
  std::atomic<bool> sizingStop{false};
  std::thread sizing;
  auto startSizing = [&] {
    sizing = std::thread([&] {
      std::uint64_t sum = 0;
      for (const Path& p : handler.Files()) {
        if (sizingStop.load(std::memory_order_relaxed)) return;
        fsys::FileState st;
        // Stat gives an error value, so false means success. A file that cannot be looked up, for
        // one because it was moved away already, adds nothing.
        if (!fsys::Current().Stat(p, st)) sum += st.size;
      }
      tally.totalBytes.store(sum, std::memory_order_relaxed);
      // Stored last with release order, so whoever sees the flag also sees the sum. A sum cut
      // short by sizingStop does not get here.
      tally.totalKnown.store(true, std::memory_order_release);
    });
  };

  BackgroundWorker bw(post);
  bw.WorkerReportsProgress = true;
  bw.WorkerSupportsCancellation = true;

  bw.DoWork += [&](BackgroundWorker& w, DoWorkEventArgs& e) {
    handler.StartExplore(w);
    // A stop during the scan ends the job without the task below, so scanned stays false and
    // neither PlanRun nor CopyFiles is called.
    if (w.CancellationPending()) {
      e.Cancel = true;
      return;
    }
    // Takes the count on the worker's thread and applies it on the main thread. Starting the
    // sizing there too means that the thread object is assigned and joined by one thread only.
    post([&, count = handler.Files().size()] {
      scanned = true;
      total = count;
      progress.Scanned(count);
      if (progress.Enabled() && !o.dryRun) startSizing();
    });
    if (o.dryRun)
      handler.PlanRun(!o.copy, &w);
    else
      handler.CopyFiles(!o.copy, w);
    // Also true when the stop came after the last file, which is why everyFileDone is worked out
    // below.
    e.Cancel = w.CancellationPending();
  };

  bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs& e) {
    ++reported;
    progress.Handled(e.ProgressPercentage, e.Item.SourcePath);
    if (o.verbose && !outputFailed) {
      // One line per file, whatever its name holds.
      if (std::printf("%d %s\n", e.ProgressPercentage, cli::Escaped(e.UserState).c_str()) < 0) outputError();
    }
  };

  bool completed = false;
  RunWorkerCompletedEventArgs result;
  bw.RunWorkerCompleted += [&](BackgroundWorker&, RunWorkerCompletedEventArgs& e) {
    completed = true;
    result = e;
  };

  // Only the main thread takes the stop signals: the job's system calls are
  // never interrupted by them.
#ifndef _WIN32
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // A new thread inherits the mask of the one that starts it, so the signals are blocked around
  // RunWorkerAsync and unblocked right after. A signal that comes in between stays pending and is
  // delivered then.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#endif
  bw.RunWorkerAsync();
#ifndef _WIN32
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
#endif

  const bool printsPerFile = o.verbose || lines;
  bool stopSent = false;
  while (!completed) {
    // The limit on the wait matters even with an idle queue: the handler only sets gStopSignal,
    // and this loop has to come round to notice it and to redraw.
    queue.WaitFor(std::chrono::milliseconds(10));
    const bool ran = queue.Drain() > 0;
    // Lines reach a pipe as they come, a batch at a time.
    if (printsPerFile && ran && !outputFailed && std::fflush(stdout) != 0) outputError();
    // A failed write to standard output cancels the job just as a signal does, and once is enough.
    // The loop then goes on until completion arrives, so reports still in the queue are taken in.
    if ((gStopSignal != 0 || outputFailed) && !stopSent) {
      bw.CancelAsync();
      stopSent = true;
    }
    progress.Draw();
    // Lets reports gather instead of waking once per file.
    if (ran && !completed) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  // The sizing thread reads handler and tally, and a std::thread destroyed while joinable ends the
  // program, so it is stopped and joined first. The copy counter points into tally and has to be
  // taken back before Run returns.
  sizingStop = true;
  if (sizing.joinable()) sizing.join();
  fsys::SetCopyCounter(nullptr);
  progress.Draw(true);
  progress.Clear();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A stop that came once every file was done stopped nothing.
  const bool everyFileDone = scanned && (o.dryRun ? !result.Cancelled : reported == total);
  // A cancel caused by failed output is not a stop by the user and falls through to the write
  // error below.
  const bool stopped = gStopSignal != 0 && !everyFileDone && !result.Error;
  if (o.json && !outputFailed) {
    std::string text;
    if (!result.Error && !stopped) {
      for (const Path& p : handler.SkippedFiles()) {
        nlohmann::ordered_json j;
        j["type"] = "file";
        j["action"] = "skipped";
        cli::PutName(j, "source", p);
        text += JsonLine(j);
      }
    }
    text += JsonLine(SummaryJson(o, handler, tally, secs, result.Error ? "failed" : stopped ? "stopped" : "done",
                                 result.Error ? ErrorText(result.Error) : std::string()));
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) outputError();
  }
  // stdio holds text back, so a full disk or a closed pipe may show only here; the exit status is
  // decided after it.
  if (std::fflush(stdout) != 0) outputError();

  // An error from the job outranks a stop, and a stop outranks failed output, when the exit status
  // is chosen.
  if (result.Error) {
    std::fprintf(stderr, "brindlecot-sort: %s\n", ErrorText(result.Error).c_str());
    // Before the scan ended nothing was done: the error says it all.
    if (!o.quiet && scanned) PrintSummary(o, handler, tally, secs, false, true);
    return kExitFailed;
  }
  if (!o.quiet && (scanned || stopped)) PrintSummary(o, handler, tally, secs, stopped, false);
  if (stopped) return kExitStopped;
  if (outputFailed) {
    std::fprintf(stderr, "brindlecot-sort: write standard output: %s\n", std::strerror(outputErrno));
    return kExitFailed;
  }
  return kExitOk;
}

// Why a file was left where it is, in words, and for --json.
const char* LeftWhy(UndoStep::Why why) {
  switch (why) {
    case UndoStep::Why::SourceTaken: return "a different file holds its source path";
    case UndoStep::Why::DestinationChanged: return "changed or replaced since the run";
    case UndoStep::Why::DestinationGone: return "gone, and its source path is empty";
    case UndoStep::Why::SourceChanged: return "its source changed or went since: this copy may be the only one";
    case UndoStep::Why::Failed:
    case UndoStep::Why::None: break;
  }
  return "failed";
}

// These words go into the --json output for scripts to match, so unlike the sentences of LeftWhy
// they should stay as they are. With Failed, RunUndo adds an error member that holds the details.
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

// Puts back what the run of a journal placed. Runs on the main thread: a
// stop signal ends it between two files, each either put back or not.
int RunUndo(const Options& o) {
  const auto started = std::chrono::steady_clock::now();
  cli::Journal journal;
  try {
    journal = cli::ReadJournal(pathtext::FromUtf8(o.undo));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindlecot-sort: %s: %s\n", cli::Escaped(o.undo).c_str(), e.what());
    return kExitFailed;
  }
  if (journal.cutShort && !o.quiet)
    std::fprintf(stderr, "brindlecot-sort: the journal's last line was cut short (its run was killed while writing "
                         "it) and is left out: no file was placed under it\n");
  using R = UndoStep::Result;
  // One slot for each UndoStep::Result, which serves as the index; kNames below has the same five
  // in the same order, so a new result needs a place in both.
  std::size_t counts[5] = {};
  std::string leftText;
  bool outputFailed = false;
  auto out = [&](const std::string& line) {
    if (!outputFailed && std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) outputFailed = true;
  };
  const bool dry = o.dryRun;
  // Undo calls back with each step; the callback counts, prints and remembers it, and returns
  // false to end the undo. A dry run takes the same path with the wording of a plan.
  const UndoTotals totals = Undo(journal.records, journal.header.copy, dry, [&](const UndoStep& step) {
    ++counts[static_cast<int>(step.result)];
    const JournalRecord& r = *step.record;
    const std::string source = pathtext::ToUtf8(r.source), destination = pathtext::ToUtf8(r.destination);
    std::string why;
    if (step.result == R::Left) why = step.why == UndoStep::Why::Failed ? step.error : LeftWhy(step.why);
    if (o.json) {
      if (step.result != R::NothingToDo) {
        static constexpr const char* kNames[] = {"restored", "removed_sorted", "removed_copy", "nothing", "left"};
        nlohmann::ordered_json j;
        j["type"] = "undo";
        j["action"] = kNames[static_cast<int>(step.result)];
        cli::PutName(j, "source", r.source);
        cli::PutName(j, "destination", r.destination);
        if (step.result == R::Left) {
          j["reason"] = LeftKey(step.why);
          if (step.why == UndoStep::Why::Failed) j["error"] = cli::Utf8Replaced(step.error);
        }
        out(JsonLine(j));
      }
    } else if ((dry || o.verbose) && step.result != R::NothingToDo) {
      const std::string s = cli::Escaped(source, cli::Arrow::Escaped), d = cli::Escaped(destination, cli::Arrow::Escaped);
      switch (step.result) {
        case R::Restored: out((dry ? "restore " : "restored ") + d + " -> " + s + "\n"); break;
        case R::SortedRemoved: out((dry ? "remove " : "removed ") + d + " (its source stands again)\n"); break;
        case R::CopyRemoved: out((dry ? "remove " : "removed ") + d + " (a copy of " + s + ")\n"); break;
        case R::Left: out((dry ? "leave " : "left ") + d + ": " + why + "\n"); break;
        case R::NothingToDo: break;
      }
    }
    // Gathered whatever the output mode and printed with the summary, where "named above" points
    // to them; --quiet drops both.
    if (step.result == R::Left)
      leftText += "brindlecot-sort: left " + cli::Escaped(destination) + ": " + why + "\n";
    return gStopSignal == 0 && !outputFailed;
  });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t left = counts[static_cast<int>(R::Left)];
  // totals.stopped may also come from failed output, since the callback returns false for it; only
  // a signal makes it a stop with its own exit status.
  const bool stopped = totals.stopped && gStopSignal != 0;
  if (o.json && !outputFailed) {
    nlohmann::ordered_json j;
    j["type"] = "summary";
    j["status"] = stopped ? "stopped" : totals.stopped ? "failed" : "done";
    j["dry_run"] = dry;
    j["mode"] = "undo";
    j["restored"] = counts[static_cast<int>(R::Restored)];
    j["removed_sorted"] = counts[static_cast<int>(R::SortedRemoved)];
    j["removed_copy"] = counts[static_cast<int>(R::CopyRemoved)];
    j["nothing"] = counts[static_cast<int>(R::NothingToDo)];
    j["left"] = left;
    j["folders_removed"] = totals.foldersRemoved;
    j["cut_short"] = journal.cutShort;
    j["seconds"] = std::round(secs * 1000) / 1000;
    out(JsonLine(j));
  }
  if (std::fflush(stdout) != 0) outputFailed = true;
  if (!o.quiet) {
    std::string text = leftText + "brindlecot-sort: " + (stopped ? "undo stopped: " : dry ? "dry run, nothing written: " : "undo: ");
    const char* will = dry ? "to be " : "";
    text += Count(counts[static_cast<int>(R::Restored)], "file ", "files ") + will + "put back";
    if (const auto n = counts[static_cast<int>(R::SortedRemoved)])
      text += ", " + Count(n, "sorted file ", "sorted files ") + will + "removed (the source stood again)";
    if (const auto n = counts[static_cast<int>(R::CopyRemoved)]) text += ", " + Count(n, "copy ", "copies ") + will + "removed";
    if (const auto n = counts[static_cast<int>(R::NothingToDo)]) text += ", " + std::to_string(n) + " with nothing to do";
    if (left) text += ", " + std::to_string(left) + " left where they are (named above)";
    if (!stopped)
      text += dry ? "; " + Count(totals.foldersRemoved, "folder", "folders") + " the run created to be removed if empty"
                  : "; " + Count(totals.foldersRemoved, "empty folder", "empty folders") + " the run created removed";
    text += ", in " + Duration(secs) + "\n";
    std::fputs(text.c_str(), stderr);
  }
  // A stop is reported as such even if output failed as well. Without either, one file left where
  // it is makes the status 1, also in a dry run.
  if (stopped) return kExitStopped;
  if (outputFailed) {
    std::fprintf(stderr, "brindlecot-sort: write standard output failed\n");
    return kExitFailed;
  }
  return left ? kExitFailed : kExitOk;
}

}  // namespace

#ifndef _WIN32
// Descriptors 0, 1 and 2 open on /dev/null where they are closed: else the
// first files the run opens would take their numbers, and text meant for
// standard output would be written into a photo.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number. Going up from 0, everything below fd is open by now, so
    // a successful call gives fd itself; anything else makes main give up. Standard input opens
    // for reading, the other two for writing.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) return false;
  }
  return true;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  winconsole::Start(argc, argv);
#else
  // Comes first, before the program opens a file that could be given one of the three numbers.
  if (!OpenStandardDescriptors()) return kExitFailed;
#endif
  Options o;
  if (const int status = ParseArgs(argc, argv, o); status >= 0) return status;
  if (!o.undo.empty()) {
    InstallSignalHandlers();
    return RunUndo(o);
  }
  // A mistyped INPUT is a usage error, told before anything starts.
  if (!fsys::Current().IsFolder(pathtext::FromUtf8(o.input))) {
    std::string shown = cli::Escaped(o.input);
#ifdef _WIN32
    // The separator, not an escape: a person reads this line.
    for (std::size_t at = 0; (at = shown.find("\\\\", at)) != std::string::npos; ++at) shown.erase(at, 1);
#endif
    std::fprintf(stderr, "brindlecot-sort: input folder not found: %s\n", shown.c_str());
    return kExitUsage;
  }
  WarnOfOverlap(o);
  // Until here a signal ends the process by its default action, with no file placed yet. From here
  // on it only sets the flag that the loop in Run looks at.
  InstallSignalHandlers();
  return Run(o);
}
