#include "CliRun.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/Spawn.h"

namespace cli_run {

const std::string kUsage =
    "usage: brindlecot-sort [-c|--copy] [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet] [--library] "
    "[--ignore-case] [--ext LIST] [--date-from LIST] [--layout TEMPLATE] [--name TEMPLATE] [--sidecars] "
    "[--skip-junk] [--exclude GLOB] [--skip-duplicates] [--skip-imported] [--journal FILE] "
    "[--history | --no-history] [--backup DIR] INPUT OUTPUT\n"
    "       brindlecot-sort --undo FILE|OUTPUT [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet]\n"
    "       brindlecot-sort --history [--json] OUTPUT\n"
    "       brindlecot-sort --verify OUTPUT [--json] [-q|--quiet]\n"
    "       brindlecot-sort -h | --help | --version\n";

Child::Child(const std::vector<std::string>& args, const std::string& errPath, bool outToo)
    : errFile_(errPath.empty() ? fs::temp_directory_path() / RandomName() : fs::path(errPath)),
      ownErrFile_(errPath.empty()) {
  int fds[2];
  // Close-on-exec: only the copy made the child's standard output stays open there.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const support::Stdio err{-1, errFile_};
  try {
    pid_ = support::Start(BRINDLECOT_SORT, args, outToo ? err : support::Stdio{fds[1], {}}, err);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  out_ = fds[0];
}

Child::~Child() {
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (ownErrFile_) fs::remove(errFile_, ec);
}

std::string Child::ReadLine() {
  std::string line;
  char c;
  while (::read(out_, &c, 1) == 1) {
    line += c;
    if (c == '\n') break;
  }
  stdout_ += line;
  return line;
}

void Child::Signal(int sig) { ::kill(pid_, sig); }

void Child::CloseOutput() {
  ::close(out_);
  out_ = -1;
}

int Child::Wait() {
  char buf[65536];
  for (; out_ >= 0;) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    stdout_.append(buf, static_cast<std::size_t>(n));
  }
  const int status = support::Wait(pid_);
  pid_ = -1;
  if (ownErrFile_) {
    std::ifstream f(errFile_);
    std::stringstream ss;
    ss << f.rdbuf();
    stderr_ = ss.str();
  }
  return status >= 0 ? status : 1000 - status;  // killed: never a valid exit status
}

std::string Child::RandomName() {
  return "bc-cli-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++);
}

Result RunSort(const std::vector<std::string>& args) {
  Child c(args);
  const int status = c.Wait();
  return {status, c.Stdout(), c.Stderr()};
}

Result RunOnTerminal(const std::vector<std::string>& args, unsigned short cols, bool outToo) {
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = 24;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, cols ? &ws : nullptr) != 0) throw std::runtime_error("openpty");
  Child child(args, ::ttyname(slave), outToo);
  ::close(slave);
  std::string shown;
  std::atomic<bool> ended = false;
  std::thread reader([&] {
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    while (!ended) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0)
        shown.append(buf, static_cast<std::size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  });
  const int status = child.Wait();
  ended = true;
  reader.join();
  ::close(master);
  return {status, child.Stdout(), shown};
}

Tree Dated(const Tree& t) {
  Tree out;
  for (const auto& [rel, content] : t) out[support::Today() + "/" + rel] = content;
  return out;
}

const Tree kSources = {
    {"IMG-20240517-WA0003.jpg", "top"},
    {"notes.txt", "not media"},
    {"WhatsApp/IMG-20240517-WA0003.jpg", "wa"},
    {"WhatsApp/Media/clip.mp4", "clip"},
};


namespace {

std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, value = 0;
  for (char c : text) {
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace

std::string Name(const nlohmann::json& j, const std::string& key) {
  return j.contains(key + "_bytes") ? FromBase64(j[key + "_bytes"].get<std::string>()) : j[key].get<std::string>();
}

Planned Files(const std::vector<nlohmann::json>& lines) {
  Planned files;
  for (const auto& j : lines)
    if (j["type"] == "file" && j["action"] != "skipped")
      files.emplace(j["action"], Name(j, "source"), Name(j, "destination"));
  return files;
}

std::map<std::string, std::string> LeftWhy(const std::string& out, const fs::path& in) {
  std::map<std::string, std::string> left;
  for (const auto& j : JsonLines(out)) {
    if (j["type"] != "file" || j["action"] != "skipped") continue;
    const std::string rel = fs::path(Name(j, "source")).lexically_relative(in).generic_string();
    left[rel] = !j.contains("reason")    ? "not collected"
                : j["reason"] == "junk" ? j["junk"].get<std::string>()
                                        : j["reason"].get<std::string>();
  }
  return left;
}

}  // namespace cli_run
