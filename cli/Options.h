#pragma once
// The command line of brindlecot-sort: one table of options, which drives
// the parser and -h alike.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileHandler.h"

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

inline constexpr const char* kUsage =
    "usage: brindlecot-sort [-c|--copy] [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet] [--library] "
    "[--ignore-case] [--ext LIST] [--date-from LIST] [--layout TEMPLATE] [--name TEMPLATE] [--sidecars] "
    "[--skip-junk] [--exclude GLOB] [--skip-duplicates] [--skip-imported] [--journal FILE] "
    "[--history | --no-history] [--backup DIR] INPUT OUTPUT\n"
    "       brindlecot-sort --undo FILE|OUTPUT [-n|--dry-run] [-v|--verbose | --json] [-q|--quiet]\n"
    "       brindlecot-sort --history [--json] OUTPUT\n"
    "       brindlecot-sort --verify OUTPUT [--json] [-q|--quiet]\n"
    "       brindlecot-sort -h | --help | --version";

struct Options {
  bool copy = false;
  bool dryRun = false;
  bool verbose = false;
  bool json = false;
  bool quiet = false;
  CollectOptions collect;
  LibraryOptions library;               // --skip-duplicates; OUTPUT kept apart under it and --layout
  std::vector<std::string> extraNames;  // as given to --ext, lower case
  bool dateFromGiven = false;           // --date-from: the summary says what dated the files
  bool libraryGiven = false;            // --library, whose parts ParseArgs applies last
  std::string input;
  std::string output;
  std::string journal;  // --journal FILE
  std::string undo;     // --undo FILE, or --undo OUTPUT: its newest recorded run not undone
  std::vector<std::string> backups;  // --backup DIR, in the order given
  bool history = false;      // --history (a part of --library): the run recorded in OUTPUT
  bool skipImported = false; // --skip-imported (a part of --library): what earlier runs placed is not placed again
  bool noHistory = false;    // --no-history
  bool listHistory = false;  // --history OUTPUT: the runs recorded there listed
  std::string verify;        // --verify OUTPUT
};

// One option: how it is written, the value it takes, what -h says of it.
struct Option {
  const char* names;  // "--json", or a short switch and its long name: "-c, --copy"
  const char* value;  // "LIST", "FILE", "TEMPLATE", or nullptr for a switch
  // Applies it; an error for the usage line, or "".
  std::string (*apply)(Options& o, std::string_view value);
  std::string (*help)();
};

const std::vector<Option>& OptionTable();

// The option of the table written `name`, or nullptr.
const Option* FindOption(std::string_view name);

// One option and its value (empty for a switch), as a user would write it.
struct OptionPart {
  std::string name;
  std::string value;
};

// What --library stands for, in the order -h shows it: the one list that
// both applies it and describes it.
const std::vector<OptionPart>& LibraryParts();

// `part` as a shell takes it: "--layout '{year}/{month}'".
std::string Typed(const OptionPart& part);

// The -h text.
std::string HelpText();

// Reads the arguments into `o`. Nothing when the command should go on;
// else the exit status, with -h, --version or the usage error printed.
std::optional<int> ParseArgs(int argc, char** argv, Options& o);

// `s` with its ASCII letters in lower case, as --ext names extensions.
std::string AsciiLower(std::string_view s);

// Prints "brindlecot-sort: WHY" and the usage on standard error.
int UsageError(const std::string& why);

}  // namespace cli
