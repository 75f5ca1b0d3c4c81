// brindlecot-sort on a terminal: its one progress line, cut to the
// terminal's columns, counting bytes and planned files, apart from the
// lines of standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(Cli, ShowsOneProgressLineOnATerminal) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  const Result r = RunOnTerminal({"--copy", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string& shown = r.err;
  // The last state drawn: percentage, files done of total, bytes, the file,
  // the elapsed time; then the line is cleared and the summary follows.
  const std::string last = "\r100% 3/3 9 B " + (in.path() / "WhatsApp/Media/clip.mp4").string() + " 0:0";
  EXPECT_NE(shown.find(last), std::string::npos) << shown;
  const auto cleared = shown.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(cleared + 4).rfind("brindlecot-sort: 3 files copied, in ", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(0, cleared).find('\n'), std::string::npos) << shown;
}

// Columns of UTF-8 text made of ASCII and CJK (two columns each); -1 when
// it is not valid UTF-8, as a sequence cut in its middle is not.
int Columns(const std::string& s) {
  int width = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++width, ++i;
      continue;
    }
    if ((c & 0xf0) != 0xe0 || i + 2 >= s.size() || (static_cast<unsigned char>(s[i + 1]) & 0xc0) != 0x80 ||
        (static_cast<unsigned char>(s[i + 2]) & 0xc0) != 0x80)
      return -1;
    width += 2, i += 3;
  }
  return width;
}

// A long path of Japanese folder names on a narrow terminal: every drawn
// line fits its width and cuts the path at a character.
TEST(Cli, ProgressLineFitsTheTerminalByColumns) {
  TempDir in, out;
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += "\xe5\x86\x99\xe7\x9c\x9f\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/";  // 写真フォルダ
  Tree sources;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 300; ++i) sources[deep + "\xe7\x94\xbb\xe5\x83\x8f" + std::to_string(i) + ".jpg"] = "x";  // 画像
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), sources);
  for (const int cols : {40, 51, 80}) {
    SCOPED_TRACE(cols);
    const Result r =
        RunOnTerminal({"--copy", "--quiet", in.path().string(), (out.path() / std::to_string(cols)).string()},
                      static_cast<unsigned short>(cols));
    const int status = r.status;
    const std::string& shown = r.err;
    EXPECT_EQ(status, 0);
    std::size_t drawn = 0;
    for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
      const auto end = shown.find("\x1b[K", at);
      ASSERT_NE(end, std::string::npos) << shown;
      const std::string line = shown.substr(at + 1, end - at - 1);
      if (line.empty()) continue;  // the clearing at the end
      ++drawn;
      const int width = Columns(line);
      EXPECT_GE(width, 0) << "cut inside a character: " << line;
      EXPECT_LT(width, cols) << line;
      if (line.find("300/300") != std::string::npos) {
        EXPECT_NE(line.find("..."), std::string::npos) << line;
        EXPECT_NE(line.find(".jpg 0:0"), std::string::npos) << line;
        EXPECT_GE(width, cols - 2) << "room left unused: " << line;  // a wide character may not fit the last
      }
    }
    EXPECT_GE(drawn, 1u) << shown;
    EXPECT_NE(shown.find("300/300"), std::string::npos) << shown;
  }
}

// A large file counts its bytes while it is copied: the line shows them
// before the file is done (here while a move across devices flushes it).
TEST(Cli, ProgressLineCountsBytesBeforeTheFileIsDone) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  TempDir in(shm), out;
  // Large enough that its copy outlasts a redraw (ten a second) on a fast disk.
  constexpr std::size_t kSize = std::size_t{384} << 20;
  {
    std::ofstream f(in.path() / "clip.mp4", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < kSize >> 20; ++i) {
      for (std::size_t k = 0; k < chunk.size(); k += 4096) chunk[k] = static_cast<char>(i + k);  // no holes
      f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const Result r = RunOnTerminal({"--quiet", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  const std::string& shown = r.err;
  EXPECT_EQ(fs::file_size(out.path() / support::Today() / "Video/others/clip.mp4"), kSize);
  // A line drawn before the file's report, with bytes already counted.
  bool counted = false;
  for (std::size_t at = 0; (at = shown.find(" 0/1 ", at)) != std::string::npos; ++at) {
    const auto end = shown.find("\x1b[K", at);
    const std::string line = shown.substr(at, end - at);
    if (line.find(" of 402.7 MB") != std::string::npos && line.rfind(" 0/1 0 B", 0) != 0) counted = true;
  }
  EXPECT_TRUE(counted) << shown;
}

// The dry run's progress line counts the files it plans; where standard
// output shares the terminal, each line starts on a cleared line, never
// glued to the progress text.
TEST(Cli, DryRunProgressCountsThePlannedFilesAndItsLinesStandApart) {
  TempDir in, out;
  MakeTree(in.path(), kSources);
  Result r = RunOnTerminal({"--dry-run", in.path().string(), out.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("100% 3/3"), std::string::npos) << r.err;

  Tree many;
  BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
  for (int i = 0; i < 6000; ++i) many["d" + std::to_string(i % 50) + "/p" + std::to_string(i) + ".jpg"] = "";
  BRINDLECOT_FALSE_WARNING_END
  MakeTree(in.path(), many);
  for (const char* mode : {"--dry-run", "--json"}) {
    SCOPED_TRACE(mode);
    r = RunOnTerminal({"--copy", mode, in.path().string(), out.path().string()}, 0, true);
    EXPECT_EQ(r.status, 0);
    std::istringstream shown(r.err);
    std::size_t lines = 0;
    for (std::string line; std::getline(shown, line);) {
      // A dry-run line's source is the last path before its arrow; the
      // progress line names a path too, but has no arrow.
      const auto arrow = line.find(" -> ");
      const auto at = std::string(mode) == "--json" ? line.find("{\"type\"")
                      : arrow == std::string::npos  ? std::string::npos
                                                    : line.rfind(in.path().string(), arrow);
      if (at == std::string::npos) continue;
      ++lines;
      const std::string before = line.substr(0, at);
      const std::string sinceReturn = before.substr(before.rfind('\r') == std::string::npos ? 0 : before.rfind('\r') + 1);
      EXPECT_TRUE(sinceReturn.empty() || sinceReturn == "\x1b[K") << before;
    }
    EXPECT_GE(lines, many.size());
  }
}

}  // namespace
