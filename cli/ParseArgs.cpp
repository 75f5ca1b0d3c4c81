// The parser of the arguments: each option looked up in the one table
// (Options.cpp), --library's parts applied last.
#include "cli/Options.h"

#include <algorithm>
#include <cstdio>

#include "Version.h"
#include "cli/Escape.h"

namespace cli {

int UsageError(const std::string& why) {
  std::fprintf(stderr, "brindlecot-sort: %s\n%s\n", why.c_str(), kUsage);
  return kExitUsage;
}

std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> operands;
  std::vector<const Option*> given;  // for --library, whose parts give way to them
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      operands.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "--help") {
      std::fputs(HelpText().c_str(), stdout);
      return kExitOk;
    }
    // "-n", or short switches bundled as "-nv". No short option takes a
    // value, so each letter after the dash is a switch of its own.
    if (a[1] != '-') {
      for (const char letter : a.substr(1)) {
        const std::string name{'-', letter};
        const Option* option = FindOption(name);
        if (!option || option->value) {
          const bool plain = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
          if (a.size() == 2 || !plain) return UsageError("unknown option '" + Escaped(a) + "'");
          return UsageError("unknown option '" + name + "' in '" + Escaped(a) + "'");
        }
        if (name == "-h") {
          std::fputs(HelpText().c_str(), stdout);
          return kExitOk;
        }
        if (const std::string why = option->apply(o, {}); !why.empty()) return UsageError(why);
        given.push_back(option);
      }
      continue;
    }
    if (a == "--version") {
      std::printf("brindlecot-sort %s\n", BRINDLECOT_VERSION);
      return kExitOk;
    }
    // "--name VALUE" or "--name=VALUE" for an option that takes one.
    const auto eq = a.find('=');
    const Option* option = FindOption(a.substr(0, eq));
    if (!option || (eq != std::string_view::npos && !option->value))
      return UsageError("unknown option '" + Escaped(a) + "'");
    std::string_view value;
    if (option->value) {
      if (eq != std::string_view::npos) {
        value = a.substr(eq + 1);
      } else {
        if (i + 1 >= argc) return UsageError(std::string(option->names) + " needs a " + option->value +
                                             (std::string_view(option->value) == "LIST" ? " of extensions" : ""));
        value = argv[++i];
      }
    }
    if (const std::string why = option->apply(o, value); !why.empty()) return UsageError(why);
    given.push_back(option);
  }
  // --library's parts come last, each only where its option was not given,
  // so that either order means the same. An --ext given adds to its list,
  // as any two --ext do.
  if (o.libraryGiven) {
    for (const OptionPart& part : LibraryParts()) {
      const Option* option = FindOption(part.name);
      if (part.name != "--ext" && std::find(given.begin(), given.end(), option) != given.end()) continue;
      if (const std::string why = option->apply(o, part.value); !why.empty()) return UsageError(why);
    }
  }
  const auto wasGiven = [&](const char* name) {
    return std::find(given.begin(), given.end(), FindOption(name)) != given.end();
  };
  if (wasGiven("--history") && o.noHistory) return UsageError("--history and --no-history: choose one");
  if (o.noHistory) o.history = false;
  // Under a library's options OUTPUT below INPUT is the library, never files to sort into it.
  o.library.outputApart = o.library.skipDuplicates || o.collect.layout.has_value();
  o.collect.plainFirst = o.library.skipDuplicates;
  if (o.json && o.verbose) return UsageError("--json and --verbose both print on standard output; choose one");
  if (!o.verify.empty()) {
    if (!o.undo.empty()) return UsageError("--verify and --undo: choose one");
    if (!operands.empty()) return UsageError("--verify takes only OUTPUT, the library to check");
    if (o.copy || o.dryRun || o.verbose || !o.journal.empty() || o.libraryGiven || o.history || o.noHistory ||
        o.collect.ignoreCase ||
        !o.extraNames.empty() || o.dateFromGiven || o.collect.skipJunk || o.collect.sidecars ||
        !o.collect.exclude.empty() || o.library.skipDuplicates || o.skipImported || o.collect.layout ||
        o.collect.name)
      return UsageError("--verify goes only with --json and --quiet");
    return std::nullopt;
  }
  if (!o.undo.empty()) {
    if (!operands.empty()) return UsageError("--undo takes no INPUT or OUTPUT: the journal names them");
    if (o.copy || !o.journal.empty() || o.libraryGiven || o.history || o.noHistory || o.collect.ignoreCase ||
        !o.extraNames.empty() ||
        o.dateFromGiven || o.collect.skipJunk || o.collect.sidecars || !o.collect.exclude.empty() ||
        o.library.skipDuplicates || o.skipImported || o.collect.layout || o.collect.name || !o.backups.empty())
      return UsageError("--undo goes only with --dry-run, --verbose, --json and --quiet");
    return std::nullopt;
  }
  if (wasGiven("--history") && operands.size() == 1) {
    for (const Option* option : given)
      if (option != FindOption("--history") && option != FindOption("--json"))
        return UsageError("--history OUTPUT, which lists the runs recorded there, goes only with --json");
    if (operands[0].empty()) return UsageError("OUTPUT must not be empty");
    o.listHistory = true;
    o.output = std::move(operands[0]);
    return std::nullopt;
  }
  if (!o.journal.empty() && o.dryRun) return UsageError("--journal records a run, and a dry run places nothing");
  if (operands.size() != 2) return UsageError("expected INPUT and OUTPUT folders");
  if (operands[0].empty() || operands[1].empty()) return UsageError("INPUT and OUTPUT must not be empty");
  o.input = std::move(operands[0]);
  o.output = std::move(operands[1]);
  return std::nullopt;
}

}  // namespace cli
