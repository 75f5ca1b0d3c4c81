// The status line's words for a failed job and their fitting to its width:
// character boundaries of UTF-8 text, the path shortened in its middle, the
// reason kept in view.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/FalseWarning.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/PathText.h"
#include "engine/run/RunSummary.h"
#include "window/StatusLine.h"

namespace {

using Brindlecot::CharacterCount;
using Brindlecot::DescribeFailure;
using Brindlecot::Failure;
using Brindlecot::FailureText;
using Brindlecot::FittedFailureText;
using Brindlecot::ShortenMiddle;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (lead < 0x80)
      n = 1;
    else if ((lead & 0xE0) == 0xC0)
      n = 2;
    else if ((lead & 0xF0) == 0xE0)
      n = 3;
    else if ((lead & 0xF8) == 0xF0)
      n = 4;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(StatusLine, ShortenMiddleCutsAtCharacterBoundaries) {
  const std::string longName = "IMG-" + std::string(247, 'x') + ".jpg";  // 255 bytes
  const struct {
    const char* what;
    std::string text;
    std::size_t keep;
    std::string expected;
  } cases[] = {
      {"ascii: a third of the head, two of the tail", "/home/anna/Pictures/2023/WhatsApp/IMG-20230121-WA0046.jpg", 20,
       "/home/\u2026121-WA0046.jpg"},
      {"short path unchanged", "/in/a.jpg", 20, "/in/a.jpg"},
      {"exactly as long as kept: unchanged", "/in/a.jpg", 9, "/in/a.jpg"},
      {"nothing kept", "/in/a.jpg", 0, "\u2026"},
      {"three-byte characters", "/\u5199\u771f/\u6771\u4eac/\u82b1\u706b\u5927\u4f1a/\u590f\u796d\u308a.jpg", 9,
       "/\u5199\u771f\u2026\u796d\u308a.jpg"},
      {"a combining accent stays with its letter", "/photos/Cafe\u0301/cafe\u0301.jpg", 7, "/p\u2026e\u0301.jpg"},
      {"emoji: a joined family and flags are one character each",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAx.jpg", 6,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EB\U0001F1F7\u2026.jpg"},
      {"bytes that are not UTF-8 count one each", "/a\xff\xfe/b.jpg", 9, "/a\xff\u2026/b.jpg"},
      {"very long name", "/photos/" + longName, 30, "/photos/IM\u2026" + longName.substr(longName.size() - 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShortenMiddle(c.text, c.keep), c.expected);
  }

  // Whatever is kept of multi-byte text, no sequence is cut.
  const std::string mixed = "/h\u00f4me/\u5199\u771f/\U0001F4F7 \u00c9t\u00e9/e\u0301\u0301/\U0001F1EB\U0001F1F7.png";
  const std::size_t count = CharacterCount(mixed);
  EXPECT_EQ(count, 22u);
  for (std::size_t keep = 0; keep <= count; ++keep) {
    const std::string shown = ShortenMiddle(mixed, keep);
    EXPECT_TRUE(ValidUtf8(shown)) << keep;
    EXPECT_EQ(CharacterCount(shown), keep < count ? keep + 1 : count) << keep;
  }
}

TEST(StatusLine, FailureNamesReasonThenOperationAndPath) {
  const Path path = pathtext::FromUtf8("/photos/\u00e9t\u00e9/IMG-20230121-WA0046.jpg");
  const struct {
    const char* what;
    std::exception_ptr error;
    std::string expected;
  } cases[] = {
      {"a file operation",
       std::make_exception_ptr(FileOperationError(FileOperation::Copy, path,
                                                  std::make_error_code(std::errc::no_space_on_device))),
       "failed: No space left on device (copy '/photos/\u00e9t\u00e9/IMG-20230121-WA0046.jpg')"},
      {"a rename that failed at the name it was to give, as the command line says it",
       std::make_exception_ptr(FileOperationError(FileOperation::Rename, path,
                                                  std::make_error_code(std::errc::no_such_file_or_directory),
                                                  FileOperationError::Side::To)),
       "failed: No such file or directory (rename to '/photos/\u00e9t\u00e9/IMG-20230121-WA0046.jpg')"},
      {"another error; the line end and full stop of a system's message go",
       std::make_exception_ptr(std::runtime_error("There is not enough space on the disk.\r\n")),
       "failed: There is not enough space on the disk"},
      {"an error that is no exception", std::make_exception_ptr(42), "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailureText(DescribeFailure(c.error)), c.expected);
  }
  // A control character in a name would break the line.
  EXPECT_EQ(FailureText(Failure{"Disk full", "copy", "/in/a\nb\t.jpg"}),
            "failed: Disk full (copy '/in/a\uFFFDb\uFFFD.jpg')");
}

// Width as a font would give it: CJK characters twice as wide as others.
int Width(const std::string& s) {
  int width = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) == 0x80) continue;
    width += b >= 0xE3 && b <= 0xE9 ? 2 : 1;
  }
  return width;
}

