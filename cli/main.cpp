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

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Version.h"
#include "cli/Escape.h"
#include "engine/FileHandler.h"
#include "worker/BackgroundWorker.h"

namespace {

constexpr const char* kUsage = "usage: brindlecot-sort [--copy] [--dry-run] [--verbose] INPUT OUTPUT";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStopped = 130;

struct Options {
  bool copy = false;
  bool dryRun = false;
  bool verbose = false;
  std::string input;
  std::string output;
};

void PrintHelp() {
  std::printf(
      "%s\n"
      "\n"
      "Moves the photos and videos below INPUT into OUTPUT/dd-MM-yyyy/, sorted by\n"
      "kind, WhatsApp origin and the year and month in each file name.\n"
      "\n"
      "  --copy     keep the sources (copy instead of move)\n"
      "  --dry-run  write nothing; print each file and where it would go\n"
      "  --verbose  print each progress report on standard output\n"
      "  -h, --help print this help\n"
      "  --version  print the version\n"
      "\n"
      "File names are printed on one line each, with C-style escapes (\\\\, \\n,\n"
      "\\xNN for control bytes and bytes that are not UTF-8; \" -> \" inside a name\n"
      "as \" -\\x3e \" in dry-run lines).\n"
      "\n"
      "Exit status: 0 done, 1 failed, 2 wrong usage, 130 stopped by SIGINT/SIGTERM/SIGHUP.\n",
      kUsage);
}

int UsageError(const std::string& why) {
  std::fprintf(stderr, "brindlecot-sort: %s\n%s\n", why.c_str(), kUsage);
  return kExitUsage;
}

// Returns -1 when the run should go ahead, else the exit status.
int ParseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        optionsEnd = true;
      } else if (a == "--copy") {
        o.copy = true;
      } else if (a == "--dry-run") {
        o.dryRun = true;
      } else if (a == "--verbose") {
        o.verbose = true;
      } else if (a == "--help" || a == "-h") {
        PrintHelp();
        return kExitOk;
      } else if (a == "--version") {
        std::printf("brindlecot-sort %s\n", BRINDLECOT_VERSION);
        return kExitOk;
      } else {
        return UsageError("unknown option '" + std::string(a) + "'");
      }
      continue;
    }
    operands.emplace_back(a);
  }
  if (operands.size() != 2) return UsageError("expected INPUT and OUTPUT folders");
  if (operands[0].empty() || operands[1].empty()) return UsageError("INPUT and OUTPUT must not be empty");
  o.input = std::move(operands[0]);
  o.output = std::move(operands[1]);
  return -1;
}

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

// The owner thread's queue: the worker posts, main drains.
class TaskQueue {
 public:
  void Post(BackgroundWorker::Task t) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = tasks_.empty();
    tasks_.push_back(std::move(t));
    if (wasEmpty) ready_.notify_one();
  }

  // Waits up to `timeout` for tasks and takes all that are queued.
  std::deque<BackgroundWorker::Task> Take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !tasks_.empty(); });
    std::deque<BackgroundWorker::Task> taken;
    taken.swap(tasks_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BackgroundWorker::Task> tasks_;
};

// The one-line progress display on a terminal's standard error.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()) {}

  void Scanned(std::size_t total) { total_ = total; }
  void Handled(int percent, std::string_view text) {
    percent_ = percent;
    ++done_;
    // "coping '<path>'": the file is what the line has room for.
    constexpr std::string_view kPrefix = "coping '";
    if (text.substr(0, kPrefix.size()) == kPrefix && text.size() > kPrefix.size() && text.back() == '\'')
      text = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
    // Shown escaped: a name must not move the cursor or retitle the terminal.
    file_ = cli::Escaped(text);
  }

  // Redraws at most ten times a second unless forced.
  void Draw(bool force = false) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const long secs = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    char elapsed[32];
    if (secs >= 3600)
      std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
    else
      std::snprintf(elapsed, sizeof elapsed, "%ld:%02ld", secs / 60, secs % 60);
    std::string head;
    if (total_ == kUnknown) {
      head = "Scaning... ";
    } else {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%3d%% %zu/%zu ", percent_, done_, total_);
      head = buf;
    }
    const std::string tail = std::string(" ") + elapsed;
    const std::size_t width = Width();
    std::string file = file_;
    const std::size_t room = width > head.size() + tail.size() + 1 ? width - head.size() - tail.size() - 1 : 0;
    if (file.size() > room) file = room > 3 ? "..." + std::string(cli::TailAtCharacter(file, room - 3)) : std::string();
    std::string line = "\r" + head + file + tail + "\x1b[K";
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
    while (!s.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
#endif
  }

  bool enabled_;
  Clock::time_point start_;
  Clock::time_point lastDraw_{};
  std::size_t total_ = kUnknown;
  std::size_t done_ = 0;
  int percent_ = 0;
  std::string file_;
  bool drawn_ = false;
};

