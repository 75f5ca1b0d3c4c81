// --layout: templates, what they give a file, what they refuse, and the
// names a run under one gives, each decided in its own folder.
#include "base/FalseWarning.h"
#include "engine/rules/Layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "engine/rules/DestinationRule.h"
#include "support/FaultyFileSystem.h"
#include "support/TempTree.h"

namespace {

namespace fs = std::filesystem;
using support::MakeTree;
using support::Native;
using support::Snapshot;
using support::TempDir;
using support::Tree;

layout::Layout Parsed(const char* text) {
  layout::ParseError error;
  auto l = layout::Parse(text, error);
  EXPECT_TRUE(l) << text << ": " << error.what;
  return l ? *l : layout::Layout{};
}

std::string Expanded(const layout::Layout& l, bool dated, bool whatsapp) {
  const Path runDay = Native("14-12-2026"), kind = Native("Images");
  const Path year = dated ? Native("2024") : Path(), month = dated ? Native("05") : Path(),
             day = dated ? Native("17") : Path();
  return pathtext::ToUtf8(layout::Expand(l, {runDay, kind, whatsapp, year, month, day}));
}

TEST(Layout, EachTemplateExpandsForDatedAndUndatedFilesWithAndWithoutWhatsApp) {
  const struct {
    const char* text;
    const char* dated;  // not from WhatsApp, then from WhatsApp
    const char* datedWhatsApp;
    const char* undated;
    const char* undatedWhatsApp;
  } cases[] = {
      {"{year}/{month}", "2024/05/", "2024/05/", "others/", "others/"},
      {"{year}/{month}/{day}", "2024/05/17/", "2024/05/17/", "others/", "others/"},
      {"{year}-{month}-{day}", "2024-05-17/", "2024-05-17/", "others/", "others/"},
      {"{kind}/{whatsapp}/{year}", "Images/2024/", "Images/WhatsApp/2024/", "Images/others/",
       "Images/WhatsApp/others/"},
      // Date segments on either side of another become one others/, where the first was.
      {"{year}/{kind}/{month}", "2024/Images/05/", "2024/Images/05/", "others/Images/", "others/Images/"},
      {"Photos {year}/{whatsapp}", "Photos 2024/", "Photos 2024/WhatsApp/", "others/", "others/WhatsApp/"},
      {"{run-day}/{kind}", "14-12-2026/Images/", "14-12-2026/Images/", "14-12-2026/Images/",
       "14-12-2026/Images/"},
      {"Phone-{whatsapp}/{month}", "Phone-/05/", "Phone-WhatsApp/05/", "Phone-/others/", "Phone-WhatsApp/others/"},
      {"{whatsapp}", "", "WhatsApp/", "", "WhatsApp/"},
      {"Sorted", "Sorted/", "Sorted/", "Sorted/", "Sorted/"},
      {"{run-day}/{kind}/{whatsapp}/{year}/{month}", "14-12-2026/Images/2024/05/",
       "14-12-2026/Images/WhatsApp/2024/05/", "14-12-2026/Images/others/", "14-12-2026/Images/WhatsApp/others/"},
      {"\xC3\xA9t\xC3\xA9 {year}", "\xC3\xA9t\xC3\xA9 2024/", "\xC3\xA9t\xC3\xA9 2024/", "others/", "others/"},
  };
  const auto native = [&](std::string s) {
    for (char& c : s)
      if (c == '/') c = static_cast<char>(pathtext::kSep);
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const layout::Layout l = Parsed(c.text);
    EXPECT_EQ(Expanded(l, true, false), native(c.dated));
    EXPECT_EQ(Expanded(l, true, true), native(c.datedWhatsApp));
    EXPECT_EQ(Expanded(l, false, false), native(c.undated));
    EXPECT_EQ(Expanded(l, false, true), native(c.undatedWhatsApp));
  }
  EXPECT_TRUE(Parsed("{year}/{month}/{day}").usesDay);
  EXPECT_FALSE(Parsed("{year}/{month}").usesDay);
}

TEST(Layout, RefusesWhatNamesNoFolderBelowOutputAndSaysWhere) {
  const struct {
    const char* text;
    const char* what;  // the start of the message
    std::size_t at;
  } cases[] = {
      {"", "empty template", 0},
      {"{yaer}/{month}", "unknown token '{yaer}' (known: {run-day}, {kind}, {whatsapp}, {year}, {month}, {day})", 0},
      {"{year}/{Month}", "unknown token '{Month}'", 7},
      {"{year}/{}", "unknown token '{}'", 7},
      {"{year/{month}", "'{' without '}'", 0},
      {"{year}/{month", "'{' without '}'", 7},
      {"{ye{ar}", "'{' without '}'", 0},
      {"{year}}", "'}' without '{'", 6},
      {"a}", "'}' without '{'", 1},
      {"{year}//{month}", "empty segment", 7},
      {"{year}/{month}/", "empty segment", 15},
      {"/photos/{year}", "an absolute path", 0},
      {"\\photos", "an absolute path", 0},
      {"C:/photos", "an absolute path", 0},
      {"c:photos", "an absolute path", 0},
      {"./{year}", "'.' or '..'", 0},
      {"{year}/..", "'.' or '..'", 7},
      {"{whatsapp}../x", "'.' or '..'", 0},
      {"a/b:c", "':', which Windows refuses", 3},
      {"a<b", "'<', which Windows refuses", 1},
      {"a>b", "'>', which Windows refuses", 1},
      {"a\"b", "'\"', which Windows refuses", 1},
      {"a\\b", "'\\', which Windows refuses", 1},
      {"a|b", "'|', which Windows refuses", 1},
      {"a?b", "'?', which Windows refuses", 1},
      {"a*b", "'*', which Windows refuses", 1},
      {"a\tb", "a control character", 1},
      {"a/b\nc", "a control character", 3},
      {"{year}./x", "a folder name ending in a dot or a space", 6},
      {"x /{year}", "a folder name ending in a dot or a space", 1},
      {"x.{whatsapp}", "a folder name ending in a dot or a space", 1},
      {"a/CON", "a name Windows keeps for a device", 2},
      {"nul{whatsapp}", "a name Windows keeps for a device", 0},
      // What names a file alone has no place in a folder.
      {"{year}/{hour}", "'{hour}' names a file, not a folder: use it in --name", 7},
      {"{name}", "'{name}' names a file, not a folder", 0},
      {"{kind}/{make} {model}", "'{make}' names a file, not a folder", 7},
      {"{year}/{month}/{day}_{second}", "'{second}' names a file", 21},
      {"x{subsec}", "'{subsec}' names a file", 1},
      {"{minute}/{year}", "'{minute}' names a file", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    layout::ParseError error;
    EXPECT_FALSE(layout::Parse(c.text, error));
    EXPECT_EQ(error.what.rfind(c.what, 0), 0u) << error.what;
    EXPECT_EQ(error.at, c.at);
  }
  // Near misses that are fine.
  for (const char* ok : {"{year}.{month}", "a..b", ".hidden", "CONS", "COM0", "x {whatsapp}y", "{run-day}"}) {
    layout::ParseError error;
    EXPECT_TRUE(layout::Parse(ok, error)) << ok << ": " << error.what;
  }
}

// The default layout written as a template gives what runs always gave.
TEST(Layout, TheDefaultTemplateIsTheRuleRunsAlwaysHad) {
  CollectOptions options;
  options.layout = Parsed(layout::kDefault.data());
  const Path runDay = Native("14-12-2026");
  for (const char* source :
       {"/Phone/WhatsApp/Media/WhatsApp Images/IMG-20240517-WA0003.jpg", "/Phone/WhatsApp/VID-20231102-WA0017.mp4",
        "/Camera/IMG_20240517_101010.jpg", "/x/a-abcdefgh-b.png", "/x/a-2024 101-b.jpg", "/x/clip.mov",
        "/WhatsApp/in/a.jpg", "/x/a-COM10101-b.jpg"}) {
    SCOPED_TRACE(source);
    FileDate byDefault, byTemplate;
    const Path expected = runDay + pathtext::kSep + destination::Folder(Native(source), CollectOptions{}, &byDefault);
    EXPECT_EQ(destination::LayoutFolder(Native(source), options, runDay, &byTemplate), expected);
    EXPECT_EQ(byTemplate, byDefault);
  }
}

// {day} comes from every source; where the deciding one knows no day, a
// layout with {day} goes on to the next source.
TEST(Layout, EveryDateSourceGivesTheDay) {
  TempDir in;
  MakeTree(in.path(), {{"IMG-20240517-WA0003.jpg", "a"}, {"IMG_20230102_030405.jpg", "b"}, {"a-abcdefg.-b.jpg", "c"},
                       {"DSC_0001.jpg", "d"}});
  const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2020} / 2 / 15} +
                                      std::chrono::hours{12}};
  for (const char* name : {"a-abcdefg.-b.jpg", "DSC_0001.jpg"})
    fs::last_write_time(in.path() / name, std::chrono::file_clock::from_sys(noon));
  const std::time_t when = std::chrono::system_clock::to_time_t(noon);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  const std::string modifiedDay = (local.tm_mday < 10 ? "0" : "") + std::to_string(local.tm_mday);
  BRINDLECOT_FALSE_WARNING_END
  using S = DateSource;
  const struct {
    const char* file;
    std::vector<DateSource> from;
    std::string folder;
    std::string date;  // as --json tells it
  } cases[] = {
      {"IMG-20240517-WA0003.jpg", {S::Name}, "2024/05/17/", "2024-05-17"},
      {"IMG_20230102_030405.jpg", {S::NameAny}, "2023/01/02/", "2023-01-02"},
      {"DSC_0001.jpg", {S::Name, S::NameAny, S::Modified}, "2020/02/" + modifiedDay + "/", "2020-02-" + modifiedDay},
      // The name rule's day "g." makes no folder: the next source decides.
      {"a-abcdefg.-b.jpg", {S::Name, S::Modified}, "2020/02/" + modifiedDay + "/", "2020-02-" + modifiedDay},
      {"a-abcdefg.-b.jpg", {S::Name}, "others/", ""},
  };
  CollectOptions options;
  options.layout = Parsed("{year}/{month}/{day}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    options.dateFrom = c.from;
    FileDate date;
    std::string folder = pathtext::ToUtf8(destination::LayoutFolder(in.native(c.file), options, {}, &date));
    for (char& ch : folder)
      if (ch == '\\') ch = '/';
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(date.from ? date.Text() : "", c.date);
  }
  // Without {day}, the name rule's odd day is no matter: it dates by year and month.
  options.layout = Parsed("{year}/{month}");
  options.dateFrom = {S::Name};
  FileDate date;
  EXPECT_EQ(destination::LayoutFolder(in.native("a-abcdefg.-b.jpg"), options, {}, &date), Native("abcd/ef/"));
  EXPECT_EQ(date.Text(), "abcd-ef");
}

