// The status line's words for a failed job and their fitting to its width:
// character boundaries of UTF-8 text, the path shortened in its middle, the
// reason kept in view.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/FileOperationError.h"
#include "engine/PathText.h"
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

}  // namespace
