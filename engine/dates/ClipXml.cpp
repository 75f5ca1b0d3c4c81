// A Sony clip's XML, read by a scanner of its own rather than an XML
// library: only the root's name and one attribute of one of its children
// count, the files are machine-written and small, and a scanner that only
// steps forward through the text costs its length once whatever it holds.
#include "engine/dates/ClipXml.h"

namespace dates {
namespace {

constexpr std::string_view kRoot = "NonRealTimeMeta", kCreation = "CreationDate", kValue = "value";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) {
  return !IsSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' && c != '?' &&
         c != '!';
}

// A name without its namespace prefix.
std::string_view Local(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

struct Tag {
  std::string_view name;
  bool closing = false;
  bool empty = false;                  // <name/>
  std::optional<std::string_view> value;  // its value="..." attribute
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  bool AtEnd() const { return at_ >= s_.size(); }
  bool At(std::string_view what) const { return s_.substr(at_).starts_with(what); }
  void SkipSpaces() {
    while (at_ < s_.size() && IsSpace(s_[at_])) ++at_;
  }
  void Skip(std::size_t n) { at_ += n; }
  // Past the next `close`; false where there is none.
  bool SkipPast(std::string_view close) {
    const auto end = s_.find(close, at_);
    if (end == std::string_view::npos) return false;
    at_ = end + close.size();
    return true;
  }
  // To the next '<'; false where there is none.
  bool ToMarkup() {
    const auto next = s_.find('<', at_);
    if (next == std::string_view::npos) return false;
    at_ = next;
    return true;
  }
  // A document type declaration, its internal subset in brackets stepped over whole.
  bool SkipDoctype() {
    const auto end = s_.find_first_of("[>", at_);
    if (end == std::string_view::npos) return false;
    at_ = end;
    if (s_[at_] == '[' && !SkipPast("]")) return false;
    return SkipPast(">");
  }
  // A start, end or empty tag at '<', its value attribute kept.
  bool ReadTag(Tag& tag) {
    ++at_;  // '<'
    tag = Tag{};
    if (At("/")) {
      tag.closing = true;
      ++at_;
    }
    tag.name = Name();
    if (tag.name.empty()) return false;
    for (;;) {
      const std::size_t before = at_;
      SkipSpaces();
      if (AtEnd()) return false;
      if (s_[at_] == '>') {
        ++at_;
        return true;
      }
      if (!tag.closing && At("/>")) {
        tag.empty = true;
        at_ += 2;
        return true;
      }
      // An attribute, after a blank: name = "value" or 'value'.
      if (tag.closing || at_ == before) return false;
      const std::string_view attribute = Name();
      if (attribute.empty()) return false;
      SkipSpaces();
      if (AtEnd() || s_[at_] != '=') return false;
      ++at_;
      SkipSpaces();
      if (AtEnd() || (s_[at_] != '"' && s_[at_] != '\'')) return false;
      const char quote = s_[at_++];
      const auto end = s_.find(quote, at_);
      if (end == std::string_view::npos) return false;
      const std::string_view value = s_.substr(at_, end - at_);
      if (value.find('<') != std::string_view::npos) return false;
      if (attribute == kValue && !tag.value) tag.value = value;
      at_ = end + 1;
    }
  }

 private:
  std::string_view Name() {
    const std::size_t start = at_;
    while (at_ < s_.size() && IsNameChar(s_[at_])) ++at_;
    return s_.substr(start, at_ - start);
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<CalendarDate> ClipXmlDate(std::string_view text) {
  if (text.size() > kMostClipXmlBytes) return std::nullopt;
  Scanner s(text);
  if (s.At("\xEF\xBB\xBF")) s.Skip(3);
  // The prolog: the declaration, comments, a document type, then the root.
  for (;;) {
    s.SkipSpaces();
    if (s.AtEnd() || !s.At("<")) return std::nullopt;
    bool skipped = true;
    if (s.At("<?"))
      skipped = s.SkipPast("?>");
    else if (s.At("<!--"))
      skipped = s.SkipPast("-->");
    else if (s.At("<!"))
      skipped = s.SkipDoctype();
    else
      break;
    if (!skipped) return std::nullopt;
  }
  Tag root;
  if (!s.ReadTag(root) || root.closing || Local(root.name) != kRoot || root.empty) return std::nullopt;
  // The root's content up to its end tag: only a CreationDate directly
  // inside it counts, the first one.
  std::size_t depth = 1;
  bool seen = false;
  std::optional<std::string_view> created;
  while (depth > 0) {
    if (!s.ToMarkup()) return std::nullopt;
    bool skipped = true;
    if (s.At("<!--"))
      skipped = s.SkipPast("-->");
    else if (s.At("<![CDATA["))
      skipped = s.SkipPast("]]>");
    else if (s.At("<?"))
      skipped = s.SkipPast("?>");
    else if (s.At("<!"))
      return std::nullopt;
    else {
      Tag tag;
      if (!s.ReadTag(tag)) return std::nullopt;
      if (tag.closing) {
        if (--depth == 0 && tag.name != root.name) return std::nullopt;
        continue;
      }
      if (depth == 1 && !seen && Local(tag.name) == kCreation) {
        seen = true;
        created = tag.value;
      }
      if (!tag.empty) ++depth;
      continue;
    }
    if (!skipped) return std::nullopt;
  }
  if (!created) return std::nullopt;
  return FromIsoText(*created);
}

}  // namespace dates