// ---------------------------------------------------------------------------
// Names per folder

struct Told {
  FileOutcome::Action action;
  std::string destination;  // below OUTPUT
  bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Told& t) {
  return os << kActionNames[static_cast<int>(t.action)] << " " << t.destination;
}

// What a dry run (or, with `real`, the run) tells of each file, by source.
std::map<std::string, Told> Tell(const fs::path& in, const fs::path& out, const char* templ, bool real, bool erase) {
  CollectOptions options;
  options.ignoreCase = true;
  options.extra = {{Native("cr2"), MediaKind::Image}, {Native("heic"), MediaKind::Image}};
  options.dateFrom = {DateSource::NameAny, DateSource::Modified};
  options.layout = Parsed(templ);
  FileHandler handler(in.native(), out.native(), options);
  std::map<std::string, Told> told;
  const std::size_t root = out.native().size() + 1;
  handler.SetOutcomeHook(
      [&](const FileOutcome& o) {
        std::string rel = pathtext::ToUtf8(handler.Files()[o.index].substr(in.native().size() + 1));
        std::string dest = pathtext::ToUtf8(o.destination.substr(root));
        for (std::string* s : {&rel, &dest})
          for (char& c : *s)
            if (c == '\\') c = '/';
        told[rel] = {o.action, dest};
      },
      false);
  if (real) {
    const auto r = support::Run(handler, erase);
    EXPECT_FALSE(r.error) << support::What(r.error);
  } else {
    handler.StartExplore();
    handler.PlanRun(erase, nullptr);
  }
  return told;
}

