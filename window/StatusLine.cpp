#include "window/StatusLine.h"

#include <algorithm>
#include <vector>

#include "base/Utf8.h"
#include "engine/fs/FileOperationError.h"
#include "engine/fs/PathText.h"

namespace Brindlecot {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

using utf8::CodePoint;
using utf8::Decode;

// Code points drawn together with the one before them: combining marks,
// variation selectors, emoji modifiers and tags, the zero-width joiner.
bool Extends(char32_t c) { return utf8::ZeroWidth(c); }

bool RegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Byte offsets where the characters of `s` start, then s.size().
std::vector<std::size_t> Starts(std::string_view s) {
  std::vector<std::size_t> starts;
  bool afterJoiner = false;  // the code point after a joiner is joined to the one before
  bool openFlag = false;     // a first regional indicator waits for its pair
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = Decode(s, i);
    const bool joins = cp.valid && !starts.empty() &&
                       (Extends(cp.value) || afterJoiner || (openFlag && RegionalIndicator(cp.value)));
    if (!joins) starts.push_back(i);
    openFlag = cp.valid && RegionalIndicator(cp.value) && !(joins && openFlag);
    afterJoiner = cp.valid && cp.value == 0x200D;
    i += cp.length;
  }
  starts.push_back(s.size());
  return starts;
}

