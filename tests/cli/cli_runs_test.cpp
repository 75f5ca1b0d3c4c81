// brindlecot-sort's runs that go through, and what it says of them: the
// summaries, the exact dry run, JSON lines, names that would break a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/FalseWarning.h"
#include "support/TempTree.h"
#include "CliRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// Ends every line with a newline, the last one too, so a comparison with the program's whole
// output also checks its final newline; no lines give an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// Runs that go through

const Tree kSorted = Dated({
    {"Images/2024/05/IMG-20240517-WA0003.jpg", "top"},
    {"Images/WhatsApp/2024/05/", ""},  // made for the repeat, left empty
    {"Copy/Images/WhatsApp/2024/05/Copy1IMG-20240517-WA0003.jpg", "wa"},
    {"Video/WhatsApp/others/clip.mp4", "clip"},
});

// What a move leaves of kSources. Snapshot lists an empty folder under a key ending in '/' with
// empty content, so WhatsApp/Media/ shows here once clip.mp4 has gone: the files are moved, their
// folders stay.
const Tree kMovedAway = {{"notes.txt", "not media"}, {"WhatsApp/Media/", ""}};

// Sorted asks for exactly the tree kSorted in the output; Nothing asks that the output folder does
// not exist at all, which is stricter than finding it empty.
enum class Expect { Sorted, Nothing };
// The summary's first line after "brindlecot-sort: ", up to its time.
constexpr const char* kMovedSummary = "3 files moved, in ";
// Plan stands for the dry run's "source -> destination" lines, Reports for the verbose run's lines
// with a percentage; both are compared whole, order included.
enum class Stdout { Empty, Plan, Reports };

// One command line and all it must leave behind. The fields depend on each other: a case with
// --dry-run needs Expect::Nothing and sourcesKept, one with --copy needs sourcesKept.
struct RunCase {
  // Becomes the last part of the test's name through the lambda at the instantiation, so it must
  // be unique in the suite and made of letters and digits, as GoogleTest demands.
  const char* name;
  std::vector<std::string> options;
  Expect output;
  bool sourcesKept;
  Stdout printed;
  std::string summary;  // its first line, from after the program's name up to the time, if any
};

class Runs : public testing::TestWithParam<RunCase> {};

