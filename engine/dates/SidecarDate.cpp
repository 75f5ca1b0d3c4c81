// A sidecar's date: XMP through the packet reader every container shares
// (Xmp.cpp), a Sony clip's XML through its own scanner (ClipXml.cpp),
// Takeout's JSON through nlohmann-json's SAX parser. The parser rather than
// a scanner of our own: only the top level's photoTakenTime
// counts, so the nesting of objects, arrays and strings with their escapes
// must be followed exactly, and a document cut short or malformed must be
// refused whole; the command line already stands on the same library. The
// SAX interface keeps no tree and reports errors by return, not by throwing.
#include "engine/dates/SidecarDate.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/fs/FileSystem.h"
#include "engine/dates/ClipXml.h"
#include "engine/dates/Containers.h"

namespace dates {
namespace {

using Json = nlohmann::json;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Seconds as Takeout writes them, a decimal string: digits and a sign alone.
std::optional<std::int64_t> SecondsOf(std::string_view text) {
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

// photoTakenTime.timestamp of the top-level object, its first of each where
// a key is written twice. Every other value is only walked past.
class TakenTime {
 public:
  std::optional<std::int64_t> seconds() const { return seconds_; }

  bool null() { return Value(); }
  bool boolean(bool) { return Value(); }
  bool number_integer(Json::number_integer_t n) { return Number(n); }
  bool number_unsigned(Json::number_unsigned_t n) {
    if (n <= static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
      return Number(static_cast<std::int64_t>(n));
    return Value();
  }
  bool number_float(Json::number_float_t n, const Json::string_t&) {
    // Far past any four-digit year, and the cast kept defined.
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15) return Number(static_cast<std::int64_t>(n));
    return Value();
  }
  bool string(Json::string_t& s) {
    if (key_ == Key::kStamp) seconds_ = SecondsOf(s);
    return Value();
  }
  bool binary(Json::binary_t&) { return Value(); }

  bool start_object(std::size_t) {
    if (key_ == Key::kTaken) inTaken_ = true;
    Value();
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ == 1) inTaken_ = false;
    return true;
  }
  bool start_array(std::size_t) {
    Value();
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  // A key is always followed by its value, the next value event seen.
  bool key(Json::string_t& k) {
    key_ = Key::kOther;
    if (depth_ == 1 && k == "photoTakenTime" && !takenSeen_) {
      takenSeen_ = true;
      key_ = Key::kTaken;
    } else if (inTaken_ && depth_ == 2 && k == "timestamp" && !stampSeen_) {
      stampSeen_ = true;
      key_ = Key::kStamp;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  enum class Key { kOther, kTaken, kStamp };

  bool Number(std::int64_t n) {
    if (key_ == Key::kStamp) seconds_ = n;
    return Value();
  }
  // The pending key has had its value.
  bool Value() {
    key_ = Key::kOther;
    return true;
  }

  std::size_t depth_ = 0;  // containers open around the next event
  Key key_ = Key::kOther;
  bool takenSeen_ = false;
  bool stampSeen_ = false;
  bool inTaken_ = false;
  std::optional<std::int64_t> seconds_;
};

std::optional<CalendarDate> TakeoutDate(std::string_view json) {
  TakenTime taken;
  if (!Json::sax_parse(json.begin(), json.end(), &taken)) return std::nullopt;
  const auto seconds = taken.seconds();
  // 0 is the field written for a photo with no date, not 1970: a clock's
  // first day, as FromClock tells it.
  if (!seconds) return std::nullopt;
  return FromClock(*seconds, kUnixEpoch);
}

}  // namespace

std::optional<CalendarDate> SidecarDate(ByteSource& bytes) {
  // An XMP sidecar over kLargestPiece is a long edit history (darktable's,
  // Lightroom's local corrections) after the description that dates it: its
  // first kLargestPiece bytes are read, and the packet reader takes what it
  // found before the cut. A Takeout JSON is a few KiB; a larger one is no
  // sidecar of Takeout's, and cut it would be malformed anyway.
  const std::uint64_t size = bytes.Size();
  std::string text;
  if (!bytes.ReadString(0, size < ByteSource::kLargestPiece ? size : ByteSource::kLargestPiece, text))
    return std::nullopt;
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  std::size_t first = 0;
  while (first < body.size() && IsBlank(body[first])) ++first;
  if (first < body.size() && body[first] == '{')
    return size <= ByteSource::kLargestPiece ? TakeoutDate(body) : std::nullopt;
  if (size <= kMostClipXmlBytes)
    if (auto d = ClipXmlDate(body)) return d;
  return XmpDate(body);
}

std::optional<CalendarDate> SidecarDate(const Path& sidecar) {
  std::unique_ptr<fsys::ReadableFile> open;
  if (fsys::Current().OpenToRead(sidecar, open) || !open) return std::nullopt;
  FileSource source(std::move(open));
  return SidecarDate(source);
}

}  // namespace dates