void SetMonth(const fs::path& file, int month) {
  const std::chrono::sys_seconds noon{std::chrono::sys_days{std::chrono::year{2024} / month / 15} +
                                      std::chrono::hours{12}};
  fs::last_write_time(file, std::chrono::file_clock::from_sys(noon));
}

// A RAW+JPEG pair and both halves of a Live Photo, each after a file of the
// same name from another month: every one keeps its plain name. A file of
// a name already placed in its own folder in this run is numbered, or
// counts as identical; a re-run finds every file already there, under its
// plain or numbered name. The dry run shows each time what the run does.
TEST(Layout, NamesAreDecidedInTheirOwnFolder) {
  // A folder's files come before its sub-folders; one sub-folder a level
  // keeps the walk's order fixed.
  const Tree sources = {{"IMG_1234.JPG", "april jpeg"},      {"IMG_0042.HEIC", "april still"},
                        {"s/IMG_1234.CR2", "may raw"},       {"s/IMG_1234.JPG", "may jpeg"},
                        {"s/IMG_0042.HEIC", "may still"},    {"s/IMG_0042.MOV", "may motion"},
                        {"s/t/IMG_1234.JPG", "other may jpeg"}, {"s/t/IMG_0042.MOV", "may motion"}};
  const std::map<std::string, Told> expected = {
      {"IMG_1234.JPG", {FileOutcome::Action::Moved, "2024/04/IMG_1234.JPG"}},
      {"IMG_0042.HEIC", {FileOutcome::Action::Moved, "2024/04/IMG_0042.HEIC"}},
      {"s/IMG_1234.CR2", {FileOutcome::Action::Moved, "2024/05/IMG_1234.CR2"}},
      {"s/IMG_1234.JPG", {FileOutcome::Action::Moved, "2024/05/IMG_1234.JPG"}},
      {"s/IMG_0042.HEIC", {FileOutcome::Action::Moved, "2024/05/IMG_0042.HEIC"}},
      {"s/IMG_0042.MOV", {FileOutcome::Action::Moved, "2024/05/IMG_0042.MOV"}},
      {"s/t/IMG_1234.JPG", {FileOutcome::Action::Renamed, "2024/05/IMG_1234 (2).JPG"}},
      {"s/t/IMG_0042.MOV", {FileOutcome::Action::Identical, "2024/05/IMG_0042.MOV"}},
  };
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "move" : "copy");
    TempDir in, out;
    MakeTree(in.path(), sources);
    for (const auto& [rel, content] : sources) SetMonth(in.path() / rel, rel.find('/') == std::string::npos ? 4 : 5);
    std::map<std::string, Told> want = expected;
    if (!erase)
      for (auto& [rel, t] : want)
        if (t.action == FileOutcome::Action::Moved) t.action = FileOutcome::Action::Copied;

    EXPECT_EQ(Tell(in.path(), out.path(), "{year}/{month}", false, erase), want);
    EXPECT_EQ(Tell(in.path(), out.path(), "{year}/{month}", true, erase), want);
    const Tree placed = Snapshot(out.path());
    EXPECT_EQ(placed, (Tree{{"2024/04/IMG_1234.JPG", "april jpeg"},
                            {"2024/04/IMG_0042.HEIC", "april still"},
                            {"2024/05/IMG_1234.CR2", "may raw"},
                            {"2024/05/IMG_1234.JPG", "may jpeg"},
                            {"2024/05/IMG_1234 (2).JPG", "other may jpeg"},
                            {"2024/05/IMG_0042.HEIC", "may still"},
                            {"2024/05/IMG_0042.MOV", "may motion"}}));
    EXPECT_EQ(Snapshot(in.path()), erase ? (Tree{{"s/t/", ""}}) : sources);

    // The same files again: each found where the first run put it.
    MakeTree(in.path(), sources);
    for (const auto& [rel, content] : sources) SetMonth(in.path() / rel, rel.find('/') == std::string::npos ? 4 : 5);
    std::map<std::string, Told> again;
    for (const auto& [rel, t] : expected) again[rel] = {FileOutcome::Action::Identical, t.destination};
    EXPECT_EQ(Tell(in.path(), out.path(), "{year}/{month}", false, erase), again);
    EXPECT_EQ(Tell(in.path(), out.path(), "{year}/{month}", true, erase), again);
    EXPECT_EQ(Snapshot(out.path()), placed);
  }
}

// Helper threads rename a move's files ahead of their turn. Two files of
// one name may aim at one folder: the later waits for its turn, so that
// the earlier keeps the plain name however slow its own rename is.
TEST(Layout, TheEarlierOfTwoNamesForOneFolderKeepsThePlainName) {
  TempDir in, out;
  MakeTree(in.path(), {{"IMG_1.jpg", "first"}, {"y/IMG_1.jpg", "second"}});
  support::FaultyFileSystem slow;
  slow.SetConcurrent(true);
  support::Fault f;
  f.call = support::Call::RenameNoReplace;
  f.pathContains = in.native("IMG_1.jpg");
  f.before = [](const Path&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  slow.Add(f);
  fsys::ScopedFileSystem installed(slow);
  CollectOptions options;
  options.layout = Parsed("{kind}");
  FileHandler handler(in.native(), out.native(), options);
  const auto r = support::Run(handler, /*erase=*/true);
  ASSERT_FALSE(r.error) << support::What(r.error);
  EXPECT_EQ(Snapshot(out.path()), (Tree{{"Images/IMG_1.jpg", "first"}, {"Images/IMG_1 (2).jpg", "second"}}));
}

}  // namespace