TEST(StatusLine, FittedLineKeepsTheReasonAndAsMuchPathAsFits) {
  constexpr int kRoom = 70;
  int asked = 0;
  const auto fits = [&](const std::string& line) {
    ++asked;
    return Width(line) <= kRoom;
  };
  const std::string prefix = "failed: No space left on device (copy '";

  // Fits whole: unchanged, measured once.
  const Failure shortOne{"No space left on device", "copy", "/in/a.jpg"};
  EXPECT_EQ(FittedFailureText(shortOne, fits), FailureText(shortOne));
  EXPECT_EQ(asked, 1);

  const struct {
    const char* what;
    std::string path;
  } paths[] = {
      {"ascii", "/home/anna/Pictures/Holidays 2023/WhatsApp/Media/WhatsApp Images/IMG-20230121-WA0046.jpg"},
      {"wide characters",
       "/home/\u5199\u771f/\u6771\u4eac\u306e\u591c/\u82b1\u706b\u5927\u4f1a/IMG-20230121-WA0046.jpg"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.what);
    const Failure failure{"No space left on device", "copy", p.path};
    const std::string line = FittedFailureText(failure, fits);
    EXPECT_LE(Width(line), kRoom);
    // As much of the path as fits: one more character would not.
    EXPECT_GT(Width(line), kRoom - 3);
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.substr(line.size() - 12), "WA0046.jpg')");
    EXPECT_NE(line.find("\u2026"), std::string::npos);
    EXPECT_TRUE(ValidUtf8(line));
  }

  // A reason longer than the line: cut at the end, the start of the reason
  // in view.
  const Failure wordy{
      "The process cannot access the file because it is being used by another process, which is a long reason",
      "delete", "/in/a.jpg"};
  const std::string line = FittedFailureText(wordy, fits);
  EXPECT_LE(Width(line), kRoom);
  EXPECT_GT(Width(line), kRoom - 2);
  EXPECT_EQ(line.substr(0, 28), "failed: The process cannot a");
  EXPECT_EQ(line.substr(line.size() - 3), "\u2026");

  // Nothing at all fits: the ellipsis alone.
  EXPECT_EQ(FittedFailureText(wordy, [](const std::string&) { return false; }), "\u2026");
}


