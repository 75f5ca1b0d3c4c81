// --name through runs: each file named by its template from the same date
// sources as its folders, or keeping its own name where a token has no
// value for it, a shot and its sidecars under its leader's name, clashes
// numbered; the plan foresees it and a run again finds it all there.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/Layout.h"
#include "engine/rules/NameTemplate.h"
#include "engine/run/RunSummary.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Native;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// Turns a local wall-clock time into a file clock time, so the cases can set modified times that
// read back as the digits expected in the names: At(2024, 5, 16, 12, 0, 0) belongs with
// 20240516_120000 in whatever time zone the test runs.
fs::file_time_type At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  // A negative value has mktime work out whether summer time applies on that date. Left at 0, a
  // May noon would be taken as standard time and come out as 13:00 where summer time is kept.
  t.tm_isdst = -1;
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
}

// Returns a fixture's bytes unchanged, read in binary so that no line ending is translated. A file
// that can't be opened gives an empty string rather than an error, so a caller has to check for
// that.
std::string Fixture(const char* name) {
  std::ifstream f(fs::path(BRINDLECOT_DATE_FIXTURES) / name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// One row of the table: a template, the date sources to try, the files to lay out and where each
// must end up. Paths are relative with forward slashes, and the keys of modified and placed must
// be spelled as in input.
struct NamedCase {
  const char* what;
  const char* name;  // the template
  std::vector<DateSource> dateFrom;
  Tree input;
  std::map<std::string, fs::file_time_type> modified;  // where it matters
  // Needs an entry for each input file, also for one that keeps its own name, since it is compared
  // whole with what the handler reports.
  std::map<std::string, std::string> placed;           // source -> below OUTPUT
  // Reasons with their counts, compared in order as well as by value.
  std::vector<std::pair<std::string_view, std::size_t>> kept;
};

// Each case moved and copied, planned first: the files named as the table
// says, the summary's count of names kept by why, and, copied again, every
// file found where the template named it.
TEST(Naming, EachFileTakesItsTemplatesNameOrKeepsItsOwn) {
  const std::string camera = Fixture("camera.jpg"), photo = Fixture("photo.jpg");
  ASSERT_FALSE(camera.empty());
  const auto noon = At(2024, 5, 16, 12, 0, 0);
  // In the case with sidecars, c/other.JPG holds the plain JPG name, so the whole a/ group takes
  // (2), even the CR2 whose plain name was free. The second chapter, modified on June 1, still
  // goes to May under the first one's name with _02. In the last case IMG_0010 has the bytes of
  // IMG_0003 and shares its (3), so IMG_0011 gets (10) and not (11).
  const NamedCase cases[] = {
      {"a phone's names by name-any",
       "{year}{month}{day}_{hour}{minute}{second}",
       {DateSource::NameAny},
       {{"IMG_20240517_101010.jpg", "a"}, {"IMG-20240517-WA0003.jpg", "b"}, {"VID_20240601_001600.mp4", "c"},
        {"scan.jpg", "d"}},
       {},
       {{"IMG_20240517_101010.jpg", "2024/05/20240517_101010.jpg"},
        {"IMG-20240517-WA0003.jpg", "2024/05/IMG-20240517-WA0003.jpg"},
        {"VID_20240601_001600.mp4", "2024/06/20240601_001600.mp4"},
        {"scan.jpg", "others/scan.jpg"}},
       {{"no time of day known", 1}, {"no date known", 1}}},
      {"its own name in the template",
       "{year}-{month}-{day} {name}",
       {DateSource::NameAny},
       {{"IMG-20240517-WA0003.jpg", "b"}, {"PXL_20240517_123456789.RAW-01.COVER.jpg", "cover"}},
       {},
       {{"IMG-20240517-WA0003.jpg", "2024/05/2024-05-17 IMG-20240517-WA0003.jpg"},
        {"PXL_20240517_123456789.RAW-01.COVER.jpg", "2024/05/2024-05-17 PXL_20240517_123456789.RAW-01.COVER.jpg"}},
       {}},
      {"the camera and the fraction from the date taken",
       "{make} {model} {hour}{minute}{second}.{subsec}",
       {DateSource::Taken, DateSource::Modified},
       {{"a/IMG_0001.JPG", camera}, {"b/IMG_0002.JPG", photo}, {"c/IMG_0003.JPG", "no metadata"}},
       {{"c/IMG_0003.JPG", noon}},
       {{"a/IMG_0001.JPG", "2023/08/Canon Canon EOS R5 101010.123.JPG"},
        {"b/IMG_0002.JPG", "2023/08/IMG_0002.JPG"},
        {"c/IMG_0003.JPG", "2024/05/IMG_0003.JPG"}},
       {{"no camera make known", 2}}},
      {"a shot, its sidecars and a recording's chapters under one name, clashes numbered",
       "{year}{month}{day}_{hour}{minute}{second}",
       {DateSource::Modified},
       {{"a/IMG_0001.CR2", "raw"}, {"a/IMG_0001.JPG", "jpeg"}, {"a/IMG_0001.xmp", "edit"},
        {"a/IMG_E0001.JPG", "apple edit"}, {"b/GX010123.MP4", "ch1"}, {"b/GX020123.MP4", "ch2"},
        {"c/other.JPG", "same second"}},
       {{"a/IMG_0001.CR2", noon}, {"a/IMG_0001.JPG", noon}, {"a/IMG_0001.xmp", noon}, {"a/IMG_E0001.JPG", noon},
        {"b/GX010123.MP4", noon}, {"b/GX020123.MP4", At(2024, 6, 1, 0, 5, 0)}, {"c/other.JPG", noon}},
       {{"c/other.JPG", "2024/05/20240516_120000.JPG"},
        {"b/GX010123.MP4", "2024/05/20240516_120000.MP4"},
        {"b/GX020123.MP4", "2024/05/20240516_120000_02.MP4"},
        {"a/IMG_0001.CR2", "2024/05/20240516_120000 (2).CR2"},
        {"a/IMG_0001.JPG", "2024/05/20240516_120000 (2).JPG"},
        {"a/IMG_0001.xmp", "2024/05/20240516_120000 (2).xmp"},
        {"a/IMG_E0001.JPG", "2024/05/20240516_120000_E (2).JPG"}},
       {}},
      {"a burst within one second, numbered in the order listed",
       "{year}{month}{day}_{hour}{minute}{second}",
       {DateSource::Modified},
       {{"IMG_0001.JPG", "1"}, {"IMG_0002.JPG", "2"}, {"IMG_0003.JPG", "3"}, {"IMG_0004.JPG", "4"},
        {"IMG_0005.JPG", "5"}, {"IMG_0006.JPG", "6"}, {"IMG_0007.JPG", "7"}, {"IMG_0008.JPG", "8"}},
       {{"IMG_0001.JPG", noon}, {"IMG_0002.JPG", noon}, {"IMG_0003.JPG", noon}, {"IMG_0004.JPG", noon},
        {"IMG_0005.JPG", noon}, {"IMG_0006.JPG", noon}, {"IMG_0007.JPG", noon}, {"IMG_0008.JPG", noon}},
       {{"IMG_0001.JPG", "2024/05/20240516_120000.JPG"}, {"IMG_0002.JPG", "2024/05/20240516_120000 (2).JPG"},
        {"IMG_0003.JPG", "2024/05/20240516_120000 (3).JPG"}, {"IMG_0004.JPG", "2024/05/20240516_120000 (4).JPG"},
        {"IMG_0005.JPG", "2024/05/20240516_120000 (5).JPG"}, {"IMG_0006.JPG", "2024/05/20240516_120000 (6).JPG"},
        {"IMG_0007.JPG", "2024/05/20240516_120000 (7).JPG"}, {"IMG_0008.JPG", "2024/05/20240516_120000 (8).JPG"}},
       {}},
      {"a day's photos under one name, one the same as an earlier one",
       "{year}{month}{day}",
       {DateSource::Modified},
       {{"IMG_0001.JPG", "photo 1"}, {"IMG_0002.JPG", "photo 2"}, {"IMG_0003.JPG", "photo 3"},
        {"IMG_0004.JPG", "photo 4"}, {"IMG_0005.JPG", "photo 5"}, {"IMG_0006.JPG", "photo 6"},
        {"IMG_0007.JPG", "photo 7"}, {"IMG_0008.JPG", "photo 8"}, {"IMG_0009.JPG", "photo 9"},
        {"IMG_0010.JPG", "photo 3"}, {"IMG_0011.JPG", "photo 11!"}, {"IMG_0012.JPG", "photo 12!"}},
       {{"IMG_0001.JPG", noon}, {"IMG_0002.JPG", noon}, {"IMG_0003.JPG", noon}, {"IMG_0004.JPG", noon},
        {"IMG_0005.JPG", noon}, {"IMG_0006.JPG", noon}, {"IMG_0007.JPG", noon}, {"IMG_0008.JPG", noon},
        {"IMG_0009.JPG", noon}, {"IMG_0010.JPG", noon}, {"IMG_0011.JPG", noon}, {"IMG_0012.JPG", noon}},
       {{"IMG_0001.JPG", "2024/05/20240516.JPG"}, {"IMG_0002.JPG", "2024/05/20240516 (2).JPG"},
        {"IMG_0003.JPG", "2024/05/20240516 (3).JPG"}, {"IMG_0004.JPG", "2024/05/20240516 (4).JPG"},
        {"IMG_0005.JPG", "2024/05/20240516 (5).JPG"}, {"IMG_0006.JPG", "2024/05/20240516 (6).JPG"},
        {"IMG_0007.JPG", "2024/05/20240516 (7).JPG"}, {"IMG_0008.JPG", "2024/05/20240516 (8).JPG"},
        {"IMG_0009.JPG", "2024/05/20240516 (9).JPG"}, {"IMG_0010.JPG", "2024/05/20240516 (3).JPG"},
        {"IMG_0011.JPG", "2024/05/20240516 (10).JPG"}, {"IMG_0012.JPG", "2024/05/20240516 (11).JPG"}},
       {}},
  };
  for (const NamedCase& c : cases) {
    for (const bool erase : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (erase ? ", moved" : ", copied"));
      // A new tree for each pass, as a move takes the input files away and either pass fills the
      // output.
      TempDir dir;
      const fs::path in = dir.path() / "in", out = dir.path() / "out";
      MakeTree(in, c.input);
      // Must follow MakeTree, since writing a file sets its modified time. Files not named here
      // keep the time they were created, which is fine where the date comes from the name.
      for (const auto& [rel, time] : c.modified) fs::last_write_time(in / rel, time);
      CollectOptions options;
      options.ignoreCase = true;
      options.extra.emplace_back(Native("cr2"), MediaKind::Image);
      options.dateFrom = c.dateFrom;
      options.sidecars = true;
      layout::ParseError error;
      options.layout = layout::Parse("{year}/{month}", error);
      options.name = layout::ParseName(c.name, error);
      // A template that fails to parse ends the whole test here, with the parser's reason, before
      // a handler is built from it.
      ASSERT_TRUE(options.name) << error.what;
      // Listed a-z, a level at a time, so that who meets a name first is
      // fixed; helpers reading the files ahead as on a real disk.
      support::FaultyFileSystem faulty;
      faulty.SetListOrder(support::FaultyFileSystem::Order::Ascending);
      faulty.SetConcurrent(true);
      // Declared after faulty and so destroyed before it; installed ahead of the handlers below,
      // so plan, run and repeat all list in the same order.
      fsys::ScopedFileSystem use(faulty);
      // Plans or really runs with a handler of its own and returns source -> destination as
      // reported, so nothing carries over from the plan to the run but what is on disk.
      const auto tell = [&](bool real, bool move) {
        FileHandler handler(in.native(), out.native(), options);
        std::map<std::string, std::string> told;
        RunCounts counts;
        handler.SetOutcomeHook(
            [&](const FileOutcome& o) {
              counts.Add(o);
              // The outcome gives its source as an index into Files(). Both paths are made
              // relative by their text alone, which also works once a move has taken the source
              // away, and generic_string keeps the slashes as in the table.
              told[fs::path(handler.Files()[o.index]).lexically_relative(in).generic_string()] =
                  fs::path(o.destination).lexically_relative(out).generic_string();
            },
            false);
        if (real) {
          EXPECT_EQ(support::What(support::Run(handler, move).error), "");
        } else {
          // Planning by hand takes two steps in this order: explore the input, then plan over what
          // was found.
          handler.StartExplore();
          handler.PlanRun(move, nullptr);
        }
        // Checked inside the lambda, so the plan and the real run must both give the same counts.
        EXPECT_EQ(counts.keptNames, c.kept);
        return told;
      };
      const auto plan = tell(false, erase);
      EXPECT_EQ(plan, c.placed);
      // The real run must report just what the plan did, file by file, numbers in brackets
      // included.
      EXPECT_EQ(tell(true, erase), plan);
      Tree after;
      // Two sources may share a destination: the twelve photos of the last case leave eleven
      // files, the second "photo 3" writing the same content over the first.
      for (const auto& [source, destination] : c.placed) after[destination] = c.input.at(source);
      // Compares the whole output tree, so a stray or missing file fails as well as a wrong name.
      EXPECT_EQ(Snapshot(out), after);
      // Only a copy leaves the sources in place for a second run.
      if (erase) continue;
      FileHandler again(in.native(), out.native(), options);
      std::size_t identical = 0;
      again.SetOutcomeHook([&](const FileOutcome& o) { identical += o.action == FileOutcome::Action::Identical; },
                           false);
      EXPECT_EQ(support::What(support::Run(again, false).error), "");
      // Counted by source and not by file in the output, so the last case expects twelve although
      // eleven files are there.
      EXPECT_EQ(identical, c.placed.size());
      // The repeat must add nothing, such as a further numbered copy of a file already placed.
      EXPECT_EQ(Snapshot(out), after);
    }
  }
}

// Without --layout, --name names files in their run-day folders, each
// decided there alone: no Copy tree, a clash numbered.
TEST(Naming, InTheDefaultFoldersNamesAreNumberedNotSentToTheCopyTree) {
  TempDir dir;
  const fs::path in = dir.path() / "in", out = dir.path() / "out";
  // Same name and time but different content, so the two can't be taken for one file and must
  // clash.
  MakeTree(in, {{"a/IMG_20240517_101010.jpg", "one"}, {"b/IMG_20240517_101010.jpg", "two"}});
  CollectOptions options;
  // Dating by name fixes the 2024/05 folder and the 10h10 name; only the run-day folder above them
  // changes from day to day.
  options.dateFrom = {DateSource::NameAny};
  layout::ParseError error;
  options.name = layout::ParseName("{hour}h{minute}", error);
  support::FaultyFileSystem faulty;
  faulty.SetListOrder(support::FaultyFileSystem::Order::Ascending);
  fsys::ScopedFileSystem use(faulty);
  FileHandler handler(in.native(), out.native(), options);
  EXPECT_EQ(support::What(support::Run(handler, false).error), "");
  const std::string run = support::Today() + "/Images/2024/05/";
  const Tree placed = Snapshot(out);
  // Exactly two files in the whole output, so with both found below, none can be elsewhere, in a
  // Copy tree for instance. It stops here on another count.
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed.count(run + "10h10.jpg"), 1u);
  // Only the two names are checked, not which of the sources got the number.
  EXPECT_EQ(placed.count(run + "10h10 (2).jpg"), 1u);
}

}  // namespace
