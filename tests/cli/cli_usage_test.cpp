// brindlecot-sort's usage: what it refuses with exit 2 and its usage line,
// -h and --version, and options that join, end or point into a template.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Version.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, IsRefusedWithExit2AndTheUsageLine) {
  const Result r = RunSort(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // One line saying what is wrong, then the usage, as -h and the README show it.
  ASSERT_GE(r.err.size(), kUsage.size());
  EXPECT_EQ(r.err.substr(r.err.size() - kUsage.size()), kUsage);
  EXPECT_EQ(r.err.rfind("brindlecot-sort: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1 + std::count(kUsage.begin(), kUsage.end(), '\n')) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, Usage,
                         testing::Values(UsageCase{"NoOperands", {}}, UsageCase{"OneOperand", {"in"}},
                                         UsageCase{"ThreeOperands", {"in", "out", "more"}},
                                         UsageCase{"OnlyAnOption", {"--copy"}},
                                         UsageCase{"UnknownLongOption", {"--force", "in", "out"}},
                                         UsageCase{"UnknownShortOption", {"-x", "in", "out"}},
                                         UsageCase{"UnknownShortOptionBundled", {"-nx", "in", "out"}},
                                         UsageCase{"ShortJsonAndVerbose", {"--json", "-qv", "in", "out"}},
                                         UsageCase{"EmptyInput", {"", "out"}},
                                         UsageCase{"EmptyOutput", {"in", ""}},
                                         UsageCase{"JsonAndVerbose", {"--json", "--verbose", "in", "out"}},
                                         UsageCase{"ExtWithoutList", {"in", "out", "--ext"}},
                                         UsageCase{"UnknownExt", {"--ext", "jpeg,txt", "in", "out"}},
                                         UsageCase{"EmptyExt", {"--ext=heic,,gif", "in", "out"}},
                                         UsageCase{"JournalWithoutFile", {"in", "out", "--journal"}},
                                         UsageCase{"JournalOfADryRun", {"--dry-run", "--journal=j", "in", "out"}},
                                         UsageCase{"UndoWithFolders", {"--undo", "j", "in", "out"}},
                                         UsageCase{"UndoWithCopy", {"--undo=j", "--copy"}},
                                         UsageCase{"UndoWithSkipDuplicates", {"--undo=j", "--skip-duplicates"}},
                                         UsageCase{"UndoWithEmptyFile", {"--undo="}},
                                         UsageCase{"ExcludeWithoutGlob", {"in", "out", "--exclude"}},
                                         UsageCase{"ExcludeWithBackslashes", {"--exclude", "DCIM\\Thumbs", "in", "out"}},
                                         UsageCase{"ExcludeUnclosedSet", {"--exclude=[ab", "in", "out"}},
                                         UsageCase{"UndoWithSkipJunk", {"--undo=j", "--skip-junk"}},
                                         UsageCase{"UndoWithSidecars", {"--undo=j", "--sidecars"}},
                                         UsageCase{"UndoWithExclude", {"--undo=j", "--exclude", "*.jpg"}},
                                         UsageCase{"DateSourceRepeatedAcrossLists",
                                                   {"--date-from", "modified", "--date-from=name-any,modified", "in",
                                                    "out"}},
                                         UsageCase{"LayoutWithoutTemplate", {"in", "out", "--layout"}},
                                         UsageCase{"LayoutTwice",
                                                   {"--layout", "{year}", "--layout={month}", "in", "out"}},
                                         UsageCase{"UndoWithLayout", {"--undo=j", "--layout", "{year}"}},
                                         UsageCase{"NameWithoutTemplate", {"in", "out", "--name"}},
                                         UsageCase{"NameTwice", {"--name", "{name}", "--name={year}", "in", "out"}},
                                         UsageCase{"UndoWithName", {"--undo=j", "--name", "{name}"}},
                                         // --library: its refusals are those of the options it stands for.
                                         UsageCase{"UndoWithLibrary", {"--undo=j", "--library"}},
                                         UsageCase{"LibraryWithAValue", {"--library=yes", "in", "out"}},
                                         UsageCase{"LibraryWithLayoutTwice",
                                                   {"--layout", "{year}", "--library", "--layout={month}", "in",
                                                    "out"}},
                                         UsageCase{"LibraryWithAnUnknownExt",
                                                   {"--library", "--ext", "txt", "in", "out"}},
                                         UsageCase{"LibraryWithADateSourceRepeated",
                                                   {"--date-from", "taken", "--library", "--date-from", "taken", "in",
                                                    "out"}},
                                         UsageCase{"LibraryWithoutFolders", {"--library"}},
                                         // --history: a run's record, or with one folder its listing.
                                         UsageCase{"HistoryAndNoHistory", {"--history", "--no-history", "in", "out"}},
                                         UsageCase{"HistoryListWithCopy", {"--history", "--copy", "out"}},
                                         UsageCase{"HistoryListWithLibrary", {"--library", "--history", "out"}},
                                         UsageCase{"UndoWithHistory", {"--undo=j", "--history"}},
                                         UsageCase{"UndoWithNoHistory", {"--undo=j", "--no-history"}}),
                         [](const auto& p) { return p.param.name; });

TEST(Cli, HelpPrintsTheUsageAndSucceeds) {
  for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--copy", "--help", "in", "out"}, {"-nh"}}) {
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, VersionPrintsTheProjectsVersionAndSucceeds) {
  for (const auto& args : {std::vector<std::string>{"--version"}, {"--copy", "--version", "in", "out"}}) {
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("brindlecot-sort ") + BRINDLECOT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, OptionsEndAtDoubleDash) {
  TempDir base;
  const fs::path in = base.path() / "-in";
  MakeTree(in, {{"a.jpg", "a"}});
  const Result r = RunSort({"--copy", "--", in.string(), (base.path() / "-out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Snapshot(base.path() / "-out"), Dated({{"Images/others/a.jpg", "a"}}));
}

// --date-from given more than once: the lists join in order, as --ext's
// do, and a source named twice, in one list or across them, is refused.
TEST(Cli, RepeatedDateSourcesJoinInOrder) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"a/IMG_20240517_123456.jpg", "phone"}, {"a/DSC_0001.jpg", "camera"}});
  // Mid-month in UTC: February 2020 in every time zone.
  const std::chrono::sys_seconds feb2020{std::chrono::sys_days{std::chrono::year{2020} / 2 / 15} +
                                         std::chrono::hours{12}};
  for (const char* name : {"a/IMG_20240517_123456.jpg", "a/DSC_0001.jpg"})
    fs::last_write_time(in / name, std::chrono::file_clock::from_sys(feb2020));
  // --json tells the whole date: the day is the local one.
  const std::string modified = [&] {
    const std::time_t when = std::chrono::system_clock::to_time_t(feb2020);
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::snprintf(text, sizeof text, "2020-02-%02d", local.tm_mday);
    return std::string(text);
  }();
  const struct {
    std::vector<std::string> from;
    int status;
    const char* phone;  // the date of each file, "" for others/
    const char* camera;
    const char* said;  // the summary's dates line, or the refusal's text
  } cases[] = {
      {{"--date-from", "name-any", "--date-from", "modified"}, 0, "2024-05-17", modified.c_str(),
       "dates: 1 name-any, 1 modified, 0 in others/"},
      {{"--date-from", "modified", "--date-from", "name-any"}, 0, modified.c_str(), modified.c_str(),
       "dates: 2 modified, 0 in others/"},
      {{"--date-from=name-any", "--date-from", "taken", "--date-from=modified"}, 0, "2024-05-17", modified.c_str(),
       "dates: 1 name-any, 1 modified, 0 in others/"},
      {{"--date-from", "taken,name", "--date-from", "name-any"}, 0, "2024-05-17", "",
       "dates: 1 name-any, 1 in others/"},
      {{"--date-from", "name-any", "--date-from", "name-any"}, 2, "", "", "repeated or empty date source 'name-any'"},
      {{"--date-from", "taken,modified", "--date-from", "name,modified"}, 2, "", "",
       "repeated or empty date source 'modified'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.from) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"--dry-run", "--json"};
    args.insert(args.end(), c.from.begin(), c.from.end());
    args.insert(args.end(), {in.string(), out.string()});
    const Result r = RunSort(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      continue;
    }
    EXPECT_NE(r.err.find("\nbrindlecot-sort: " + std::string(c.said) + "\n"), std::string::npos) << r.err;
    std::map<std::string, std::string> dates;
    for (const auto& j : JsonLines(r.out))
      if (j["type"] == "file")
        dates[fs::path(j["source"].get<std::string>()).filename().string()] =
            j["date"].is_null() ? "" : j["date"].get<std::string>();
    EXPECT_EQ(dates, (std::map<std::string, std::string>{{"IMG_20240517_123456.jpg", c.phone},
                                                         {"DSC_0001.jpg", c.camera}}));
  }
}

// --layout or --name refused: the message points into the template, and
// nothing is made.
TEST(Cli, ARefusedTemplateIsPointedAt) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  MakeTree(in, {{"IMG_20240517_101010.jpg", "a"}});
  const struct {
    const char* option;
    const char* templ;
    const char* said;
  } cases[] = {
      {"--layout", "{year}/{mnth}",
       "unknown token '{mnth}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day})\n"
       "  {year}/{mnth}\n"
       "         ^\n"},
      {"--layout", "Fotos/\xC3\xA9t\xC3\xA9 {year}:{month}",
       "':', which Windows refuses in a folder name\n"
       "  Fotos/\xC3\xA9t\xC3\xA9 {year}:{month}\n"
       "                  ^\n"},
      {"--layout", "a\tb/{year}",
       "a control character, which Windows refuses in a folder name\n"
       "  a\\tb/{year}\n"
       "   ^\n"},
      {"--layout", "{year}/{hour}{minute}",
       "'{hour}' names a file, not a folder: use it in --name\n"
       "  {year}/{hour}{minute}\n"
       "         ^\n"},
      {"--name", "{year}/{name}",
       "'/', which a name cannot hold: the folders are --layout's\n"
       "  {year}/{name}\n"
       "        ^\n"},
      {"--name", "\xC3\xA9t\xC3\xA9 {nmae}",
       "unknown token '{nmae}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day}, {hour}, {minute}, "
       "{second}, {subsec}, {name}, {make}, {model})\n"
       "  \xC3\xA9t\xC3\xA9 {nmae}\n"
       "      ^\n"},
      {"--name", "{name}.",
       "a name ending in a dot or a space, which Windows drops\n"
       "  {name}.\n"
       "        ^\n"},
      {"--name", "",
       "empty template\n"
       "  \n"
       "  ^\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    const Result r = RunSort({c.option, c.templ, in.string(), out.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "brindlecot-sort: " + std::string(c.option) + ": " + c.said + kUsage);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
