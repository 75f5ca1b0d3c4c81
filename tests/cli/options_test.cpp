// The parser: --library, what it stands for, and the options beside it
// taking the place of its parts in either order; the short switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "engine/rules/DestinationRule.h"

namespace {

using cli::Options;

std::optional<int> Parse(std::vector<std::string> args, Options& o) {
  args.insert(args.begin(), "brindlecot-sort");
  args.insert(args.end(), {"in", "out"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return cli::ParseArgs(static_cast<int>(argv.size()), argv.data(), o);
}

// What a parse left, in a form a table can hold.
struct Parsed {
  bool ignoreCase, skipJunk, skipDuplicates, sidecars;
  std::vector<std::string> extensions;  // sorted
  std::vector<DateSource> dateFrom;
  std::string layout;  // the folders it gives a file dated 2024-05-17, "" without one

  bool operator==(const Parsed&) const = default;
};

void PrintTo(const Parsed& p, std::ostream* os) {
  *os << "ignoreCase " << p.ignoreCase << ", skipJunk " << p.skipJunk << ", skipDuplicates " << p.skipDuplicates
      << ", sidecars " << p.sidecars << ", ext";
  for (const auto& e : p.extensions) *os << " " << e;
  *os << ", date-from";
  for (DateSource s : p.dateFrom) *os << " " << DateSourceName(s);
  *os << ", layout " << p.layout;
}

Parsed Read(const Options& o) {
  Parsed p{o.collect.ignoreCase, o.collect.skipJunk, o.library.skipDuplicates, o.collect.sidecars, o.extraNames,
           o.collect.dateFrom, ""};
  std::sort(p.extensions.begin(), p.extensions.end());
  if (o.collect.layout) {
    const Path run = pathtext::FromUtf8("14-12-2026"), kind = pathtext::FromUtf8("Images"),
               year = pathtext::FromUtf8("2024"), month = pathtext::FromUtf8("05"), day = pathtext::FromUtf8("17");
    p.layout = pathtext::ToUtf8(layout::Expand(*o.collect.layout, {run, kind, false, year, month, day}));
    // Folders come with the platform's separator; the table writes them with /.
    std::replace(p.layout.begin(), p.layout.end(), '\\', '/');
  }
  return p;
}

std::vector<std::string> EveryOptionalExtension() {
  std::vector<std::string> all;
  for (const MediaExtension& e : kMediaExtensions)
    if (!e.collectedByDefault) all.emplace_back(e.ext);
  std::sort(all.begin(), all.end());
  return all;
}

const std::vector<DateSource> kLibraryDates = {DateSource::Taken, DateSource::NameAny, DateSource::Modified};

Parsed Library() { return {true, true, true, true, EveryOptionalExtension(), kLibraryDates, "2024/05/"}; }

Parsed LibraryWithLayout(const std::string& folders) {
  Parsed p = Library();
  p.layout = folders;
  return p;
}

Parsed LibraryWithDates(const std::vector<DateSource>& sources) {
  Parsed p = Library();
  p.dateFrom = sources;
  return p;
}

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  Parsed expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class LibraryOption : public testing::TestWithParam<ParseCase> {};

TEST_P(LibraryOption, StandsForItsPartsAndGivesWayToTheOptionsBesideIt) {
  const ParseCase& c = GetParam();
  Options o;
  ASSERT_FALSE(Parse(c.args, o).has_value());
  EXPECT_EQ(Read(o), c.expected);
  // An extension named twice is collected once.
  EXPECT_EQ(o.collect.extra.size(), o.extraNames.size());
  // What dated the files is told whenever --library is given.
  EXPECT_EQ(o.dateFromGiven, c.expected.dateFrom != std::vector<DateSource>{DateSource::Name});
}

INSTANTIATE_TEST_SUITE_P(
    Options, LibraryOption,
    testing::Values(
        ParseCase{"Without", {}, {false, false, false, false, {}, {DateSource::Name}, ""}},
        ParseCase{"Alone", {"--library"}, Library()},
        ParseCase{"Twice", {"--library", "--library"}, Library()},
        ParseCase{"LayoutAfter", {"--library", "--layout", "{year}/{month}/{day}"},
                  LibraryWithLayout("2024/05/17/")},
        ParseCase{"LayoutBefore", {"--layout={year}/{month}/{day}", "--library"},
                  LibraryWithLayout("2024/05/17/")},
        ParseCase{"DateFromAfter", {"--library", "--date-from=taken"},
                  LibraryWithDates({DateSource::Taken})},
        ParseCase{"DateFromBefore", {"--date-from", "taken", "--library"},
                  LibraryWithDates({DateSource::Taken})},
        ParseCase{"DateFromJoinedAround", {"--date-from", "modified", "--library", "--date-from", "name"},
                  LibraryWithDates({DateSource::Modified, DateSource::Name})},
        // --ext adds, and --library holds every kind: the same either way.
        ParseCase{"ExtAfter", {"--library", "--ext", "heic"}, Library()},
        ParseCase{"ExtBefore", {"--ext=HEIC,.jpeg,jpg", "--library"}, Library()},
        ParseCase{"SwitchesBeside", {"--skip-junk", "--library", "--ignore-case", "--skip-duplicates"}, Library()},
        ParseCase{"EveryPartGiven",
                  {"--ignore-case", "--ext", "gif", "--date-from", "name-any", "--skip-junk", "--layout", "{year}",
                   "--skip-duplicates", "--library"},
                  [] {
                    Parsed p = LibraryWithDates({DateSource::NameAny});
                    p.layout = "2024/";
                    return p;
                  }()}),
    [](const auto& p) { return p.param.name; });

// -h shows what --library stands for from the same list that applies it,
// within 79 columns though the list of extensions is longer.
TEST(LibraryOption, HelpSaysWhatItStandsFor) {
  const std::string help = cli::HelpText();
  for (std::size_t at = help.find("\n\n"), end; at < help.size(); at = end + 1) {  // past the usage
    end = help.find('\n', at);
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
  const std::size_t from = help.find("  --library "), to = help.find("  --ignore-case ");
  ASSERT_LT(from, to);
  // The entry on one line: a line that ends on a comma went on without a space.
  std::string entry;
  for (std::size_t at = from; at < to;) {
    std::size_t end = help.find('\n', at);
    std::string line = help.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    entry += (entry.empty() || entry.back() == ',' ? "" : " ") + line;
    at = end + 1;
  }
  std::string parts;
  for (const cli::OptionPart& part : cli::LibraryParts()) parts += " " + cli::Typed(part);
  EXPECT_NE(entry.find("the same as" + parts + "."), std::string::npos) << entry;
  EXPECT_NE(entry.find("--ext jpeg,heic,"), std::string::npos) << entry;
  EXPECT_NE(entry.find("--layout '{year}/{month}'"), std::string::npos) << entry;
}

// The switches a run is told by, with what --library stands for: a short
// form, alone or bundled, must leave the same as its long names.
struct Switches {
  bool copy, dryRun, verbose, json, quiet;
  Parsed rest;

  bool operator==(const Switches&) const = default;
};

void PrintTo(const Switches& s, std::ostream* os) {
  *os << "copy " << s.copy << ", dryRun " << s.dryRun << ", verbose " << s.verbose << ", json " << s.json
      << ", quiet " << s.quiet << ", ";
  PrintTo(s.rest, os);
}

Switches ReadSwitches(const Options& o) { return {o.copy, o.dryRun, o.verbose, o.json, o.quiet, Read(o)}; }

TEST(ShortOptions, EachParsesAsItsLongForm) {
  const struct {
    std::vector<std::string> given, same;
  } cases[] = {
      {{"-c"}, {"--copy"}},
      {{"-n"}, {"--dry-run"}},
      {{"-v"}, {"--verbose"}},
      {{"-q"}, {"--quiet"}},
      {{"-nv"}, {"--dry-run", "--verbose"}},
      {{"-qcn"}, {"--copy", "--dry-run", "--quiet"}},
      {{"-vv"}, {"--verbose"}},
      {{"-cn", "-q"}, {"--copy", "--dry-run", "--quiet"}},
      {{"-q", "--json"}, {"--quiet", "--json"}},
      // Beside options with a value, and --library's parts, in either order.
      {{"-n", "--library", "-c"}, {"--dry-run", "--library", "--copy"}},
      {{"--ext", "heic", "-nq", "--layout={year}"}, {"--ext=heic", "--dry-run", "--quiet", "--layout", "{year}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    Options given, same;
    ASSERT_FALSE(Parse(c.given, given).has_value());
    ASSERT_FALSE(Parse(c.same, same).has_value());
    EXPECT_EQ(ReadSwitches(given), ReadSwitches(same));
    EXPECT_NE(ReadSwitches(given), ReadSwitches(Options{}));
    EXPECT_EQ(given.input, "in");
    EXPECT_EQ(given.output, "out");
  }
}

// An unknown letter, alone or in a bundle, is a usage error that names it;
// a short option is never a long one with a single dash, nor takes a value.
TEST(ShortOptions, AnUnknownOneIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"-x"}, "unknown option '-x'"},
      {{"-N"}, "unknown option '-N'"},
      {{"-nx"}, "unknown option '-x' in '-nx'"},
      {{"-vqz", "-c"}, "unknown option '-z' in '-vqz'"},
      {{"-copy"}, "unknown option '-o' in '-copy'"},
      {{"-n=1"}, "unknown option '-n=1'"},
      {{"-n-v"}, "unknown option '-n-v'"},
      {{"--n"}, "unknown option '--n'"},
      {{"-\xc3\xa9"}, "unknown option '-\xc3\xa9'"},  // a letter beyond ASCII: the word, not a byte of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o;
    testing::internal::CaptureStderr();
    const std::optional<int> status = Parse(c.args, o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, cli::kExitUsage);
    EXPECT_EQ(err.rfind("brindlecot-sort: " + std::string(c.said) + "\n", 0), 0u) << err;
  }
}

// -h answers in a bundle too, before a letter after it is looked at.
TEST(ShortOptions, HelpInABundleAnswers) {
  for (const char* args : {"-h", "-nh", "-hx"}) {
    Options o;
    testing::internal::CaptureStdout();
    const std::optional<int> status = Parse({args}, o);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, cli::kExitOk) << args;
    EXPECT_EQ(out, cli::HelpText()) << args;
  }
}

// --name keeps its template for the run, --library gives none and leaves
// one given beside it, and a second --name is refused.
// Of identical files only --skip-duplicates keeps one: there, and only
// there, a folder's plain names are listed before their copies' names, so
// that a run without it keeps the walk's order.
TEST(SkipDuplicatesOption, PutsPlainNamesBeforeTheirCopies) {
  const struct {
    std::vector<std::string> args;
    bool plainFirst;
  } cases[] = {{{}, false},
               {{"--sidecars", "--layout", "{year}"}, false},
               {{"--skip-duplicates"}, true},
               {{"--library"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o;
    ASSERT_FALSE(Parse(c.args, o).has_value());
    EXPECT_EQ(o.collect.plainFirst, c.plainFirst);
  }
}

TEST(NameOption, KeepsItsTemplateBesideLibraryInEitherOrder) {
  const Path year = pathtext::FromUtf8("2024"), month = pathtext::FromUtf8("05"), day = pathtext::FromUtf8("17"),
             hour = pathtext::FromUtf8("09"), minute = pathtext::FromUtf8("05"), second = pathtext::FromUtf8("07"),
             name = pathtext::FromUtf8("IMG_1234");
  const layout::Values values{{}, {}, false, year, month, day, hour, minute, second, {}, name};
  const struct {
    std::vector<std::string> args;
    const char* stem;  // what the parsed template gives a file, nullptr for no template
  } cases[] = {
      {{}, nullptr},
      {{"--library"}, nullptr},
      {{"--name", "{year}{month}{day}_{hour}{minute}{second}"}, "20240517_090507"},
      {{"--name={name} {year}"}, "IMG_1234 2024"},
      {{"--library", "--name", "{day}.{month}.{year}"}, "17.05.2024"},
      {{"--name", "{day}.{month}.{year}", "--library"}, "17.05.2024"},
      {{"--layout", "{year}", "--name", "{name}"}, "IMG_1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o;
    ASSERT_FALSE(Parse(c.args, o).has_value());
    ASSERT_EQ(o.collect.name.has_value(), c.stem != nullptr);
    if (!c.stem) continue;
    const auto stem = layout::ExpandName(*o.collect.name, values);
    ASSERT_TRUE(stem);
    EXPECT_EQ(pathtext::ToUtf8(*stem), c.stem);
  }
  Options o;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse({"--name", "{name}", "--name={year}"}, o), cli::kExitUsage);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("brindlecot-sort: --name given twice\n", 0), 0u);
  // -h names the tokens a name takes beyond a folder's.
  const std::string help = cli::HelpText();
  const std::size_t from = help.find("  --name TEMPLATE "), to = help.find("  --sidecars ");
  ASSERT_LT(from, to);
  for (const char* token : {"{hour}", "{minute}", "{second}", "{subsec}", "{name}", "{make}", "{model}"})
    EXPECT_NE(help.substr(from, to - from).find(token), std::string::npos) << token;
}

// -h shows each short form beside its long name, as the man page and the
// completion take them from the table.
TEST(ShortOptions, HelpShowsThemBesideTheLongNames) {
  const std::string help = cli::HelpText();
  for (const char* entry : {"  -c, --copy ", "  -n, --dry-run ", "  -v, --verbose ", "  -q, --quiet ", "  -h, --help "})
    EXPECT_NE(help.find(std::string("\n") + entry), std::string::npos) << entry;
  EXPECT_NE(help.find("-nv is -n -v"), std::string::npos);
}

}  // namespace