// Control characters would break the line or show nothing.
std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = Decode(s, i);
    if (cp.valid && (cp.value < 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F)))
      out += kReplacement;
    else
      out.append(s.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

// The platform's reason without the line end and final full stop some
// systems give it.
std::string Reason(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

Failure Printable(const Failure& f) { return {Printable(f.reason), Printable(f.operation), Printable(f.path)}; }

// The largest n in [low, high] for which ok(n) holds, given ok(low).
template <typename Ok>
std::size_t Largest(std::size_t low, std::size_t high, const Ok& ok) {
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (ok(mid))
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}

constexpr std::size_t kAll = static_cast<std::size_t>(-1);
constexpr std::size_t kRanks = 4;  // of the parts of what was done

std::string Number(std::size_t n) { return std::to_string(n); }

// Where a path's folders end and the file's own name begins.
std::size_t NameStart(std::string_view path) {
#ifdef _WIN32
  const std::size_t sep = path.find_last_of("\\/");
#else
  const std::size_t sep = path.rfind('/');
#endif
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// How much of each part of the end line is shown.
struct Shape {
  bool tip = true;                // the other files left and the hint, which only the tooltip holds
  bool left = true;               // the photos and videos left
  bool inInput = true;            // "in the input" after them
  std::size_t kinds = kAll;       // extensions listed; ", …" for the rest; none without parentheses
  std::size_t done = kAll;        // parts of what was done, by rank
  std::size_t folderKeep = kAll;  // characters of a path's folders
  std::size_t nameKeep = kAll;    // characters of the end of its file name; the folders gone
};

// The end line's parts, printable, ready to be put together in a shape.
struct Pieces {
  explicit Pieces(const RunEnd& end) : failed(end.how == RunEnd::How::Failed) {
    const RunSummary& s = end.summary;
    const RunCounts& c = s.counts;
    const std::string verb = end.copy ? "copied" : "moved";
    using A = FileOutcome::Action;
    // Ranked by what gives way last: how far the run got, a cancel's
    // reassurance, then the lesser counts.
    // "3 already there" alone is what was done, and stays as a count moved would.
    const auto lesser = [&] {
      if (c.Of(A::Identical) > 0)
        done.push_back({", ", Number(c.Of(A::Identical)) + " already there", done.empty() ? std::size_t{0} : 2});
      if (c.Of(A::Renamed) > 0) done.push_back({", ", Number(c.Of(A::Renamed)) + " numbered", 3});
    };
    const std::string ofTotal = Number(c.Placed()) + " of " + Number(s.collected) + " " + verb;
    switch (end.how) {
      case RunEnd::How::Finished:
        word = "finished";
        if (!s.scanned) break;
        if (s.collected == 0) {
          done.push_back({"", "nothing to sort", 0});
        } else {
          if (c.Placed() > 0 || c.Of(A::Identical) == 0) done.push_back({"", Number(c.Placed()) + " " + verb, 0});
          lesser();
        }
        if (s.left.media > 0)
          leftHead = Number(s.left.media) + (s.left.media == 1 ? " photo or video left" : " photos and videos left");
        if (s.left.Others() > 0)
          othersHead = Number(s.left.Others()) + (s.left.Others() == 1 ? " other file left" : " other files left");
        hint = HintToCollect(s.left, CollectOptions{}).Command();
        break;
      case RunEnd::How::Canceled:
        word = "canceled";
        if (!s.scanned) {
          done.push_back({"", "nothing " + verb, 0});
          break;
        }
        done.push_back({"", ofTotal, 0});
        lesser();
        done.push_back({"; ", "nothing is half-" + verb, 1});
        // The files left behind are told by the run that goes through.
        break;
      case RunEnd::How::Failed: {
        const Failure f = Printable(end.failure);
        word = "failed";
        if (!f.reason.empty()) word += ": " + f.reason;
        operation = f.operation;
        path = f.path;
        const std::size_t start = NameStart(path);
        if (start > 1 && start < path.size()) {
          folder = path.substr(0, start - 1);
          separator = path.substr(start - 1, 1);
          name = path.substr(start);
        } else {
          name = path;
        }
        if (!s.scanned) break;
        done.push_back({"", ofTotal + " before it", 0});
        lesser();
        break;
      }
    }
    for (const LeftKind& k : s.left.kinds)
      (k.media ? kinds : otherKinds).push_back(Number(k.files) + " " + Printable(ExtensionLabel(k.extension)));
  }

  bool HasFolders() const { return !folder.empty(); }

  std::string ShownPath(const Shape& shape) const {
    // The end of a name tells files apart ("IMG-…-WA0046.jpg"); its start
    // is often the same for many.
    if (shape.nameKeep != kAll) {
      const std::vector<std::size_t> starts = Starts(name);
      const std::size_t count = starts.size() - 1;
      return std::string(kEllipsis) + name.substr(starts[count - std::min(count, shape.nameKeep)]);
    }
    if (shape.folderKeep != kAll && HasFolders()) return ShortenMiddle(folder, shape.folderKeep) + separator + name;
    return path;
  }

  std::string Line(const Shape& shape) const {
    std::string line = word;
    if (!operation.empty() || !path.empty()) {
      line += " (" + operation;
      if (!path.empty()) {
        if (!operation.empty()) line += ' ';
        line += '\'' + ShownPath(shape) + '\'';  // chars: of "'" + string GCC 12 warns falsely (-Wrestrict)
      }
      line += ")";
    }
    // The first clause follows the first word after ": ", a failure's
    // words after "; ".
    bool first = true;
    const auto clause = [&](const std::string& before, const std::string& text) {
      line += first ? (failed ? "; " : ": ") : before;
      line += text;
      first = false;
    };
    for (const Part& part : done)
      if (part.rank < shape.done) clause(part.before, part.text);
    const auto left = [&](const std::string& head, const std::vector<std::string>& list, const Shape& s) {
      std::string text = head + (s.inInput ? " in the input" : "");
      if (s.kinds == 0) return text;
      text += " (";
      for (std::size_t i = 0; i < list.size() && i < s.kinds; ++i) text += (i ? ", " : "") + list[i];
      if (s.kinds < list.size()) text += ", " + std::string(kEllipsis);
      return text + ")";
    };
    if (!leftHead.empty() && shape.left) clause("; ", left(leftHead, kinds, shape));
    if (shape.tip) {
      if (!othersHead.empty()) clause("; ", left(othersHead, otherKinds, Shape{}));
      if (!hint.empty()) clause("; ", "to collect them: " + hint);
    }
    return line;
  }

  bool failed;
  std::string word;  // "finished", or "failed: " and the reason
  std::string operation, path;
  std::string folder, separator, name;  // the path's parts; no folder for a path without one
  // What was done, in the order shown; the parts ranked below shape.done
  // are shown.
  struct Part {
    std::string before;  // ", " or "; " after another part
    std::string text;
    std::size_t rank;
  };
  std::vector<Part> done;
  std::string leftHead;                 // "11 photos and videos left"
  std::vector<std::string> kinds;       // of the photos and videos: "5 .HEIC"
  std::string othersHead;               // "9 other files left"
  std::vector<std::string> otherKinds;  // "6 .nomedia"
  std::string hint;                     // the command that would collect the photos and videos left
};

}  // namespace

Failure DescribeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileOperationError& f) {
    return {Reason(f.Reason().message()), f.OperationText(), pathtext::ToUtf8(f.FilePath())};
  } catch (const std::exception& x) {
    return {Reason(x.what()), {}, {}};
  } catch (...) {
    return {};
  }
}