std::string ErrorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

int Run(const Options& o) {
  FileHandler handler(pathtext::FromUtf8(o.input), pathtext::FromUtf8(o.output));
  TaskQueue queue;
  auto post = [&queue](BackgroundWorker::Task t) { queue.Post(std::move(t)); };
#ifdef _WIN32
  ProgressLine progress(!o.verbose && winconsole::IsTerminal(STDERR_FILENO));
#else
  ProgressLine progress(!o.verbose && isatty(STDERR_FILENO) == 1);
#endif

  std::size_t total = 0, reported = 0;
  bool scanned = false;

  BackgroundWorker bw(post);
  bw.WorkerReportsProgress = true;
  bw.WorkerSupportsCancellation = true;

  bw.DoWork += [&](BackgroundWorker& w, DoWorkEventArgs& e) {
    handler.StartExplore(w);
    if (w.CancellationPending()) {
      e.Cancel = true;
      return;
    }
    post([&progress, &scanned, &total, count = handler.Files().size()] {
      scanned = true;
      total = count;
      progress.Scanned(count);
    });
    if (o.dryRun) return;
    handler.CopyFiles(!o.copy, w);
    e.Cancel = w.CancellationPending();
  };

  bool outputFailed = false;
  int outputErrno = 0;
  auto outputError = [&] {
    if (!outputFailed) outputErrno = errno;
    outputFailed = true;
  };
  bw.ProgressChanged += [&](BackgroundWorker&, ProgressChangedEventArgs& e) {
    ++reported;
    progress.Handled(e.ProgressPercentage, e.UserState);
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
  // never interrupted by them. (Windows runs its console handler on a
  // thread of its own.)
#ifndef _WIN32
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#endif
  bw.RunWorkerAsync();
#ifndef _WIN32
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
#endif

  bool stopSent = false;
  while (!completed) {
    auto tasks = queue.Take(std::chrono::milliseconds(10));
    for (auto& t : tasks) t();
    // Reports reach a pipe as they come, a batch at a time.
    if (o.verbose && !tasks.empty() && !outputFailed && std::fflush(stdout) != 0) outputError();
    if ((gStopSignal != 0 || outputFailed) && !stopSent) {
      bw.CancelAsync();
      stopSent = true;
    }
    progress.Draw();
    // Lets reports gather instead of waking once per file.
    if (!tasks.empty() && !completed) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  progress.Draw(true);
  progress.Clear();

  if (result.Error) {
    std::fflush(stdout);
    std::fprintf(stderr, "brindlecot-sort: %s\n", ErrorText(result.Error).c_str());
    return kExitFailed;
  }
  if (o.dryRun && !result.Cancelled && !outputFailed) {
    handler.Plan([&](const Path& source, const Path& destination) {
      if (outputFailed) return;
      const std::string line = cli::Escaped(pathtext::ToUtf8(source), cli::Arrow::Escaped) + " -> " +
                               cli::Escaped(pathtext::ToUtf8(destination), cli::Arrow::Escaped) + "\n";
      if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) outputError();
    });
  }
  if (std::fflush(stdout) != 0) outputError();
  // A stop that came once every file was done stopped nothing.
  const bool everyFileDone = scanned && (o.dryRun ? !result.Cancelled : reported == total);
  if (gStopSignal != 0 && !everyFileDone) return kExitStopped;
  if (outputFailed) {
    std::fprintf(stderr, "brindlecot-sort: write standard output: %s\n", std::strerror(outputErrno));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

#ifndef _WIN32
// Descriptors 0, 1 and 2 open on /dev/null where they are closed: else the
// first files the run opens would take their numbers, and text meant for
// standard output would be written into a photo.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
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
  if (!OpenStandardDescriptors()) return kExitFailed;
#endif
  Options o;
  if (const int status = ParseArgs(argc, argv, o); status >= 0) return status;
  InstallSignalHandlers();
  return Run(o);
}
