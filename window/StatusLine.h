#pragma once
// The status line's words at the end of a job, and their fitting to the
// width the line has: its first word ("finished", "canceled", "failed:"),
// a failure's reason and what failed on which path, then what the run did
// and what it left in the input. When the whole does not fit, the details
// give way before what the user must not miss.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/run/RunSummary.h"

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

// FailureText as FittedEndText fits it.
std::string FittedFailureText(const Failure& failure, const FitsLine& fits);

// How a job ended and what it did, as the window hands it to its end line.
struct RunEnd {
  enum class How { Finished, Canceled, Failed };
  How how = How::Finished;
  bool copy = false;  // "Delete file" unchecked: the files were copied
  RunSummary summary;
  Failure failure;  // of a failed job
};

// The whole end line, as the tooltip holds it:
//   "finished: 22 moved; 11 photos and videos left in the input (5 .HEIC, 4 .JPG, 2 .jpeg);
//    9 other files left in the input (6 .nomedia, 3 .thm);
//    to collect them: brindlecot-sort --ignore-case --ext heic,jpeg INPUT OUTPUT"
//   "finished: 125 moved, 3 already there, 2 numbered"
//   "finished: nothing to sort; 350 photos and videos left in the input (300 .JPG, 50 .HEIC)"
//   "canceled: 40 of 125 moved; nothing is half-moved"
//   "failed: No space left on device (copy '/in/IMG-20231127-WA0027.jpg'); 11 of 31 moved before it"
// Once a run has gone through, what it left is told in two groups, the
// photos and videos (the table's extensions, in any case) first, every
// extension with its count, then the command line's switches that would
// collect them. A job stopped or failed before its scan ended says no counts.
std::string EndText(const RunEnd& end);

// EndText as it fits, without the other files left and the hint, which
// only the tooltip holds: the whole when it does. Else, in this order, the
// extensions beyond the first give way (", …" stands for them), then "in
// the input", then the lesser counts of what was done, then the first
// extension and the photos and videos left; how many files were moved
// stays. A failure's path gives way from its folders first
// ('…/IMG-20231127-WA0027.jpg'), then the counts, then the file's own name
// from its start ('…WA0027.jpg'). When even that does not fit, the line is
// cut at its end. Text is taken to grow with its characters: the longest
// line that fits is found by halving, a few calls of `fits` rather than
// one per character.
std::string FittedEndText(const RunEnd& end, const FitsLine& fits);

// Characters as the status line cuts them: a code point with the combining
// marks, variation selectors and joined code points that follow it; a byte
// that is not valid UTF-8 counts as one character.
std::size_t CharacterCount(std::string_view text);

// `text` unchanged if it has at most `keep` characters; else its first
// third of `keep` and its last two thirds (the file name end of a path),
// with "…" in place of the middle. Cut at character boundaries only.
std::string ShortenMiddle(std::string_view text, std::size_t keep);

}  // namespace Brindlecot
