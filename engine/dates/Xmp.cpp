// Dates in an XMP packet, written as an attribute (exif:DateTimeOriginal=
// "...") or as an element (<exif:DateTimeOriginal>...</...>).
#include "engine/dates/Containers.h"

namespace dates {
namespace {

std::optional<CalendarDate> Property(std::string_view packet, std::string_view name) {
  for (std::size_t at = packet.find(name); at != std::string_view::npos; at = packet.find(name, at + 1)) {
    // Not the end of a longer name ("xmp:CreateDate" inside "...xmp:CreateDateX").
    std::size_t i = at + name.size();
    if (at > 0 && packet[at - 1] != '<' && packet[at - 1] != ' ' && packet[at - 1] != '\n' &&
        packet[at - 1] != '\t' && packet[at - 1] != '\r')
      continue;
    while (i < packet.size() && (packet[i] == ' ' || packet[i] == '\n' || packet[i] == '\r' || packet[i] == '\t')) ++i;
    if (i >= packet.size()) return std::nullopt;
    std::string_view value;
    if (packet[i] == '=') {
      ++i;
      while (i < packet.size() && packet[i] == ' ') ++i;
      if (i >= packet.size() || (packet[i] != '"' && packet[i] != '\'')) continue;
      const auto end = packet.find(packet[i], i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      value = packet.substr(i + 1, end - i - 1);
    } else if (packet[i] == '>') {
      const auto end = packet.find('<', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      value = packet.substr(i + 1, end - i - 1);
    } else {
      continue;
    }
    if (auto d = FromIsoText(value)) return d;
    if (auto d = FromExifText(value)) return d;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CalendarDate> XmpDate(std::string_view packet) {
  if (auto d = Property(packet, "exif:DateTimeOriginal")) return d;
  return Property(packet, "xmp:CreateDate");
}

}  // namespace dates
