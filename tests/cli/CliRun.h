#pragma once
// What the tests of tests/cli share to drive the built brindlecot-sort as a
// child process (POSIX): its runners, the usage it prints, a small input
// tree, and readers of its --json lines.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/JsonLines.h"
#include "support/TempTree.h"

namespace cli_run {

namespace fs = std::filesystem;
using support::Tree;

extern const std::string kUsage;

// The command running with its standard output on a pipe and its standard
// error in a file.
class Child {
 public:
  // Standard error goes to `errPath` when given (a terminal, say), else to a
  // temporary file read back by Wait().
  // With `outToo`, standard output goes there as well, as on a terminal
  // where both are shown.
  explicit Child(const std::vector<std::string>& args, const std::string& errPath = "", bool outToo = false);
  ~Child();

  // Reads standard output up to and including the next newline ("" at end).
  std::string ReadLine();

  void Signal(int sig);
  // Closes the reading end of standard output, as `| head -1` does.
  void CloseOutput();

  // Reads the rest of standard output and waits for the exit status.
  int Wait();

  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  static std::string RandomName();
  static inline int counter_ = 0;

  pid_t pid_ = -1;
  int out_ = -1;
  fs::path errFile_;
  bool ownErrFile_;
  std::string stdout_, stderr_;
};

struct Result {
  int status;
  std::string out, err;
};

Result RunSort(const std::vector<std::string>& args);

// Runs the command with standard error on a fresh pseudo-terminal, `cols`
// wide (0: the default); `err` is all it drew there, read while it runs, as
// the terminal holds only a few kilobytes.
Result RunOnTerminal(const std::vector<std::string>& args, unsigned short cols = 0, bool outToo = false);

using support::Photos;

// `t` below the run folder a default run makes today.
Tree Dated(const Tree& t);

// One media file per folder level keeps the walk's order fixed whatever the
// listing order: a folder's files come before its sub-folders.
extern const Tree kSources;

using support::JsonLines;

// A name from a JSON line: its bytes where it has them.
std::string Name(const nlohmann::json& j, const std::string& key);

// (action, source, destination) of every file line.
using Planned = std::set<std::tuple<std::string, std::string, std::string>>;
Planned Files(const std::vector<nlohmann::json>& lines);

// Why each file was left, from the JSON lines: the junk's why,
// "excluded", or "not collected" for what the extension rule passed over.
std::map<std::string, std::string> LeftWhy(const std::string& out, const fs::path& in);

}  // namespace cli_run
