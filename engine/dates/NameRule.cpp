#include "engine/dates/NameRule.h"

#include <type_traits>

namespace dates {

namespace {

using pathtext::kSep;

}  // namespace

bool IsReservedDeviceName(PathView s) {
  auto upper = [](PathChar c) { return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c; };
  auto is = [&](const char* word) {
    std::size_t i = 0;
    for (; word[i]; ++i)
      if (i >= s.size() || upper(s[i]) != static_cast<PathChar>(word[i])) return false;
    return i == s.size();
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
  if (s.size() == 4 && s[3] >= '1' && s[3] <= '9') {
    const PathView head = s.substr(0, 3);
    auto headIs = [&](const char* w) {
      return upper(head[0]) == PathChar(w[0]) && upper(head[1]) == PathChar(w[1]) && upper(head[2]) == PathChar(w[2]);
    };
    return headIs("COM") || headIs("LPT");
  }
  return false;
}

bool NameRuleFolders(PathView name, Path& year, Path& month, Path* day) {
  const auto dash1 = name.find(PathChar('-'));
  const auto dash2 = dash1 == PathView::npos ? PathView::npos : name.find(PathChar('-'), dash1 + 1);
  const bool threePieces = dash2 != PathView::npos && name.find(PathChar('-'), dash2 + 1) == PathView::npos;
  if (!threePieces) return false;
  const PathView middle = name.substr(dash1 + 1, dash2 - dash1 - 1);
  if (pathtext::Utf16Length(middle) == 8 && pathtext::Utf16Slice(middle, 0, 4, year) &&
      pathtext::Utf16Slice(middle, 4, 2, month) && IsSafeFolderName(year) && IsSafeFolderName(month)) {
    if (day && (!pathtext::Utf16Slice(middle, 6, 2, *day) || !IsSafeFolderName(*day))) day->clear();
    return true;
  }
  year.clear();
  month.clear();
  return false;
}

bool IsSafeFolderName(PathView s) {
  if (s.empty() || s == BC_PATH(".") || s == BC_PATH("..")) return false;
  for (PathChar c : s) {
    if (static_cast<std::make_unsigned_t<PathChar>>(c) < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' ||
        c == '/' || c == '\\' || c == '|' || c == '?' || c == '*' || c == kSep)
      return false;
  }
  if (s.back() == '.' || s.back() == ' ') return false;
  return !IsReservedDeviceName(s);
}

}  // namespace dates