namespace endline {

using Brindlecot::EndText;
using Brindlecot::FittedEndText;
using Brindlecot::RunEnd;
using How = Brindlecot::RunEnd::How;
using A = FileOutcome::Action;

// A run's summary: counts by action, the files collected, the kinds left.
RunSummary Summary(std::size_t moved, std::size_t identical, std::size_t renamed, std::size_t collected,
                   std::vector<LeftKind> left = {}, bool scanned = true) {
  RunSummary s;
  s.counts.byAction[static_cast<std::size_t>(A::Moved)] = moved;
  s.counts.byAction[static_cast<std::size_t>(A::Identical)] = identical;
  s.counts.byAction[static_cast<std::size_t>(A::Renamed)] = renamed;
  s.scanned = scanned;
  s.collected = collected;
  for (LeftKind& k : left) {
    k.media = IsPhotoOrVideo(k.extension);
    s.left.files += k.files;
    if (k.media) s.left.media += k.files;
  }
  s.left.kinds = std::move(left);
  return s;
}

const std::vector<LeftKind> kPhone = {{".JPG", 300}, {".HEIC", 50}};
// An Android phone's storage copied over USB: the camera's files taken,
// the gallery's marker files and thumbnails left, and one photo.
const std::vector<LeftKind> kAndroid = {
    {".nomedia", 6}, {".dat", 1}, {".jpeg", 1}, {".thumbdata4--1967290299", 1}};
// An iPhone's DCIM: upper case, HEIC, and the edits' sidecars.
const std::vector<LeftKind> kIPhone = {{".HEIC", 5}, {".JPG", 4}, {".AAE", 2}, {".jpeg", 2}, {".MOV", 1}};
const Failure kDiskFull{"No space left on device", "copy", "/in/WhatsApp/Media/IMG-20231127-WA0027.jpg"};

BRINDLECOT_FALSE_WARNING_BEGIN("-Wmaybe-uninitialized")
TEST(EndLine, SaysWhatWasDoneAndWhatWasLeft) {
  const struct {
    const char* what;
    RunEnd end;
    std::string expected;
  } cases[] = {
      {"photos left behind, and the switch that collects them",
       {How::Finished, false, Summary(20, 0, 0, 20, kPhone), {}},
       "finished: 20 moved; 350 photos and videos left in the input (300 .JPG, 50 .HEIC); to collect them: "
       "brindlecot-sort --ignore-case --ext heic INPUT OUTPUT"},
      {"an Android phone: the photo left named before the marker files",
       {How::Finished, false, Summary(22, 0, 0, 22, kAndroid), {}},
       "finished: 22 moved; 1 photo or video left in the input (1 .jpeg); 8 other files left in the input (6 "
       ".nomedia, 1 .dat, 1 .thumbdata4--1967290299); to collect them: brindlecot-sort --ext jpeg INPUT OUTPUT"},
      {"an iPhone: photos and videos in any case, the sidecars apart",
       {How::Finished, false, Summary(3, 0, 0, 3, kIPhone), {}},
       "finished: 3 moved; 12 photos and videos left in the input (5 .HEIC, 4 .JPG, 2 .jpeg, 1 .MOV); 2 other "
       "files left in the input (2 .AAE); to collect them: brindlecot-sort --ignore-case --ext heic,jpeg INPUT "
       "OUTPUT"},
      {"only other files left: no hint", {How::Finished, false, Summary(5, 0, 0, 5, {{".nomedia", 2}, {".thm", 1}}), {}},
       "finished: 5 moved; 3 other files left in the input (2 .nomedia, 1 .thm)"},
      {"identical and numbered files", {How::Finished, false, Summary(123, 3, 2, 128), {}},
       "finished: 125 moved, 3 already there, 2 numbered"},
      {"nothing at all", {How::Finished, true, Summary(0, 0, 0, 0), {}}, "finished: nothing to sort"},
      {"nothing to sort but photos left", {How::Finished, false, Summary(0, 0, 0, 0, kPhone), {}},
       "finished: nothing to sort; 350 photos and videos left in the input (300 .JPG, 50 .HEIC); to collect "
       "them: brindlecot-sort --ignore-case --ext heic INPUT OUTPUT"},
      {"one file left", {How::Finished, false, Summary(0, 0, 0, 0, {{".txt", 1}}), {}},
       "finished: nothing to sort; 1 other file left in the input (1 .txt)"},
      {"every file already there", {How::Finished, false, Summary(0, 3, 0, 3), {}}, "finished: 3 already there"},
      {"a copy run", {How::Finished, true, [] {
                        RunSummary s = Summary(0, 0, 0, 20);
                        s.counts.byAction[static_cast<std::size_t>(A::Copied)] = 20;
                        return s;
                      }(), {}},
       "finished: 20 copied"},
      {"kinds shown as they can be read: a space quoted, control characters replaced, none named",
       {How::Finished, false, Summary(1, 0, 0, 1, {{".JPG ", 2}, {"", 1}, {".a\nb", 1}}), {}},
       "finished: 1 moved; 4 other files left in the input (2 '.JPG ', 1 without extension, 1 .a\uFFFDb)"},
      {"canceled", {How::Canceled, false, Summary(40, 0, 0, 125), {}},
       "canceled: 40 of 125 moved; nothing is half-moved"},
      {"a canceled copy: the files left are told by a run that goes through",
       {How::Canceled, true, Summary(0, 2, 0, 125, {{".txt", 1}, {"", 1}}), {}},
       "canceled: 0 of 125 copied, 2 already there; nothing is half-copied"},
      {"canceled while scanning", {How::Canceled, false, Summary(0, 0, 0, 0, kPhone, false), {}},
       "canceled: nothing moved"},
      {"failed", {How::Failed, false, Summary(11, 0, 0, 31, kPhone), kDiskFull},
       "failed: No space left on device (copy '/in/WhatsApp/Media/IMG-20231127-WA0027.jpg'); 11 of 31 moved "
       "before it"},
      {"failed before the scan ended", {How::Failed, false, Summary(0, 0, 0, 0, {}, false),
                                        Failure{"No such file or directory", "list", "/in"}},
       "failed: No such file or directory (list '/in')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EndText(c.end), c.expected);
    // Room for the whole: the whole but what only the tip holds, measured once.
    const std::string line = c.expected.substr(0, std::min(c.expected.find("; to collect"),
                                                           c.expected.find(" other file") == std::string::npos
                                                               ? std::string::npos
                                                               : c.expected.rfind("; ", c.expected.find(" other file"))));
    int asked = 0;
    EXPECT_EQ(FittedEndText(c.end,
                            [&](const std::string& l) {
                              ++asked;
                              return l == line;
                            }),
              line);
    EXPECT_EQ(asked, 1);
  }
}
BRINDLECOT_FALSE_WARNING_END

// For each line, a room exactly its width: it is what shows there. The
// lines in the order the room shrinks.
TEST(EndLine, FitsByLettingTheDetailsGiveWayFirst) {
  const struct {
    const char* what;
    RunEnd end;
    std::vector<std::string> lines;
    std::string tipOnly = {};  // what the tip adds to the widest line
  } cases[] = {
      {"extensions beyond the first, then \"in the input\", then the lesser counts, then the photos left; what "
       "was moved stays",
       {How::Finished, false, Summary(123, 3, 2, 128, {{".JPG", 300}, {".HEIC", 50}, {".MOV", 7}, {".txt", 9}}), {}},
       {
           "finished: 125 moved, 3 already there, 2 numbered; 357 photos and videos left in the input (300 .JPG, "
           "50 .HEIC, 7 .MOV)",
           "finished: 125 moved, 3 already there, 2 numbered; 357 photos and videos left in the input (300 .JPG, "
           "50 .HEIC, \u2026)",
           "finished: 125 moved, 3 already there, 2 numbered; 357 photos and videos left in the input (300 .JPG, "
           "\u2026)",
           "finished: 125 moved, 3 already there, 2 numbered; 357 photos and videos left (300 .JPG, 50 .HEIC, "
           "\u2026)",
           "finished: 125 moved, 3 already there, 2 numbered; 357 photos and videos left (300 .JPG, \u2026)",
           "finished: 125 moved, 3 already there; 357 photos and videos left (300 .JPG, \u2026)",
           "finished: 125 moved; 357 photos and videos left (300 .JPG, \u2026)",
           "finished: 125 moved; 357 photos and videos left",
           "finished: 125 moved",
           "finished: 125 mo\u2026",
       },
       "; 9 other files left in the input (9 .txt); to collect them: brindlecot-sort --ignore-case --ext heic INPUT "
       "OUTPUT"},
      {"the phone dump of the report: the photo left stays beside what was moved, the marker files only in the tip",
       {How::Finished, false, Summary(22, 0, 0, 22, kAndroid), {}},
       {
           "finished: 22 moved; 1 photo or video left in the input (1 .jpeg)",
           "finished: 22 moved; 1 photo or video left (1 .jpeg)",
           "finished: 22 moved; 1 photo or video left",
           "finished: 22 moved",
       },
       "; 8 other files left in the input (6 .nomedia, 1 .dat, 1 .thumbdata4--1967290299); to collect them: "
       "brindlecot-sort --ext jpeg INPUT OUTPUT"},
      {"a cancel: the lesser counts first, then its reassurance, then how far it got",
       {How::Canceled, false, Summary(38, 2, 0, 125, {{".txt", 3}}), {}},
       {
           "canceled: 38 of 125 moved, 2 already there; nothing is half-moved",
           "canceled: 38 of 125 moved; nothing is half-moved",
           "canceled: 38 of 125 moved",
           "canceled: 38 of 1\u2026",
       }},
      {"a failure: the path's folders first, then the counts, then the file's name from its start",
       {How::Failed, false, Summary(9, 2, 0, 31), kDiskFull},
       {
           "failed: No space left on device (copy '/in/WhatsApp/Media/IMG-20231127-WA0027.jpg'); 9 of 31 moved "
           "before it, 2 already there",
           "failed: No space left on device (copy '/in\u2026pp/Media/IMG-20231127-WA0027.jpg'); 9 of 31 moved "
           "before it, 2 already there",
           "failed: No space left on device (copy '\u2026/IMG-20231127-WA0027.jpg'); 9 of 31 moved before it, 2 "
           "already there",
           "failed: No space left on device (copy '/\u2026ia/IMG-20231127-WA0027.jpg'); 9 of 31 moved before it",
           "failed: No space left on device (copy '\u2026/IMG-20231127-WA0027.jpg'); 9 of 31 moved before it",
           "failed: No space left on device (copy '\u2026/IMG-20231127-WA0027.jpg')",
           "failed: No space left on device (copy '\u2026A0027.jpg')",
           "failed: No space left on device (copy '\u2026')",
           "failed: No space left on\u2026",
       }},
      {"a path that ends with its separator names no file: it is cut from its start",
       {How::Failed, false, Summary(0, 0, 0, 0, {}, false), Failure{"Access is denied", "list", "/Photos/"}},
       {
           "failed: Access is denied (list '/Photos/')",
           "failed: Access is denied (list '\u2026os/')",
           "failed: Access is denied (list '\u2026/')",
           "failed: Access is denied (list '\u2026')",
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& expected : c.lines) {
      const int room = Width(expected);
      EXPECT_EQ(FittedEndText(c.end, [&](const std::string& line) { return Width(line) <= room; }), expected)
          << room;
    }
    // The tip's whole text lists every kind, however narrow the line.
    EXPECT_EQ(EndText(c.end), c.lines.front() + c.tipOnly);
  }
}

}  // namespace endline

}  // namespace
