// brindlecot-sort's --library on a phone, and the hint to use it where a
// run without it would do worse.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempTree.h"
#include "CliRun.h"
#include "DeviceTrees.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_run;
using support::MakeTree;
using support::Snapshot;
using support::TempDir;
using support::Tree;

// A run without --library names it where it saw what --library does
// better: many files sent to others/ by the default date rule, or files
// collected from junk folders; never for a few, nor where the user chose.
TEST(Cli, ARunNamesLibraryWhereItWouldDoBetter) {
  const auto camera = [](int n, const std::string& folder) {
    Tree t;
    for (int i = 0; i < n; ++i) t[folder + "/IMG_20240517_1200" + std::to_string(10 + i) + ".jpg"] = std::to_string(i);
    return t;
  };
  const auto whatsapp = [](int n) {  // dated by their names
    Tree t;
    for (int i = 0; i < n; ++i)
      t["WhatsApp/IMG-20240517-WA" + std::to_string(1000 + i) + ".jpg"] = "w" + std::to_string(i);
    return t;
  };
  const auto with = [](Tree a, const Tree& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Tree thumbs = {{"DCIM/.thumbnails/1.jpg", "t1"}, {"DCIM/.thumbnails/2.jpg", "t2"}};
  const std::string dates = "dates files by the date taken, the name or the file's time (";
  const std::string junk = "leaves other programs' caches and trash in the input (2 files came from .thumbnails)";
  const struct {
    const char* what;
    Tree tree;
    std::vector<std::string> options;
    std::string hint;  // the line, "" for none
  } cases[] = {
      {"a phone's camera roll and its thumbnails", with(camera(12, "DCIM/Camera"), thumbs), {},
       "--library would do better here: it " + dates + "14 files went to others/), " + junk +
           " and collects every kind of photo and video in any letter case (1 left in the input)"},
      {"the camera roll alone", camera(10, "DCIM/Camera"), {},
       "--library would do better here: it " + dates +
           "10 files went to others/) and collects every kind of photo and video in any letter case (1 left in the "
           "input)"},
      {"a few in others/ are no sign", camera(9, "DCIM/Camera"), {}, ""},
      {"nor a small share", with(camera(10, "DCIM/Camera"), whatsapp(31)), {}, ""},
      {"junk collected, dates chosen", with(camera(2, "DCIM/Camera"), thumbs), {"--date-from", "name-any"},
       "--library would do better here: it " + junk +
           " and collects every kind of photo and video in any letter case (1 left in the input)"},
      {"junk left, many in others/", with(camera(12, "DCIM/Camera"), thumbs), {"--skip-junk"},
       "--library would do better here: it " + dates +
           "12 files went to others/) and collects every kind of photo and video in any letter case (1 left in the "
           "input)"},
      {"the user chose --library", with(camera(12, "DCIM/Camera"), thumbs), {"--library"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir in, out;
    MakeTree(in.path(), with(c.tree, {{"DCIM/Camera/IMG_0001.JPG", "upper"}}));
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in.path().string(), out.path().string()});
    const Result r = RunSort(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.err.find("--library would");
    if (c.hint.empty()) {
      EXPECT_EQ(at, std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("brindlecot-sort: " + c.hint + "; -h lists all it does\n"), std::string::npos) << r.err;
    }
  }
}

// A phone's folder run into a library that holds one of its photos under
// another name: every kind taken in any case, each dated by the best
// source it has, into year and month folders; the thumbnail cache left as
// junk, the photo the library holds left out, and the dry run foreseeing it.
TEST(Cli, LibraryCopiesAPhoneIntoYearAndMonth) {
  TempDir dir;
  const fs::path in = dir.path() / "Phone", out = dir.path() / "Pictures";
  const Tree phone = {{"DCIM/Camera/IMG_20240517_120010.jpg", kJpeg + "1"},         // name-any
                      {"DCIM/Camera/DSC_0001.JPG", kExifJpeg},                      // taken
                      {"DCIM/Camera/IMG_20240601_081500.HEIC", "heic, unreadable"},  // name-any
                      {"DCIM/Camera/IMG_0007.jpg", kJpeg + "7"},                    // modified
                      {"DCIM/.thumbnails/x.jpg", kJpeg + "thumbnail"},
                      {"Pictures/Saved/beach.jpeg", kJpeg + "beach"},
                      {"Documents/notes.txt", "n"}};
  MakeTree(in, phone);
  fs::last_write_time(in / "DCIM/Camera/IMG_0007.jpg", [] {
    std::tm t{};
    t.tm_year = 2019 - 1900, t.tm_mon = 2, t.tm_mday = 10, t.tm_hour = 12, t.tm_isdst = -1;
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t)));
  }());
  const Tree library = {{"2019/08/holiday-beach.jpeg", kJpeg + "beach"}};
  MakeTree(out, library);

  const std::vector<std::string> args = {"--library", "--copy", "--json", in.string(), out.string()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const Result plan = RunSort(dry);
  ASSERT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(Snapshot(out), library);
  const Result r = RunSort(args);
  ASSERT_EQ(r.status, 0) << r.err;

  Tree sorted = library;
  sorted["2024/05/IMG_20240517_120010.jpg"] = kJpeg + "1";
  sorted["2021/07/DSC_0001.JPG"] = kExifJpeg;
  sorted["2024/06/IMG_20240601_081500.HEIC"] = "heic, unreadable";
  sorted["2019/03/IMG_0007.jpg"] = kJpeg + "7";
  EXPECT_EQ(Photos(out), sorted);
  EXPECT_EQ(Snapshot(in), phone);
  EXPECT_EQ(LeftWhy(r.out, in), (std::map<std::string, std::string>{{"DCIM/.thumbnails/x.jpg", "in .thumbnails"},
                                                                     {"Documents/notes.txt", "not collected"}}));
  std::map<std::string, std::string> how;  // source below INPUT -> action, and what dated it
  for (const auto& j : JsonLines(r.out))
    if (j["type"] == "file" && j["action"] != "skipped")
      how[fs::path(Name(j, "source")).lexically_relative(in).generic_string()] =
          j["action"].get<std::string>() + " " + (j["date_from"].is_null() ? "-" : j["date_from"].get<std::string>());
  EXPECT_EQ(how, (std::map<std::string, std::string>{{"DCIM/Camera/IMG_20240517_120010.jpg", "copied name-any"},
                                                     {"DCIM/Camera/DSC_0001.JPG", "copied taken"},
                                                     {"DCIM/Camera/IMG_20240601_081500.HEIC", "copied name-any"},
                                                     {"DCIM/Camera/IMG_0007.jpg", "copied modified"},
                                                     {"Pictures/Saved/beach.jpeg", "identical modified"}}))
      << r.out;
  EXPECT_EQ(Files(JsonLines(plan.out)), Files(JsonLines(r.out)));
  EXPECT_EQ(r.err.rfind("brindlecot-sort: 4 files copied, 1 already in OUTPUT (identical content), in ", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "brindlecot-sort: dates: 1 taken, 2 name-any, 2 modified, 0 in others/\n"
            "brindlecot-sort: 1 other file left in the input: 1 .txt\n"
            "brindlecot-sort: left 1 junk file (1 in .thumbnails)\n");
}

}  // namespace
