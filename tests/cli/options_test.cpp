// --library read by the parser: what it stands for, and the options beside
// it taking the place of its parts in either order.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
