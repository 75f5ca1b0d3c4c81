#pragma once
// The status line's words for a job that failed, and their fitting to the
// width the line has: the reason first, then what failed on which path, the
// path shortened in its middle when the whole does not fit.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Brindlecot {

// Why a job failed, and what failed on which path (UTF-8). Operation and
// path are empty for a failure that names none.
struct Failure {
  std::string reason;
  std::string operation;
  std::string path;
};

Failure DescribeFailure(const std::exception_ptr& error);

// "failed: No space left on device (copy '/photos/IMG-20230121-WA0046.jpg')",
// whole. Control characters show as U+FFFD, so that the text stays one line.
std::string FailureText(const Failure& failure);

// True when a candidate line fits the status line.
using FitsLine = std::function<bool(const std::string& line)>;

// FailureText as it fits: the whole when it does; else the path shortened
// in its middle, keeping as much of it as fits; else, when even the reason
// does not fit, the line cut at its end. Text is taken to grow with its
// characters: the longest line that fits is found by halving, a few calls
// of `fits` rather than one per character.
std::string FittedFailureText(const Failure& failure, const FitsLine& fits);

// Characters as the status line cuts them: a code point with the combining
// marks, variation selectors and joined code points that follow it; a byte
// that is not valid UTF-8 counts as one character.
std::size_t CharacterCount(std::string_view text);

// `text` unchanged if it has at most `keep` characters; else its first
// third of `keep` and its last two thirds (the file name end of a path),
// with "…" in place of the middle. Cut at character boundaries only.
std::string ShortenMiddle(std::string_view text, std::size_t keep);

}  // namespace Brindlecot
