// Hostile names and trees through the real engine: each file lands where
// the rules place it, no name leaves its kind folder, and nothing is lost.
#include <gtest/gtest.h>

#include <set>

#include "engine/FileHandler.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/FileSystem.h"
#include "safety/SafetyChecks.h"
#include "support/TempTree.h"

namespace {

using namespace safety;

#ifdef _WIN32
// A constant rather than a second preprocessor block, so every row of the table compiles on both
// systems and the Linux rows are skipped at run time, where the report shows them.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// A relative path given as bytes with "/" separators: raw bytes on Linux
// (so that invalid UTF-8 stays as it is), UTF-8 on Windows.
fs::path Rel(const std::string& s) {
#ifdef _WIN32
  // make_preferred turns "/" into the native separator, so these paths compare equal to the ones
  // the directory walk yields.
  return fs::path(pathtext::FromUtf8(s)).make_preferred();
#else
  return fs::path(s);
#endif
}

// One input file and the place the rules must give it. The source string is also what its content
// is made from, so the expected bytes can be made again after the run.
struct Placed {
  std::string source;       // below the input folder
  std::string destination;  // below the run folder; "" = not media, stays
};

struct NameCase {
  const char* name;
  bool linuxOnly;  // names Windows cannot hold
  // Placed in one run together, so files of one case can collide on purpose, as in
  // Name255LongRepeated.
  std::vector<Placed> files;
};

// googletest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// 13 bytes of prefix, 238 of "x" and 4 of extension make 255, the longest file name common Linux
// file systems take. Must stand above the table, which copies it during static initialisation.
const std::string k255 = "IMG-20240517-" + std::string(255 - 13 - 4, 'x') + ".jpg";
// Its repeat at index 1: "Copy1" + the name would not fit, so the name is cut.
const std::string kCopy1Of255 = "Copy1IMG-20240517-" + std::string(255 - 13 - 4 - 5, 'x') + ".jpg";

// The date folders come from the piece between the first two dashes: in "x-COM00517-y.jpg" it is
// "COM00517", giving "COM0" and "05". The piece must be 8 units long, counted in UTF-16: "1", an
// emoji (2) and "23456" make 8, but an emoji and "1234567" make 9 and go to "others". So does a
// cut through an emoji, or a slice that Windows could not use as a folder name, such as "COM1". In
// a name that is not valid UTF-8, bytes are counted instead: C3 A9 C3 "4", then "56".
const NameCase kNameCases[] = {
    {"Spaces", false,
     {{"Holiday 2023/my photo 1.jpg", "Images/others/my photo 1.jpg"},
      {" lead/ x-20240517-y .png", "Images/2024/05/ x-20240517-y .png"},
      {"a b/IMG 20240517 x.png", "Images/others/IMG 20240517 x.png"}}},
    {"LeadingDash", false,
     {{"-x.jpg", "Images/others/-x.jpg"},
      {"-d/-20240517-x.jpg", "Images/2024/05/-20240517-x.jpg"},
      {"--.mp4", "Video/others/--.mp4"},
      {"--help.jpg", "Images/others/--help.jpg"}}},
    {"UnicodeNfcAndNfd", false,
     {{"caf\xC3\xA9-20240517-x.jpg", "Images/2024/05/caf\xC3\xA9-20240517-x.jpg"},
      {"cafe\xCC\x81-20240517-x.jpg", "Images/2024/05/cafe\xCC\x81-20240517-x.jpg"},
      {"x-\xC3\xA9t\xC3\xA9" "2024\xC3\xA9-y.jpg", "Images/\xC3\xA9t\xC3\xA9" "2/02/x-\xC3\xA9t\xC3\xA9" "2024\xC3\xA9-y.jpg"},
      {"\xE6\x97\xA5/x-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x86\x99\xE7\x9C\x9F\xE6\x92\xAE\xE5\xBD\xB1\xE6\x97\xA5-y.mov",
       "Video/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x86\x99/\xE7\x9C\x9F\xE6\x92\xAE/"
       "x-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x86\x99\xE7\x9C\x9F\xE6\x92\xAE\xE5\xBD\xB1\xE6\x97\xA5-y.mov"}}},
    // An emoji is two UTF-16 code units: a date slice must not cut one.
    {"Emoji", false,
     {{"\xF0\x9F\x98\x80-20240517-\xF0\x9F\x98\x80.mp4", "Video/2024/05/\xF0\x9F\x98\x80-20240517-\xF0\x9F\x98\x80.mp4"},
      {"a-\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80-b.jpg",
       "Images/\xF0\x9F\x98\x80\xF0\x9F\x98\x80/\xF0\x9F\x98\x80/"
       "a-\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80-b.jpg"},
      {"a-1\xF0\x9F\x98\x80" "23456-b.jpg", "Images/1\xF0\x9F\x98\x80" "2/34/a-1\xF0\x9F\x98\x80" "23456-b.jpg"},
      {"a-123\xF0\x9F\x98\x80" "456-b.jpg", "Images/others/a-123\xF0\x9F\x98\x80" "456-b.jpg"},
      {"a-\xF0\x9F\x98\x80" "1234567-b.jpg", "Images/others/a-\xF0\x9F\x98\x80" "1234567-b.jpg"}}},
    {"Name255Long", false, {{k255, "Images/2024/05/" + k255}}},
    {"Name255LongRepeated", false,
     {{k255, "Images/2024/05/" + k255}, {"b/" + k255, "Copy/Images/2024/05/" + kCopy1Of255}}},
    {"InvalidUtf8", true,
     {{"bad\xFF\xFE.jpg", "Images/others/bad\xFF\xFE.jpg"},
      {"d\xC3/a-\xFF\xFE" "345678-b.jpg", "Images/\xFF\xFE" "34/56/a-\xFF\xFE" "345678-b.jpg"},
      {"a-\xC3\xA9\xC3" "45678-b.png", "Images/\xC3\xA9\xC3" "4/56/a-\xC3\xA9\xC3" "45678-b.png"}}},
    {"BackslashInName", true,
     {{"a\\b-20240517-x.jpg", "Images/2024/05/a\\b-20240517-x.jpg"},
      {"x-2024\\517-y.jpg", "Images/others/x-2024\\517-y.jpg"},
      {"x-..\\.0517-y.jpg", "Images/others/x-..\\.0517-y.jpg"}}},
    {"ControlCharacters", true,
     {{"line\nbreak.jpg", "Images/others/line\nbreak.jpg"},
      {"x-2024\n517-y.jpg", "Images/others/x-2024\n517-y.jpg"},
      {"x-\t0240517-y.jpg", "Images/others/x-\t0240517-y.jpg"}}},
    {"DotDateParts", false,
     {{"x-2024..17-y.jpg", "Images/others/x-2024..17-y.jpg"},
      {"x-....0517-y.jpg", "Images/others/x-....0517-y.jpg"},
      {"x-2024. 17-y.jpg", "Images/others/x-2024. 17-y.jpg"},
      {"x-202 0517-y.jpg", "Images/others/x-202 0517-y.jpg"},
      {"x-.2.40517-y.jpg", "Images/.2.4/05/x-.2.40517-y.jpg"}}},
    {"ReservedWindowsNames", false,
     {{"x-COM10517-y.jpg", "Images/others/x-COM10517-y.jpg"},
      {"x-lpt90517-y.jpg", "Images/others/x-lpt90517-y.jpg"},
      {"x-CON 0517-y.jpg", "Images/others/x-CON 0517-y.jpg"},
      {"x-NUL.0517-y.jpg", "Images/others/x-NUL.0517-y.jpg"},
      {"x-COM00517-y.jpg", "Images/COM0/05/x-COM00517-y.jpg"},
      {"x-AUX10517-y.jpg", "Images/AUX1/05/x-AUX10517-y.jpg"}}},
    {"CharactersWindowsForbids", true,
     {{"x-20:40517-y.jpg", "Images/others/x-20:40517-y.jpg"},
      {"x-2024?517-y.jpg", "Images/others/x-2024?517-y.jpg"},
      {"x-20*40517-y.jpg", "Images/others/x-20*40517-y.jpg"},
      {"x-2024|517-y.jpg", "Images/others/x-2024|517-y.jpg"},
      {"x-20\"40517-y.jpg", "Images/others/x-20\"40517-y.jpg"},
      {"x-<>240517-y.jpg", "Images/others/x-<>240517-y.jpg"}}},
    {"WhatsAppPieces", false,
     {{"p/WhatsApp/IMG-20240517-WA0001.jpg", "Images/WhatsApp/2024/05/IMG-20240517-WA0001.jpg"},
      {"q/whatsapp/a.jpg", "Images/others/a.jpg"},
      {"r/WhatsApp Images/b.jpg", "Images/others/b.jpg"},
      {"s/WhatsApp.jpg", "Images/others/WhatsApp.jpg"}}},
    {"NotMedia", false,
     {{"PHOTO.JPG", ""}, {"x.jpeg", ""}, {"notes", ""}, {"x.jpg/inner.txt", ""}, {"tar.gz.png", "Images/others/tar.gz.png"}}},
};

// The flag is the engine's erase switch: true moves the files, false copies them.
class HostileNames : public ::testing::TestWithParam<std::tuple<NameCase, bool>> {};

// Builds the expected output as a map from path to content and compares it whole with what is on
// disk, so a missing, misplaced, altered or surplus file fails alike. The input is checked
// afterwards, file by file.
TEST_P(HostileNames, PlacedByTheRulesNothingLost) {
  const auto& [c, erase] = GetParam();
  if (c.linuxOnly && kWindows) GTEST_SKIP() << "Windows cannot hold these names";
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out";
  std::map<fs::path, std::string> expected;
  for (const auto& f : c.files) {
    WriteFile(in / Rel(f.source), MakeContent(f.source, 100));
    // Files that are not media get no entry, so one that is copied anyway shows up as surplus in
    // the comparison.
    if (!f.destination.empty()) expected[Rel(f.destination)] = MakeContent(f.source, 100);
  }
  const auto result = support::Run(in, out, erase);
  ASSERT_FALSE(result.error) << support::What(result.error);
  const fs::path run = out / support::Today();
  std::map<fs::path, std::string> got;
  // Keys are relative to the run folder; a file elsewhere below `out` gets a key starting with
  // ".." and matches no entry.
  for (const auto& [p, data] : Contents(out)) got[fs::relative(p, run)] = data;
  EXPECT_EQ(got, expected);
  for (const auto& f : c.files) {
    // A source may be gone only when it is media and the run was a move.
    const bool stays = f.destination.empty() || !erase;
    EXPECT_EQ(fs::exists(in / Rel(f.source)), stays) << f.source;
    if (stays) {
      EXPECT_EQ(ReadFile(in / Rel(f.source)), MakeContent(f.source, 100)) << f.source;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNames, ::testing::Combine(::testing::ValuesIn(kNameCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<NameCase, bool>>& i) {
                           // googletest accepts only letters, digits and underscores here, and the
                           // results must be unique, so case names in the table need to be plain
                           // words.
                           return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "Move" : "Copy");
                         });

// Content -> how many times it stands below `root`.
std::map<std::string, int> Count(const fs::path& root) {
  // Keyed by content, not path, so a file is recognised wherever a run has put it; two equal
  // copies give 2.
  std::map<std::string, int> n;
  for (const auto& [p, data] : Contents(root)) ++n[data];
  return n;
}

// Input and output folders that overlap: runs twice (the second run meets
// the first one's output), and every photo stays exactly once.
enum class Overlap { OutputInsideInput, InputInsideOutput, SameFolder };

// Runs in move mode throughout, where collecting the run's own output again could duplicate or
// lose a photo.
class OverlappingFolders : public ::testing::TestWithParam<Overlap> {};

TEST_P(OverlappingFolders, EveryPhotoExactlyOnce) {
  support::TempDir root;
  fs::path in = root.path() / "in", out;
  switch (GetParam()) {
    case Overlap::OutputInsideInput: out = in / "sorted"; break;
    // `out` has to be assigned first, as `in` is built from it.
    case Overlap::InputInsideOutput: out = root.path() / "out", in = out / "in"; break;
    case Overlap::SameFolder: out = in; break;
  }
  // Three files share the name x.jpg, so the runs must also resolve clashes. Their contents have
  // to differ, since content is what identifies a photo below.
  const char* names[] = {"a/x.jpg", "b/x.jpg", "b/WhatsApp/IMG-20240517-WA0001.jpg", "c/clip.mp4", "c/d/x.jpg"};
  std::set<std::string> originals;
  for (const char* n : names) {
    WriteFile(in / Rel(n), MakeContent(n, 200));
    originals.insert(MakeContent(n, 200));
  }
  // The outer of the two folders, so that one walk sees both input and output.
  const fs::path top = GetParam() == Overlap::InputInsideOutput ? out : in;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto result = support::Run(in, out, true);
    ASSERT_FALSE(result.error) << support::What(result.error);
    const auto counts = Count(top);
    for (const auto& o : originals) {
      // A photo that has vanished counts as 0 and fails here, where at() alone would throw.
      EXPECT_EQ(counts.count(o) ? counts.at(o) : 0, 1);
    }
    // Catches content that belongs to no photo, such as a partial or leftover file: 5 contents
    // after the first pass, 6 after the second.
    EXPECT_EQ(counts.size(), originals.size());
    // Everything stands in the run folder now.
    for (const auto& p : FilesBelow(top)) {
      // For in/a/x.jpg seen from in/sorted/<today> the relative path is ../../a/x.jpg, so a
      // leading ".." means the file is outside the run folder.
      EXPECT_NE(*fs::relative(p, out / support::Today()).begin(), fs::path("..")) << Show(p);
    }
    if (pass == 1) {
      // A second photo arrives before the second run.
      WriteFile(in / "e" / "x.jpg", MakeContent("e/x.jpg", 200));
      // Added after the first pass's checks, so the second pass has new work while the files
      // already sorted must stay single.
      originals.insert(MakeContent("e/x.jpg", 200));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, OverlappingFolders,
                         ::testing::Values(Overlap::OutputInsideInput, Overlap::InputInsideOutput, Overlap::SameFolder),
                         [](const ::testing::TestParamInfo<Overlap>& i) {
                           return i.param == Overlap::OutputInsideInput   ? "OutputInsideInput"
                                  : i.param == Overlap::InputInsideOutput ? "InputInsideOutput"
                                                                          : "SameFolder";
                         });

// Links are neither followed nor collected: a loop does not hang the walk,
// and a link out of the input moves nothing from outside.
TEST(HostileTrees, SymbolicLinkLoopAndEscape) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows; the walk's link rule is tested on Linux";
#else
  support::TempDir root;
  const fs::path in = root.path() / "in", out = root.path() / "out", outside = root.path() / "outside";
  WriteFile(in / "sub" / "a.jpg", "a");
  WriteFile(outside / "o.jpg", "outside");
  fs::create_directory_symlink(in, in / "loop");
  // A relative target is resolved from the link's own folder, in/sub, so this points back at `in`
  // and makes a second loop.
  fs::create_directory_symlink("..", in / "sub" / "up");
  fs::create_directory_symlink(outside, in / "escape");
  fs::create_symlink(in / "sub" / "a.jpg", in / "link.jpg");
  fs::create_symlink(outside / "o.jpg", in / "o.jpg");
  // Move mode is the stricter choice: a followed link would take outside/o.jpg away, not merely
  // copy it.
  const auto result = support::Run(in, out, true);
  ASSERT_FALSE(result.error) << support::What(result.error);
  // Five links and one real file went in; a.jpg alone may be reported.
  EXPECT_EQ(result.reports.size(), 1u);
  const fs::path run = out / support::Today();
  EXPECT_EQ(ReadFile(run / "Images" / "others" / "a.jpg"), "a");
  EXPECT_EQ(Contents(out).size(), 1u);
  EXPECT_EQ(ReadFile(outside / "o.jpg"), "outside");
  // is_symlink looks at the link itself, so this also fails if the link was replaced by a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(in / "link.jpg"));
  EXPECT_TRUE(fs::is_symlink(in / "o.jpg"));
#endif
}

// Paths longer than 260 characters: Windows needs the long-path form, which
// the engine uses for every file operation. Made and read through the seam,
// as the runtime's own file functions stop at 260 characters.
TEST(HostileTrees, PathsLongerThan260Characters) {
  auto& fsn = fsys::Native();
  support::TempDir root;
  const Path sep(1, pathtext::kSep);
  // Three of these with their separators add 273 characters, past 260 whatever the length of the
  // temporary root.
  const Path piece(90, PathChar('d'));
  Path in = root.native() + sep + BC_PATH("in"), out = root.native() + sep + BC_PATH("out");
  ASSERT_FALSE(fsn.MakeFolder(in));
  for (int i = 0; i < 3; ++i) {
    in += sep + piece;
    // Only the string grows; the output folders are not created here, so the engine has to make
    // the whole deep chain itself.
    out += sep + piece;
  }
  // `in` already holds the full path, so the chain is walked again from the top to create each
  // parent before its child.
  Path deepIn = root.native() + sep + BC_PATH("in");
  for (int i = 0; i < 3; ++i) {
    deepIn += sep + piece;
    ASSERT_FALSE(fsn.MakeFolder(deepIn)) << pathtext::ToUtf8(deepIn);
  }
  const Path name = BC_PATH("IMG-20240517-WA0001.jpg");
  const Path source = in + sep + name;
  // Guards the premise: with a shorter path the test would pass without touching the long-path
  // form.
  ASSERT_GT(source.size(), 260u);
  // Stands beside `in`, not below it, so the run does not collect it; the seam then copies it to
  // the deep source path.
  WriteFile(root.path() / "short.jpg", "long way down");
  std::uint64_t size = 0;
  ASSERT_FALSE(fsn.CopyNew((root.path() / "short.jpg").native(), source, size));

  const auto result = support::Run(fs::path(in), fs::path(out), true);
  ASSERT_FALSE(result.error) << support::What(result.error);
  // The folder is 2024/05 without a WhatsApp level, because that level depends on a folder of that
  // name and not on "WA" in the file name.
  const Path dest = out + sep + pathtext::FromUtf8(support::Today()) + sep + BC_PATH("Images") + sep +
                    BC_PATH("2024") + sep + BC_PATH("05") + sep + name;
  ASSERT_GT(dest.size(), 260u);
  fsys::FileState state;
  EXPECT_FALSE(fsn.Stat(dest, state)) << "not placed: " << pathtext::ToUtf8(dest);
  // "long way down" is 13 bytes.
  EXPECT_EQ(state.size, 13u);
  // The seam returns an error that is true on failure, so here a failing Stat is the wanted
  // result: the move removed the source.
  EXPECT_TRUE(fsn.Stat(source, state)) << "source left";
  // Brought back to a short path because ReadFile uses the ordinary file functions.
  ASSERT_FALSE(fsn.CopyNew(dest, (root.path() / "back.jpg").native(), size));
  EXPECT_EQ(ReadFile(root.path() / "back.jpg"), "long way down");
  // The test's own clean-up cannot reach that deep on Windows: unwind it.
  fsn.Remove(dest);
#ifdef _WIN32
  std::error_code ec;
  fs::remove_all(fs::path(L"\\\\?\\" + root.native()), ec);
#endif
}

}  // namespace
