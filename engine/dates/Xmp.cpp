// Dates in an XMP packet, read in one pass over it. A property is known by
// its namespace, not its prefix: writers bind any prefix ("xap:" for the
// xmp namespace in Photoshop CS to CS3, Capture NX, Fireworks). A date is
// written as an attribute (exif:DateTimeOriginal="..."), as an element's
// text, or as the first item of an rdf:Alt, rdf:Seq or rdf:Bag inside it.
//
// Every step moves forward through the packet and nothing is searched
// twice, so a hostile packet costs its length once; a malformed one ends
// the reading with what was found before it.
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "engine/dates/Containers.h"

namespace dates {
namespace {

struct Wanted {
  std::string_view ns;
  std::string_view name;
};
// The dates taken, in order of preference.
constexpr std::array<Wanted, 3> kDates = {{
    {"http://ns.adobe.com/exif/1.0/", "DateTimeOriginal"},
    {"http://ns.adobe.com/xap/1.0/", "CreateDate"},
    {"http://ns.adobe.com/photoshop/1.0/", "DateCreated"},
}};
// The GUID of the Extended XMP that a JPEG's main packet names.
constexpr std::array<Wanted, 1> kExtended = {{{"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"}}};
constexpr int kOther = -1;
constexpr std::size_t kMostWanted = 3;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool EndsName(char c) { return IsSpace(c) || c == '=' || c == '>' || c == '/'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<CalendarDate> DateOf(std::string_view text) {
  if (auto d = FromIsoText(Trimmed(text))) return d;
  // EXIF's form may end in a blank time ("2024:05:17   :  :  "): only
  // the spaces before it go.
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  if (auto d = FromExifText(text)) return d;
  return FromExifText(Trimmed(text));
}

bool IsDate(std::string_view text) { return DateOf(text).has_value(); }

bool IsGuid(std::string_view text) {
  text = Trimmed(text);
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The values of the wanted properties: each the first that `accept` takes.
class Scanner {
 public:
  Scanner(std::string_view packet, const Wanted* wanted, std::size_t count, bool (*accept)(std::string_view))
      : p_(packet), wanted_(wanted), count_(count < kMostWanted ? count : kMostWanted), accept_(accept) {}

  // The value of the first wanted property found, in their order.
  std::optional<std::string_view> Run() {
    while (i_ < p_.size() && !found_[0]) {
      if (p_[i_] != '<') {
        const auto lt = p_.find('<', i_);
        const auto end = lt == std::string_view::npos ? p_.size() : lt;
        Text(p_.substr(i_, end - i_));
        i_ = end;
      } else if (!Markup()) {
        break;
      }
    }
    for (const auto& v : found_)
      if (v) return v;
    return std::nullopt;
  }

 private:
  struct Undo {
    int depth;
    std::string_view prefix;
    std::optional<int> before;  // none: the prefix was not bound
  };

  // Moves past what starts at '<'; false where the packet ends inside it.
  bool Markup() {
    const auto rest = p_.substr(i_);
    if (rest.starts_with("<!--")) return SkipPast("-->");
    if (rest.starts_with("<?")) return SkipPast("?>");
    if (rest.starts_with("<![CDATA[")) {
      const auto end = p_.find("]]>", i_ + 9);
      if (end == std::string_view::npos) return false;
      Text(p_.substr(i_ + 9, end - i_ - 9));
      i_ = end + 3;
      return true;
    }
    if (rest.starts_with("<!")) return SkipPast(">");
    if (rest.starts_with("</")) return EndTag();
    return StartTag();
  }

  bool SkipPast(std::string_view what) {
    const auto end = p_.find(what, i_);
    if (end == std::string_view::npos) return false;
    i_ = end + what.size();
    return true;
  }

  std::string_view Name() {
    const auto start = i_;
    while (i_ < p_.size() && !EndsName(p_[i_])) ++i_;
    return p_.substr(start, i_ - start);
  }

  void SkipSpace() {
    while (i_ < p_.size() && IsSpace(p_[i_])) ++i_;
  }

  bool EndTag() {
    i_ += 2;
    if (!SkipPast(">")) return false;
    Close();
    return true;
  }

  // Leaves the current element: its bindings end, and so does a property
  // it opened.
  void Close() {
    while (!undo_.empty() && undo_.back().depth >= depth_) {
      const auto& u = undo_.back();
      if (u.before)
        bound_[u.prefix] = *u.before;
      else
        bound_.erase(u.prefix);
      undo_.pop_back();
    }
    if (open_ != kOther && openDepth_ == depth_) open_ = kOther;
    if (depth_ > 0) --depth_;
  }

  bool StartTag() {
    ++i_;
    const auto element = Name();
    if (element.empty()) return false;
    ++depth_;
    attributes_.clear();
    bool empty = false;
    for (;;) {
      SkipSpace();
      if (i_ >= p_.size()) return false;
      if (p_[i_] == '>') {
        ++i_;
        break;
      }
      if (p_[i_] == '/') {
        if (i_ + 1 >= p_.size() || p_[i_ + 1] != '>') return false;
        i_ += 2;
        empty = true;
        break;
      }
      const auto name = Name();
      SkipSpace();
      if (name.empty() || i_ >= p_.size() || p_[i_] != '=') return false;
      ++i_;
      SkipSpace();
      if (i_ >= p_.size() || (p_[i_] != '"' && p_[i_] != '\'')) return false;
      const auto close = p_.find(p_[i_], i_ + 1);
      if (close == std::string_view::npos) return false;
      const auto value = p_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      if (name == "xmlns")
        Bind("", value);
      else if (name.starts_with("xmlns:"))
        Bind(name.substr(6), value);
      else
        attributes_.push_back({name, value});
    }
    // The tag's own bindings apply to its name and its attributes.
    for (const auto& [name, value] : attributes_)
      if (const int k = Property(name, false); k != kOther && !Found(k)) Take(k, value);
    if (const int k = Property(element, true); k != kOther && open_ == kOther) {
      open_ = k;
      openDepth_ = depth_;
    }
    if (empty) Close();
    return true;
  }

  // Only prefixes bound to a wanted namespace are kept, and those that
  // were and are bound again elsewhere: bindings of other namespaces,
  // however many, cost nothing.
  void Bind(std::string_view prefix, std::string_view uri) {
    int ns = kOther;
    for (std::size_t k = 0; k < count_; ++k)
      if (wanted_[k].ns == uri) ns = static_cast<int>(k);
    const auto it = bound_.find(prefix);
    if (ns == kOther && it == bound_.end()) return;
    undo_.push_back({depth_, prefix, it == bound_.end() ? std::nullopt : std::optional<int>(it->second)});
    bound_[prefix] = ns;
  }

  // The wanted property a qualified name is, or kOther. An element without
  // a prefix is in the default namespace; an attribute without one in none.
  int Property(std::string_view qname, bool element) const {
    const auto colon = qname.find(':');
    if (colon == std::string_view::npos && !element) return kOther;
    const auto prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    const auto local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    const auto it = bound_.find(prefix);
    if (it == bound_.end() || it->second == kOther) return kOther;
    return wanted_[static_cast<std::size_t>(it->second)].name == local ? it->second : kOther;
  }

  // Text inside an open property: its value, or an rdf:li's within it.
  void Text(std::string_view text) {
    if (open_ == kOther || Found(open_) || Trimmed(text).empty()) return;
    Take(open_, text);
    open_ = kOther;  // the first value is the property's
  }

  std::optional<std::string_view>& Found(int k) { return found_[static_cast<std::size_t>(k)]; }
  void Take(int k, std::string_view value) {
    if (accept_(value)) Found(k) = value;
  }

  std::string_view p_;
  const Wanted* wanted_;
  std::size_t count_;
  bool (*accept_)(std::string_view);
  std::size_t i_ = 0;
  int depth_ = 0;
  int open_ = kOther;
  int openDepth_ = 0;
  std::map<std::string_view, int, std::less<>> bound_;
  std::vector<Undo> undo_;
  std::vector<std::pair<std::string_view, std::string_view>> attributes_;
  std::array<std::optional<std::string_view>, kMostWanted> found_;
};

}  // namespace

std::optional<CalendarDate> XmpDate(std::string_view packet) {
  const auto value = Scanner(packet, kDates.data(), kDates.size(), IsDate).Run();
  return value ? DateOf(*value) : std::nullopt;
}

std::string XmpExtendedGuid(std::string_view packet) {
  const auto value = Scanner(packet, kExtended.data(), kExtended.size(), IsGuid).Run();
  return value ? std::string(Trimmed(*value)) : std::string();
}

}  // namespace dates
