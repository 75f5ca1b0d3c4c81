// The command line's pieces as plain functions: the reporters' lines, the
// summary, the progress line and the options, without spawning the program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FalseWarning.h"
#include "cli/Journal.h"
#include "cli/Options.h"
#include "cli/ProgressLine.h"
#include "cli/Reporter.h"
#include "cli/Summary.h"
#include "support/TempTree.h"

namespace {

using cli::Options;
using A = FileOutcome::Action;

Options With(bool json, bool dryRun, bool verbose = false, bool copy = false) {
  Options o;
  o.json = json;
  o.dryRun = dryRun;
  o.verbose = verbose;
  o.copy = copy;
  return o;
}

FileOutcome Outcome(A action, const std::string& destination, std::uint64_t size = 5) {
  FileOutcome f;
  f.action = action;
  f.destination = pathtext::FromUtf8(destination);
  f.size = size;
  return f;
}

TEST(TextReporter, DryRunLinesOnePerFile) {
  struct Case {
    A action;
    std::string source, destination, line;
  };
  const std::vector<Case> cases = {
      {A::Moved, "/in/a.jpg", "/out/d/Images/others/a.jpg", "/in/a.jpg -> /out/d/Images/others/a.jpg\n"},
      {A::Identical, "/in/b.jpg", "/out/d/b.jpg", "/in/b.jpg -> /out/d/b.jpg (already there)\n"},
#ifndef _WIN32  // Windows names hold neither ">" nor control characters: shown as they are
      {A::Renamed, "/in/x -> y.jpg", "/out/x -> y (2).jpg", "/in/x -\\x3e y.jpg -> /out/x -\\x3e y (2).jpg\n"},
      {A::Copied, "/in/new\nline.jpg", "/out/new\nline.jpg", "/in/new\\nline.jpg -> /out/new\\nline.jpg\n"},
#endif
  };
  const auto dry = cli::TextReporter(With(false, true));
  const auto real = cli::TextReporter(With(false, false));
  EXPECT_TRUE(dry->WantsFiles());
  EXPECT_FALSE(real->WantsFiles());
  for (const auto& c : cases) {
    EXPECT_EQ(dry->File(pathtext::FromUtf8(c.source), Outcome(c.action, c.destination)), c.line);
    EXPECT_EQ(real->File(pathtext::FromUtf8(c.source), Outcome(c.action, c.destination)), "");
  }
  // --skip-duplicates: the file that holds the content, anywhere below OUTPUT.
  FileOutcome elsewhere = Outcome(A::Identical, "/out/2019/05/holiday.jpg");
  elsewhere.elsewhere = true;
  EXPECT_EQ(dry->File(pathtext::FromUtf8("/in/c.jpg"), elsewhere),
            "/in/c.jpg -> /out/2019/05/holiday.jpg (already in OUTPUT)\n");
  EXPECT_EQ(cli::TextReporter(With(false, false, true))->Progress(66, "coping '/in/a.jpg'"),
            "66 coping '/in/a.jpg'\n");
  EXPECT_EQ(real->Progress(66, "coping '/in/a.jpg'"), "");
}

TEST(JsonReporter, FileRecordsReadBackToTheirNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: no bytes to carry";
#endif
  const auto json = cli::JsonReporter(With(true, false));
  const std::string line = json->File(pathtext::FromUtf8("/in/odd\xff.jpg"), Outcome(A::Renamed, "/out/odd\xff (2).jpg", 7));
  ASSERT_EQ(line.back(), '\n');
  const auto j = nlohmann::json::parse(line);
  EXPECT_EQ(j["type"], "file");
  EXPECT_EQ(j["action"], "renamed");
  EXPECT_EQ(j["size"], 7);
  EXPECT_TRUE(j.contains("source_bytes"));
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(Reporters, UndoStepsInWordsAndAsRecords) {
  JournalRecord r;
  r.source = pathtext::FromUtf8("/in/a.jpg");
  r.destination = pathtext::FromUtf8("/out/d/a.jpg");
  using R = UndoStep::Result;
  using W = UndoStep::Why;
  struct Case {
    R result;
    W why;
    std::string dry, json;  // the dry run's line; the JSON action and reason
  };
  const std::vector<Case> cases = {
      {R::Restored, W::None, "restore /out/d/a.jpg -> /in/a.jpg\n", "restored"},
      {R::SortedRemoved, W::None, "remove /out/d/a.jpg (its source stands again)\n", "removed_sorted"},
      {R::CopyRemoved, W::None, "remove /out/d/a.jpg (a copy of /in/a.jpg)\n", "removed_copy"},
      {R::Left, W::DestinationChanged, "leave /out/d/a.jpg: changed or replaced since the run\n",
       "left destination_changed"},
      {R::Left, W::SourceTaken, "leave /out/d/a.jpg: a different file holds its source path\n", "left source_taken"},
      {R::NothingToDo, W::None, "", ""},
  };
  const auto text = cli::TextReporter(With(false, true));
  const auto json = cli::JsonReporter(With(true, false));
  for (const auto& c : cases) {
    UndoStep s;
    s.record = &r;
    s.result = c.result;
    s.why = c.why;
    EXPECT_EQ(text->Undo(s), c.dry);
    const std::string line = json->Undo(s);
    if (c.json.empty()) {
      EXPECT_EQ(line, "");
      continue;
    }
    const auto j = nlohmann::json::parse(line);
    BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
    EXPECT_EQ(j["action"].get<std::string>() + (j.contains("reason") ? " " + j["reason"].get<std::string>() : ""),
              c.json);
    BRINDLECOT_FALSE_WARNING_END
  }
}

TEST(Summary, SaysWhatWasDoneAndWhatWasLeft) {
  support::TempDir in;
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes no name ending in a space";
#endif
  support::MakeTree(in.path(), {{"a.jpg", "a"}, {"b.JPG", "b"}, {"c.JPG", "c"}, {"d.heic", "d"}, {"e.JPG ", "e"}});
  FileHandler handler(in.native(), in.native("out"));
  handler.StartExplore();
  cli::Tally t;
  t.Add(Outcome(A::Moved, "/out/a.jpg"));
  Options o = With(false, false);
  const std::string done = cli::RunSummaryText(o, handler, t, 1.25, cli::RunStatus::Done);
  EXPECT_EQ(done.substr(0, done.find('\n')), "brindlecot-sort: 1 file moved, in 1.2 s");
  EXPECT_NE(done.find("\nbrindlecot-sort: 3 photos and videos not collected, left in the input: 2 .JPG, 1 .heic\n"
                      "brindlecot-sort: --ignore-case --ext heic would collect 3 of them\n"
                      "brindlecot-sort: 1 other file left in the input: 1 '.JPG '\n"),
            std::string::npos)
      << done;
  EXPECT_EQ(cli::RunSummaryText(o, handler, t, 0.5, cli::RunStatus::Stopped).substr(0, 76),
            "brindlecot-sort: stopped after 1 of 1 files, in 0.5 s: 1 file moved; nothing");
  EXPECT_EQ(cli::RunSummaryText(o, handler, t, 0.5, cli::RunStatus::Failed),
            "brindlecot-sort: 1 of 1 files were done before it: 1 file moved\n");
  t.Add(Outcome(A::Copied, "/out/b.jpg"));
  EXPECT_EQ(cli::Done(t, false, false), "1 file moved, 1 copied (source kept)");
  EXPECT_EQ(cli::Done(t, true, true), "2 files to be copied");
}

// Files found under their own names and those --skip-duplicates found
// elsewhere are both identical, and said apart; the JSON summary counts
// both as identical and these under already_in_output.
// What OUTPUT held is one figure, split by where it stood; a repeat of a
// file this run placed is counted apart, however it was found.
TEST(Summary, WhatOutputHeldIsOneFigure) {
  struct Case {
    std::size_t named, elsewhere, runElsewhere, runNamed;
    bool planned;
    std::string words;
  };
  const std::vector<Case> cases = {
      {3, 0, 0, 0, false, "1 file moved, 3 already there (identical)"},
      {0, 3, 0, 0, false, "1 file moved, 3 already in OUTPUT (identical content)"},
      {3, 3, 0, 0, false, "1 file moved, 6 already in OUTPUT (3 under their own names, 3 elsewhere)"},
      {1, 2, 0, 0, false, "1 file moved, 3 already in OUTPUT (1 under its own name, 2 elsewhere)"},
      {0, 0, 1, 0, false, "1 file moved, 1 the same as a file placed by this run"},
      {0, 0, 1, 1, true, "1 file to be moved, 2 the same as files to be placed by this run"},
      {1, 1, 2, 0, false, "1 file moved, 2 already in OUTPUT (1 under its own name, 1 elsewhere), 2 the same as "
                          "files placed by this run"},
      {2, 0, 0, 1, false, "1 file moved, 2 already there (identical), 1 the same as a file placed by this run"},
  };
  for (const Case& c : cases) {
    cli::Tally t;
    t.Add(Outcome(A::Moved, "/out/a.jpg"));
    const auto add = [&](std::size_t n, bool elsewhere, bool placedByRun) {
      FileOutcome f = Outcome(A::Identical, "/out/b.jpg");
      f.elsewhere = elsewhere;
      f.placedByRun = placedByRun;
      for (std::size_t i = 0; i < n; ++i) t.Add(f);
    };
    add(c.named, false, false);
    add(c.elsewhere, true, false);
    add(c.runElsewhere, true, true);
    add(c.runNamed, false, true);
    EXPECT_EQ(cli::Done(t, false, c.planned), c.words);
    EXPECT_EQ(t.AlreadyInOutput(), c.named + c.elsewhere) << c.words;
  }
}

TEST(Summary, DuplicatesElsewhereAreCountedApart) {
  cli::Tally t;
  t.Add(Outcome(A::Moved, "/out/a.jpg"));
  t.Add(Outcome(A::Identical, "/out/b.jpg"));
  FileOutcome elsewhere = Outcome(A::Identical, "/out/2019/c.jpg");
  elsewhere.elsewhere = true;
  t.Add(elsewhere);
  t.Add(elsewhere);
  FileOutcome again = elsewhere;
  again.placedByRun = true;
  t.Add(again);
  support::TempDir in;
  FileHandler handler(in.native(), in.native("out"));
  Options o = With(true, false);
  o.library.skipDuplicates = true;
  const std::string json = cli::JsonReporter(o)->Finish(handler, t, {});
  EXPECT_NE(json.find("\"identical\":4,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"already_in_output\":3,\"output_folders_unlisted\":0,\"placed_by_this_run\":1,"),
            std::string::npos)
      << json;
  FileOutcome record = elsewhere;
  EXPECT_NE(cli::JsonReporter(o)->File(pathtext::FromUtf8("/in/c.jpg"), record).find(
                "\"destination\":\"/out/2019/c.jpg\",\"already_in_output\":true,\"size\""),
            std::string::npos);
  EXPECT_NE(cli::JsonReporter(o)->File(pathtext::FromUtf8("/in/d.jpg"), again).find(
                "\"already_in_output\":true,\"placed_by_this_run\":true,\"size\""),
            std::string::npos);
  // The dry run's line says that file is this run's, not yet there.
  EXPECT_EQ(cli::TextReporter(With(false, true))->File(pathtext::FromUtf8("/in/d.jpg"), again),
            "/in/d.jpg -> /out/2019/c.jpg (same as the file this run places there)\n");
  // Without the option the summary record is as it always was.
  cli::Tally plain;
  plain.Add(Outcome(A::Identical, "/out/b.jpg"));
  const std::string before = cli::JsonReporter(With(true, false))->Finish(handler, plain, {});
  EXPECT_EQ(before.find("already_in_output"), std::string::npos);
  EXPECT_EQ(before.find("placed_by_this_run"), std::string::npos);
}

// Sidecars are counted apart from the files, and left out of the dates:
// they went where their photo went.
TEST(Summary, SidecarsAreCountedApart) {
  cli::Tally t;
  t.Add(Outcome(A::Moved, "/out/a.jpg"));
  const Path media = pathtext::FromUtf8("/in/a.jpg");
  FileOutcome sidecar = Outcome(A::Moved, "/out/a.xmp");
  sidecar.sidecarOf = &media;
  t.Add(sidecar);
  EXPECT_EQ(cli::Done(t, false, false), "1 file moved, 1 sidecar with its photo");
  t.Add(sidecar);
  EXPECT_EQ(cli::Done(t, false, false), "1 file moved, 2 sidecars with their photos");
  EXPECT_EQ(t.dates.Undated(), 1u);
  const std::string line = cli::JsonReporter(With(true, false))->File(pathtext::FromUtf8("/in/a.xmp"), sidecar);
  EXPECT_NE(line.find("\"action\":\"sidecar\",\"placed_as\":\"moved\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"destination\":\"/out/a.xmp\",\"of\":\"/in/a.jpg\""), std::string::npos) << line;
}

// A sidecar left in the input, a different file holding the name beside its
// photo's, is named.
TEST(Summary, SidecarsLeftAreNamed) {
  EXPECT_EQ(cli::SidecarsLeftText({}), "");
  EXPECT_EQ(cli::SidecarsLeftText({pathtext::FromUtf8("/in/IMG_1.xmp")}),
            "brindlecot-sort: 1 sidecar left in the input, a different file holding the name beside its photo's: "
            "/in/IMG_1.xmp\n");
  std::vector<Path> many;
  for (int i = 0; i < 10; ++i) many.push_back(pathtext::FromUtf8("/in/IMG_" + std::to_string(i) + ".xmp"));
  const std::string text = cli::SidecarsLeftText(many);
  EXPECT_NE(text.find("10 sidecars left in the input"), std::string::npos) << text;
  EXPECT_NE(text.find("/in/IMG_7.xmp, 2 more\n"), std::string::npos) << text;
}

// Folders below OUTPUT that --skip-duplicates could not list are named: a
// photo in them may now stand twice.
TEST(Summary, FoldersOfTheLibraryNotListedAreNamed) {
  Options o = With(true, false);
  EXPECT_EQ(cli::UnlistedText(o, {2, {pathtext::FromUtf8("/lib/a/")}}), "");  // not asked to compare
  o.library.skipDuplicates = true;
  EXPECT_EQ(cli::UnlistedText(o, {}), "");
  EXPECT_EQ(cli::UnlistedText(o, {1, {pathtext::FromUtf8("/lib/a/")}}),
            "brindlecot-sort: 1 folder below OUTPUT could not be listed; files in them were not compared, and a photo "
            "they hold may now stand twice: /lib/a/\n");
  const std::string many = cli::UnlistedText(
      o, {5, {pathtext::FromUtf8("/lib/a/"), pathtext::FromUtf8("/lib/b/"), pathtext::FromUtf8("/lib/c/")}});
  EXPECT_NE(many.find("5 folders below OUTPUT"), std::string::npos) << many;
  EXPECT_NE(many.find(": /lib/a/, /lib/b/, /lib/c/, 2 more\n"), std::string::npos) << many;
}

// A dry run writes nothing, however it ends: its summary counts what was
// planned, never what was done.
TEST(Summary, ADryRunSaysWhatItPlannedHoweverItEnded) {
  support::TempDir in;
  support::MakeTree(in.path(), {{"a.jpg", "a"}, {"b.jpg", "b"}});
  FileHandler handler(in.native(), in.native("out"));
  handler.StartExplore();
  cli::Tally t;
  t.Add(Outcome(A::Moved, "/out/a.jpg"));
  const struct {
    bool copy;
    cli::RunStatus status;
    const char* text;
  } cases[] = {
      {false, cli::RunStatus::Done, "brindlecot-sort: dry run, nothing written: 1 file to be moved\n"},
      {false, cli::RunStatus::Stopped,
       "brindlecot-sort: stopped after 1 of 2 files, in 0.5 s: 1 file to be moved; nothing is half-moved\n"},
      {false, cli::RunStatus::Failed,
       "brindlecot-sort: dry run, nothing written; 1 of 2 files were planned before it: 1 file to be moved\n"},
      {true, cli::RunStatus::Failed,
       "brindlecot-sort: dry run, nothing written; 1 of 2 files were planned before it: 1 file to be copied\n"},
  };
  for (const auto& c : cases) {
    const Options o = With(false, true, false, c.copy);
    EXPECT_EQ(cli::RunSummaryText(o, handler, t, 0.5, c.status), c.text);
  }
  cli::Tally none;
  EXPECT_EQ(cli::RunSummaryText(With(false, true), handler, none, 0.5, cli::RunStatus::Failed),
            "brindlecot-sort: dry run, nothing written; 0 of 2 files were planned before it\n");
}

// The name the hint of a journal that exists offers: the day beside the
// stem, numbered past any that exist too.
TEST(Journal, TheNameOfferedForAJournalThatExistsIsFree) {
  support::TempDir dir;
  const std::string d = dir.path().string() + "/";
  for (const char* name : {"a.jsonl", "b.jsonl", "b-2027-01-04.jsonl", "b-2027-01-04-2.jsonl", "c"})
    std::ofstream(d + name) << "x";
  const struct {
    std::string taken, offered;
  } cases[] = {
      {"a.jsonl", "a-2027-01-04.jsonl"},
      {"b.jsonl", "b-2027-01-04-3.jsonl"},
      {"c", "c-2027-01-04"},
      {".journal", ".journal-2027-01-04"},  // a leading dot starts no extension
      {"x.y/j.jsonl", "x.y/j-2027-01-04.jsonl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli::FreeJournalName(support::Native(d + c.taken), "2027-01-04"), support::Native(d + c.offered));
}

TEST(ProgressLine, DrawsWithinTheWidthAndClearsOnlyWhatItDrew) {
  cli::Tally t;
  std::string shown;
  std::size_t width = 60;
  cli::ProgressLine line(
      true, t, [&](std::string_view s) { shown += s; }, [&] { return width; });
  line.Clear();
  EXPECT_EQ(shown, "") << "cleared a line never drawn";
  line.Draw(true);
  EXPECT_EQ(shown.rfind("\rScaning... ", 0), 0u) << shown;
  line.Scanned(4);
  line.Handled(25, "/photos/a-very-long-folder-name/and-another-one/IMG-20240517-WA0003.jpg");
  shown.clear();
  line.Draw(true);
  EXPECT_EQ(shown.rfind("\r 25% 1/4 0 B ...", 0), 0u) << shown;
  EXPECT_NE(shown.find("WA0003.jpg 0:00\x1b[K"), std::string::npos) << shown;
  // Everything between the carriage return and the erase fits, the last column free.
  EXPECT_LT(shown.size() - 1 - 3, width);
  shown.clear();
  line.Clear();
  EXPECT_EQ(shown, "\r\x1b[K");
  shown.clear();
  line.Clear();
  EXPECT_EQ(shown, "");
  cli::ProgressLine off(
      false, t, [&](std::string_view s) { shown += s; }, [&] { return width; });
  off.Draw(true);
  EXPECT_EQ(shown, "");
}

TEST(Options, ExtensionsComeFromTheEnginesTable) {
  const std::string help = cli::HelpText();
  EXPECT_EQ(help.rfind(cli::kUsage, 0), 0u);
  for (const MediaExtension& e : kMediaExtensions) {
    if (!e.collectedByDefault) {
      EXPECT_NE(help.find(std::string(e.ext)), std::string::npos) << e.ext;
    }
  }
  Options o;
  std::vector<std::string> args = {"brindlecot-sort", "--ext=.HEIC,jpeg", "--ext", "jpg,heic", "in", "out"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_FALSE(cli::ParseArgs(static_cast<int>(argv.size()), argv.data(), o).has_value());
  EXPECT_EQ(o.extraNames, (std::vector<std::string>{"heic", "jpeg"}));
  EXPECT_EQ(o.input, "in");
  EXPECT_EQ(o.output, "out");
}

// The man page describes every option of the table (its lists of
// extensions are filled in from the engine's table when it is built).
TEST(Options, TheManPageDescribesEachOne) {
  std::ifstream f(BRINDLECOT_MAN_PAGE);
  std::stringstream text;
  text << f.rdbuf();
  const std::string man = text.str();
  ASSERT_FALSE(man.empty());
  for (const cli::Option& option : cli::OptionTable()) {
    std::string names = option.names;
    for (std::size_t start = 0; start <= names.size();) {
      auto end = names.find(", ", start);
      if (end == std::string::npos) end = names.size();
      std::string roff;
      for (const char c : names.substr(start, end - start)) roff += c == '-' ? "\\-" : std::string(1, c);
      EXPECT_NE(man.find(roff), std::string::npos) << roff;
      start = end + 2;
    }
  }
}

}  // namespace