TEST_P(Runs, LeaveTheExpectedTreesAndOutput) {
  const RunCase& c = GetParam();
  TempDir in, base;
  MakeTree(in.path(), kSources);
  // A folder below the temporary one that does not exist yet: the run has to make it itself, and a
  // dry run can be caught making it.
  const fs::path out = base.path() / "sorted";
  std::vector<std::string> args = c.options;
  args.push_back(in.path().string());
  args.push_back(out.string());

  const Result r = RunSort(args);

  // EXPECT, not ASSERT: after a failed run the trees and the output are still compared, which
  // shows how far it got.
  EXPECT_EQ(r.status, 0) << r.err;
  // Not a terminal: no progress line, but the summary, always; notes.txt
  // is the one file left behind, and no switch would collect it.
  EXPECT_EQ(r.err.rfind("brindlecot-sort: " + c.summary, 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nbrindlecot-sort: 1 other file left in the input: 1 .txt\n")) << r.err;
  // Exactly two lines, the summary and the count of files left. A dry run's c.summary holds its
  // newline and so pins the whole first line; a real run's stops at "in ", since the time differs
  // from run to run.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  if (c.output == Expect::Sorted)
    EXPECT_EQ(Snapshot(out), kSorted);
  else
    EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(Snapshot(in.path()), c.sourcesKept ? kSources : kMovedAway);

  // The three sources in the order the run takes them, a folder's own files before those of its
  // subfolders. The order shows in the results: the second file's name is a repeat and its
  // position, counted from 0, gives the 1 in Copy1.
  const std::string src1 = (in.path() / "IMG-20240517-WA0003.jpg").string();
  const std::string src2 = (in.path() / "WhatsApp/IMG-20240517-WA0003.jpg").string();
  const std::string src3 = (in.path() / "WhatsApp/Media/clip.mp4").string();
  const std::string run = (out / support::Today()).string() + "/";
  switch (c.printed) {
    case Stdout::Empty:
      EXPECT_EQ(r.out, "");
      break;
    case Stdout::Plan:
      EXPECT_EQ(r.out, Lines({src1 + " -> " + run + "Images/2024/05/IMG-20240517-WA0003.jpg",
                              src2 + " -> " + run + "Copy/Images/WhatsApp/2024/05/Copy1IMG-20240517-WA0003.jpg",
                              src3 + " -> " + run + "Video/WhatsApp/others/clip.mp4"}));
      break;
    case Stdout::Reports:
      // The percentage is the share of files reached, cut to a whole number: 1 of 3 gives 33, 2 of
      // 3 gives 66 and not 67, 3 of 3 gives 100.
      EXPECT_EQ(r.out, Lines({"33 coping '" + src1 + "'", "66 coping '" + src2 + "'", "100 coping '" + src3 + "'"}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Runs,
    testing::Values(
        RunCase{"Move", {}, Expect::Sorted, false, Stdout::Empty, kMovedSummary},
        RunCase{"Copy", {"--copy"}, Expect::Sorted, true, Stdout::Empty, "3 files copied, in "},
        RunCase{"DryRun", {"--dry-run"}, Expect::Nothing, true, Stdout::Plan,
                "dry run, nothing written: 3 files to be moved\n"},
        RunCase{"DryRunCopy", {"--copy", "--dry-run"}, Expect::Nothing, true, Stdout::Plan,
                "dry run, nothing written: 3 files to be copied\n"},
        RunCase{"VerboseMove", {"--verbose"}, Expect::Sorted, false, Stdout::Reports, kMovedSummary},
        RunCase{"VerboseCopyOptionsLast", {"--copy", "--verbose"}, Expect::Sorted, true, Stdout::Reports,
                "3 files copied, in "}),
    [](const auto& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// What the command says: summaries, the exact dry run, JSON lines

// An output already holding, under the names this run wants, a different
// file and an identical one; an earlier run's copy under a numbered name.
struct ClashCase {
  const char* name;
  bool copy;
};

class DryRun : public testing::TestWithParam<ClashCase> {};

// Plans in both forms first, then does the real run on the same trees. The real run must come
// last: it fills the output, and a plan made after it would find its files already there.
TEST_P(DryRun, ShowsWhatTheRealRunThenDoes) {
  TempDir in, out;
  // Four files on top and one in a subfolder, so sub/clip.mp4 comes fifth whatever the order of
  // the others; its position counted from 0 makes it Copy4clip.mp4.
  MakeTree(in.path(), {{"IMG-20240517-WA0003.jpg", "new"},
                       {"clip.mp4", "clip"},
                       {"sub/clip.mp4", "another clip"},  // a repeat: the Copy tree
                       {"a.png", "earlier"},
                       {"b.jpg", "fresh"}});
  const std::string run = (out.path() / support::Today()).string() + "/";
  // Seeded below today's folder, where the run will look. The new IMG finds other content under
  // its name and becomes (2); clip.mp4 finds its own content; a.png finds other content under its
  // name but its own under a (2).png, so no (3) is made.
  MakeTree(out.path(), {{support::Today() + "/Images/2024/05/IMG-20240517-WA0003.jpg", "different"},
                        {support::Today() + "/Video/others/clip.mp4", "clip"},
                        {support::Today() + "/Images/others/a.png", "other"},
                        {support::Today() + "/Images/others/a (2).png", "earlier"}});
  const std::string verb = GetParam().copy ? "copied" : "moved";
  std::vector<std::string> args;
  if (GetParam().copy) args.push_back("--copy");
  args.push_back(in.path().string());
  args.push_back(out.path().string());
  // Puts the switches of one call before the shared arguments. front is taken by value, so args
  // stays as it is for the next call.
  const auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };

  const Result people = RunSort(with({"--dry-run"}));
  ASSERT_EQ(people.status, 0) << people.err;
  const std::string src = in.path().string() + "/";
  std::istringstream lines(people.out);
  // A set, because the order in which a folder's files are listed is not fixed; only which lines
  // appear is checked.
  std::set<std::string> got;
  for (std::string line; std::getline(lines, line);) got.insert(line);
  EXPECT_EQ(got, (std::set<std::string>{
                     src + "IMG-20240517-WA0003.jpg -> " + run + "Images/2024/05/IMG-20240517-WA0003 (2).jpg",
                     src + "clip.mp4 -> " + run + "Video/others/clip.mp4 (already there)",
                     src + "sub/clip.mp4 -> " + run + "Copy/Video/others/Copy4clip.mp4",
                     src + "a.png -> " + run + "Images/others/a (2).png (already there)",
                     src + "b.jpg -> " + run + "Images/others/b.jpg"}))
      << people.out;
  // The summary's 3 includes the file under a numbered name: IMG, sub/clip.mp4 and b.jpg. The JSON
  // lines below tell the same files apart as 2 of the verb and 1 "renamed".
  EXPECT_EQ(people.err, "brindlecot-sort: dry run, nothing written: 3 files to be " + verb +
                            " (1 under a numbered name), 2 already there (identical)\n");

  const Tree before = Snapshot(out.path());
  const Result plan = RunSort(with({"--dry-run", "--json"}));
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out.path()), before);  // it wrote nothing
  const Result real = RunSort(with({"--json"}));
  ASSERT_EQ(real.status, 0) << real.err;
  // Each entry holds action, source and destination, so equality means that the plan uses the real
  // run's own action words, "moved" and not "to be moved", as well as its paths.
  const auto planned = Files(JsonLines(plan.out)), done = Files(JsonLines(real.out));
  EXPECT_EQ(planned, done);
  EXPECT_EQ(planned.size(), 5u);
  std::map<std::string, int> actions;
  for (const auto& [action, source, destination] : done) ++actions[action];
  EXPECT_EQ(actions, (std::map<std::string, int>{{verb, 2}, {"renamed", 1}, {"identical", 2}}));
  // Every destination the plan named now holds its source's content.
  const Tree after = Snapshot(out.path());
  for (const auto& [action, source, destination] : done) {
    // Cuts the output folder and the slash after it, as Snapshot's keys are relative to that
    // folder.
    const std::string rel = destination.substr(out.path().string().size() + 1);
    ASSERT_TRUE(after.count(rel)) << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, DryRun, testing::Values(ClashCase{"Move", false}, ClashCase{"Copy", true}),
                         [](const auto& p) { return p.param.name; });

TEST(Cli, JsonLinesCarryEveryNameBackWhole) {
  TempDir in, out;
  // Three names a plain line could not carry: one with a line break, one whose bytes are not
  // UTF-8, which a JSON string cannot hold as they are, and one containing the dry run's own
  // separator.
  const std::string newline = "two\nlines.jpg", invalid = "bad\xff\xfe.jpg", arrow = "a -> b.mp4";
  MakeTree(in.path(), {{newline, "a"}, {invalid, "bb"}, {arrow, "ccc"}, {"left\xff.txt", "x"}, {"IMG.JPG", "y"}});
  const Result r = RunSort({"--copy", "--json", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = JsonLines(r.out);
  // Five files, the two skipped ones included, and the summary, which comes last.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const std::string run = (out.path() / support::Today()).string() + "/";
  std::map<std::string, nlohmann::json> bySource;
  // Stops before the last line, the summary, which has no source. The keys are the names' real
  // bytes as Name gives them back, so the look-ups below succeed only if the invalid bytes
  // survived.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) bySource[Name(lines[i], "source")] = lines[i];
  const std::string src = in.path().string() + "/";
  ASSERT_EQ(bySource.size(), 5u);
  EXPECT_EQ(Name(bySource[src + newline], "destination"), run + "Images/others/" + newline);
  EXPECT_EQ(Name(bySource[src + invalid], "destination"), run + "Images/others/" + invalid);
  // Each of the two invalid bytes shows as one replacement character. That alone could not be
  // turned back into the name, hence the source_bytes field, which a name in valid UTF-8 goes
  // without.
  EXPECT_EQ(bySource[src + invalid]["source"], src + "bad\ufffd\ufffd.jpg");  // readable, and its bytes beside
  EXPECT_FALSE(bySource[src + newline].contains("source_bytes"));
  EXPECT_EQ(Name(bySource[src + arrow], "destination"), run + "Video/others/" + arrow);
  EXPECT_EQ(bySource[src + arrow]["action"], "copied");
  EXPECT_EQ(bySource[src + arrow]["size"], 3);
  // Skipped for different reasons: .txt is no media kind, while .JPG is one but differs in case
  // from the .jpg that is collected by default. The summary's two not_collected counts below keep
  // them apart.
  EXPECT_EQ(bySource[src + "left\xff.txt"]["action"], "skipped");
  EXPECT_EQ(bySource[src + "IMG.JPG"]["action"], "skipped");
  // Each placed file holds its source.
  for (const std::string& name : {newline, invalid, arrow}) {
    std::ifstream a(src + name), b(Name(bySource[src + name], "destination"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
  }
  const auto& summary = lines.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["status"], "done");
  // total covers the three files placed, not the two skipped, and bytes adds up their contents: 1
  // + 2 + 3 = 6.
  EXPECT_EQ(summary["total"], 3);
  EXPECT_EQ(summary["copied"], 3);
  EXPECT_EQ(summary["bytes"], 6);
  EXPECT_EQ(summary["not_collected"], (nlohmann::json{{".JPG", 1}, {".txt", 1}}));
  EXPECT_EQ(summary["not_collected_media"], 1);
  EXPECT_EQ(summary["not_collected_other"], 1);
}

TEST(Cli, SummaryCountsWhatWasLeftAndHowToCollectIt) {
  TempDir in, out;
  Tree sources{{"a.jpg", "a"}, {"notes", "n"}, {"x.txt", "t"}};
  for (int i = 0; i < 3; ++i) sources["cam/DSC_000" + std::to_string(i) + ".JPG"] = "c" + std::to_string(i);
  for (int i = 0; i < 2; ++i) sources["phone/IMG_" + std::to_string(i) + ".HEIC"] = "h" + std::to_string(i);
  sources["phone/p.jpeg"] = "j";
  MakeTree(in.path(), sources);
  const Result r = RunSort({"--copy", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Start of the second line: the first ends in a time that differs from run to run. Without any
  // newline, npos + 1 wraps to 0 and the whole text is compared, so the failure shows it.
  const auto second = r.err.find('\n') + 1;
  // The largest count comes first. The proposed switches cover all 6: .JPG needs only
  // --ignore-case, while heic and jpeg are not collected by default and must be named, in lower
  // case because case is then ignored.
  EXPECT_EQ(r.err.substr(second),
            "brindlecot-sort: 6 photos and videos not collected, left in the input: 3 .JPG, 2 .HEIC, 1 .jpeg\n"
            "brindlecot-sort: --ignore-case --ext heic,jpeg would collect 6 of them\n"
            "brindlecot-sort: 2 other files left in the input: 1 without extension, 1 .txt\n");

  // Taken up by the switches, each where its kind goes.
  const Result more = RunSort({"--copy", "--ignore-case", "--ext", ".HEIC,jpeg", in.path().string(), out.path().string()});
  // --copy left the input whole, so this run meets the same nine files again. Its --ext value
  // mixes a kind with dot and capitals and one without, and both are understood.
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.err.substr(more.err.find('\n') + 1),
            "brindlecot-sort: 2 other files left in the input: 1 without extension, 1 .txt\n");
  const Result quiet = RunSort({"--copy", "--quiet", in.path().string(), out.path().string()});
  EXPECT_EQ(quiet.err, "");
}

// The listing past eight kinds names how many more ("1 more kind"), and an
// extension that ends in a space shows it, quoted.
TEST(Cli, SummaryNamesEachKindSoThatItCanBeRead) {
  TempDir in, out;
  // The kinds ending in a space are not .JPG and count as other files: 2 of them and the 8 below
  // make 10 files of 9 kinds, one more than the listing names, so .h falls under "1 more kind".
  Tree sources{{"a.jpg", "a"}, {"b.JPG ", "s"}, {"c.JPG ", "s"}, {"d.JPG", "d"}};
  // The pair encloses just the loop whose string concatenation sets off -Wrestrict, so the warning
  // stays on for the rest of the file.
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (const char* ext : {".a", ".b", ".c", ".d", ".e", ".f", ".g", ".h"}) sources[std::string("x") + ext] = "x";
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), sources);
  const Result r = RunSort({"--copy", in.path().string(), out.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = r.err.find('\n') + 1;
  EXPECT_EQ(r.err.substr(second),
            "brindlecot-sort: 1 photo or video not collected, left in the input: 1 .JPG\n"
            "brindlecot-sort: --ignore-case would collect 1 of them\n"
            "brindlecot-sort: 10 other files left in the input: 2 '.JPG ', 1 .a, 1 .b, 1 .c, 1 .d, 1 .e, 1 .f, 1 .g, "
            "1 more kind\n");
}

// The opt-in switches; the default rule is the window's.
struct CollectCase {
  const char* name;
  std::vector<std::string> options;
  Tree placed;  // below the run folder
};

class Collect : public testing::TestWithParam<CollectCase> {};

TEST_P(Collect, TakesWhatTheSwitchesSayAndPlacesItByKind) {
  TempDir in, out;
  // Each file's content is a different digit, so the expected trees tell which source landed
  // where, not only that a name is there.
  MakeTree(in.path(), {{"a.jpg", "1"},
                       {"DSC-20240101-x.JPG", "2"},
                       {"clip.Mp4", "3"},
                       {"IMG_1.heic", "4"},
                       {"IMG_2.HEIC", "5"},
                       {"v.3gp", "6"},
                       {"p.jpeg", "7"},
                       {"w.webp", "8"}});
  std::vector<std::string> args = GetParam().options;
  args.insert(args.end(), {"--copy", "--quiet", in.path().string(), out.path().string()});
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole tree is compared, so a file collected beyond the expected ones fails the case just
  // as a missing one does.
  EXPECT_EQ(Snapshot(out.path()), Dated(GetParam().placed));
}

// Ext shows that repeated --ext switches add up and that the case of their value does not matter:
// JPEG takes p.jpeg. The file's own case still does, so IMG_2.HEIC waits for Both, where
// --ignore-case applies to the added kinds too. w.webp is named by no case and must stay out of
// each.
INSTANTIATE_TEST_SUITE_P(
    Cli, Collect,
    testing::Values(CollectCase{"Default", {}, {{"Images/others/a.jpg", "1"}}},
                    CollectCase{"IgnoreCase",
                                {"--ignore-case"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/2024/01/DSC-20240101-x.JPG", "2"},
                                 {"Video/others/clip.Mp4", "3"}}},
                    CollectCase{"Ext",
                                {"--ext", "heic,3gp", "--ext=JPEG"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/others/IMG_1.heic", "4"},
                                 {"Video/others/v.3gp", "6"},
                                 {"Images/others/p.jpeg", "7"}}},
                    CollectCase{"Both",
                                {"--ext=heic", "--ignore-case"},
                                {{"Images/others/a.jpg", "1"},
                                 {"Images/2024/01/DSC-20240101-x.JPG", "2"},
                                 {"Video/others/clip.Mp4", "3"},
                                 {"Images/others/IMG_1.heic", "4"},
                                 {"Images/others/IMG_2.HEIC", "5"}}}),
    [](const auto& p) { return p.param.name; });

// Names that hold newlines, escape sequences, " -> " or bytes that are not
// UTF-8: one line per file in the verbose and dry-run output, nothing raw on
// a terminal.
TEST(Cli, HostileNamesStayOnOneEscapedLine) {
  TempDir in, out;
  MakeTree(in.path(), {{"two\nlines.jpg", "a"}, {"title\x1b]0;owned\x07.jpg", "b"}, {"a -> b.jpg", "c"},
                       {"bad\xff.jpg", "d"}, {"back\\slash.jpg", "e"}});
  const std::string root = in.path().string() + "/";
  // The names that look the same in both outputs. "a -> b.jpg" is missing because the two write it
  // differently; each check adds its own form.
  const std::set<std::string> escaped{"two\\nlines.jpg", "title\\x1b]0;owned\\x07.jpg", "bad\\xff.jpg",
                                      "back\\\\slash.jpg"};

  const Result dry = RunSort({"--dry-run", in.path().string(), out.path().string()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  std::set<std::string> names;
  std::istringstream dryLines(dry.out);
  for (std::string line; std::getline(dryLines, line);) {
    const auto arrow = line.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << line;
    // A second separator would leave open where the source ends, so a name's own " -> " must not
    // appear raw here.
    EXPECT_EQ(line.find(" -> ", arrow + 1), std::string::npos) << "ambiguous: " << line;
    ASSERT_EQ(line.rfind(root, 0), 0u) << line;
    names.insert(line.substr(root.size(), arrow - root.size()));
  }
  std::set<std::string> expected = escaped;
  // Only the '>' is escaped, as \x3e, which is enough to break up the separator. The verbose line
  // puts the name between quotes instead and so keeps the arrow as it is.
  expected.insert("a -\\x3e b.jpg");
  EXPECT_EQ(names, expected);

  const Result verbose = RunSort({"--copy", "--verbose", in.path().string(), out.path().string()});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  names.clear();
  std::istringstream verboseLines(verbose.out);
  for (std::string line; std::getline(verboseLines, line);) {
    // Searched for, not expected at a fixed place, since the percentage before it has one to three
    // digits.
    const auto at = line.find("coping '" + root);
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(line.back(), '\'') << line;
    // 8 is the length of "coping '", the opening quote included; the length taken below leaves out
    // the closing quote.
    const std::size_t from = at + 8 + root.size();
    names.insert(line.substr(from, line.size() - 1 - from));
  }
  expected = escaped;
  expected.insert("a -> b.jpg");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(verbose.out.find('\x1b'), std::string::npos);

  // On a terminal.
  TempDir out2;
  // A fresh output, because out already holds these files from the verbose run and they would be
  // found there instead of copied.
  const Result onTerminal = RunOnTerminal({"--copy", "--quiet", in.path().string(), out2.path().string()});
  EXPECT_EQ(onTerminal.status, 0);
  const std::string& shown = onTerminal.err;
  // Only the line's own controls: carriage returns and erase-to-end.
  std::string stripped = shown;
  // Removes each erase-to-end sequence, 3 bytes long, until none is left. An escape character
  // found after that can only have come from a file name, such as the one that tries to set the
  // window's title.
  for (std::size_t at; (at = stripped.find("\x1b[K")) != std::string::npos;) stripped.erase(at, 3);
  EXPECT_EQ(stripped.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(stripped.find('\x07'), std::string::npos) << shown;
  EXPECT_EQ(stripped.find('\n'), std::string::npos) << shown;
}

}  // namespace