std::string FailureText(const Failure& failure) { return EndText(RunEnd{RunEnd::How::Failed, false, {}, failure}); }

std::string FittedFailureText(const Failure& failure, const FitsLine& fits) {
  return FittedEndText(RunEnd{RunEnd::How::Failed, false, {}, failure}, fits);
}

std::string EndText(const RunEnd& end) { return Pieces(end).Line(Shape{}); }

std::string FittedEndText(const RunEnd& end, const FitsLine& fits) {
  const Pieces p(end);
  Shape shape;
  shape.tip = false;
  std::string line = p.Line(shape);
  if (fits(line)) return line;
  const auto fitsWith = [&](Shape s) { return fits(p.Line(s)); };

  if (p.failed) {
    // The path's folders give way first, then the counts.
    const std::size_t folders = CharacterCount(p.folder);
    for (std::size_t done = kRanks + 1; done-- > 0;) {
      shape.done = done;
      if (p.HasFolders()) {
        shape.folderKeep = 0;
        if (fitsWith(shape)) {
          shape.folderKeep = Largest(0, folders, [&](std::size_t keep) {
            Shape s = shape;
            s.folderKeep = keep;
            return fitsWith(s);
          });
          return p.Line(shape);
        }
      } else if (fitsWith(shape)) {
        return p.Line(shape);
      }
    }
    // Then the file's name from its start.
    if (!p.path.empty()) {
      shape.nameKeep = 0;
      if (fitsWith(shape)) {
        shape.nameKeep = Largest(0, CharacterCount(p.name) - 1, [&](std::size_t keep) {
          Shape s = shape;
          s.nameKeep = keep;
          return fitsWith(s);
        });
        return p.Line(shape);
      }
    }
  } else {
    // What was done stays: the extensions beyond the first give way, then
    // "in the input", then the lesser counts, then the photos and videos
    // left, their first extension before their number.
    const auto mostKinds = [&](std::size_t from) {
      shape.kinds = Largest(from, p.kinds.size(), [&](std::size_t kinds) {
        Shape s = shape;
        s.kinds = kinds;
        return fitsWith(s);
      });
    };
    if (!p.leftHead.empty()) {
      shape.kinds = 1;
      if (fitsWith(shape)) {
        mostKinds(1);
        return p.Line(shape);
      }
      shape.inInput = false;
      if (fitsWith(shape)) {
        mostKinds(1);
        return p.Line(shape);
      }
    }
    for (std::size_t done = kRanks; done-- > 1;) {
      shape.done = done;
      if (fitsWith(shape)) return p.Line(shape);
    }
    if (!p.leftHead.empty()) {
      shape.kinds = 0;
      if (fitsWith(shape)) return p.Line(shape);
      shape.left = false;
      if (fitsWith(shape)) return p.Line(shape);
    }
  }
  // Not even that fits: the line is cut at its end.
  line = p.Line(shape);
  const std::vector<std::size_t> starts = Starts(line);
  const auto cut = [&](std::size_t keep) { return line.substr(0, starts[keep]) + std::string(kEllipsis); };
  if (!fits(cut(0))) return cut(0);
  return cut(Largest(0, starts.size() - 2, [&](std::size_t keep) { return fits(cut(keep)); }));
}

std::size_t CharacterCount(std::string_view text) { return Starts(text).size() - 1; }

std::string ShortenMiddle(std::string_view text, std::size_t keep) {
  const std::vector<std::size_t> starts = Starts(text);
  const std::size_t count = starts.size() - 1;
  if (count <= keep) return std::string(text);
  const std::size_t head = keep / 3;
  const std::size_t tail = keep - head;
  std::string out(text.substr(0, starts[head]));
  out += kEllipsis;
  out += text.substr(starts[count - tail]);
  return out;
}

}  // namespace Brindlecot
