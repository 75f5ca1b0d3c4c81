#include "engine/dates/DateSources.h"

#include <cstdio>

#include "engine/dates/NameRule.h"
#include "engine/fs/FileSystem.h"
#include "engine/dates/TakenDate.h"

namespace {

constexpr std::string_view kNames[] = {"name", "name-any", "taken", "modified"};

bool IsDigit(PathChar c) { return c >= '0' && c <= '9'; }

int Value(PathView s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<int>(s[i] - '0');
  return v;
}

std::optional<dates::CalendarDate> InRange(const dates::CalendarDate& d, int latestYear) {
  if (d.year < 1970 || d.year > latestYear) return std::nullopt;
  return dates::Checked(d);
}

}  // namespace

std::string_view DateSourceName(DateSource s) { return kNames[static_cast<std::size_t>(s)]; }

std::optional<DateSource> DateSourceNamed(std::string_view name) {
  for (DateSource s : kDateSources)
    if (DateSourceName(s) == name) return s;
  return std::nullopt;
}

std::optional<std::vector<DateSource>> ParseDateSources(std::string_view list, std::string& bad) {
  std::vector<DateSource> sources;
  for (std::size_t start = 0;;) {
    const auto comma = list.find(',', start);
    const std::string_view piece = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const auto s = DateSourceNamed(piece);
    bool repeated = false;
    for (DateSource t : sources) repeated = repeated || (s && t == *s);
    if (!s || repeated) {
      bad = std::string(piece);
      return std::nullopt;
    }
    sources.push_back(*s);
    if (comma == std::string_view::npos) return sources;
    start = comma + 1;
  }
}

namespace dates {

// A run of digits is a maximal stretch of the ASCII digits 0-9: whatever
// stands on either side (a letter, a separator, the start or the end of the
// name) bounds it. A date is taken from whole runs only, never from inside
// a longer one:
//  - one run of 8 digits (YYYYMMDD), of 14 (YYYYMMDDhhmmss: DJI_2024051712
//    3456_0001, IMG20240517123456) or of 17 (the same and milliseconds),
//    the time then a real one too;
//  - three runs of 4, 2 and 2 digits joined by one and the same '-', '_'
//    or '.' (2024-05-17, photo_2024-04-17_12-34-56, 2024.03.01).
// Any other run, however long, is no date: 1715948096000 (13 digits, a
// count of milliseconds) and received_123456789012345 are refused though
// each holds eight digits that could read as one. The first run from the
// left that makes a real date wins; letters never give one ("May").
std::optional<CalendarDate> NameAnyDate(PathView name, int latestYear) {
  std::size_t i = 0;
  while (i < name.size()) {
    if (!IsDigit(name[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < name.size() && IsDigit(name[i])) ++i;
    const std::size_t length = i - start;
    if (length == 8 || length == 14 || length == 17) {
      CalendarDate d{Value(name, start, 4), Value(name, start + 4, 2), Value(name, start + 6, 2)};
      if (length > 8) {
        d.hour = Value(name, start + 8, 2);
        d.minute = Value(name, start + 10, 2);
        d.second = Value(name, start + 12, 2);
      }
      if (d.day != 0)
        if (auto ok = InRange(d, latestYear)) return ok;
    } else if (length == 4 && i + 6 <= name.size()) {
      const PathChar sep = name[i];
      const bool joined = (sep == '-' || sep == '_' || sep == '.') && IsDigit(name[i + 1]) && IsDigit(name[i + 2]) &&
                          name[i + 3] == sep && IsDigit(name[i + 4]) && IsDigit(name[i + 5]) &&
                          (i + 6 == name.size() || !IsDigit(name[i + 6]));
      if (joined) {
        CalendarDate d{Value(name, start, 4), Value(name, i + 1, 2), Value(name, i + 4, 2)};
        if (d.day != 0)
          if (auto ok = InRange(d, latestYear)) return ok;
      }
    }
  }
  return std::nullopt;
}

namespace {

Path TwoDigits(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", v);
  return pathtext::FromUtf8(text);
}

Path FourDigits(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", v);
  return pathtext::FromUtf8(text);
}

std::optional<CalendarDate> ModifiedDate(const Path& source) {
  fsys::FileState st;
  if (fsys::Current().Stat(source, st)) return std::nullopt;
  return FromClock(fsys::UnixSeconds(st.modified), kUnixEpoch);
}

int LatestYear() {
  // A run spans no new year's night that matters; asked once per process.
  static const int latest = CurrentYear() + 1;
  return latest;
}

}  // namespace

YearMonthFolders FoldersFor(const Path& source, const std::vector<DateSource>& from) {
  const PathView name = pathtext::LastPiece(source, pathtext::kSep);
  YearMonthFolders f;
  for (DateSource s : from) {
    std::optional<CalendarDate> d;
    switch (s) {
      case DateSource::Name:
        if (NameRuleFolders(name, f.year, f.month)) {
          f.date = {s, pathtext::ToUtf8(f.year) + "-" + pathtext::ToUtf8(f.month)};
          return f;
        }
        continue;
      case DateSource::NameAny: d = NameAnyDate(name, LatestYear()); break;
      case DateSource::Taken: d = TakenDate(source); break;
      case DateSource::Modified: d = ModifiedDate(source); break;
    }
    if (d) {
      f.year = FourDigits(d->year);
      f.month = TwoDigits(d->month);
      f.date = {s, pathtext::ToUtf8(f.year) + "-" + pathtext::ToUtf8(f.month)};
      return f;
    }
  }
  return f;
}

void DateTally::Add(const FileDate& d) {
  if (d.from)
    ++counts_[static_cast<std::size_t>(*d.from)];
  else
    ++undated_;
}

std::string DateTally::Summary(const std::vector<DateSource>& order) const {
  std::string text = "dates:";
  const char* sep = " ";
  for (DateSource s : order) {
    if (Count(s) == 0) continue;
    text += sep;
    text += std::to_string(Count(s));
    text += ' ';
    text += DateSourceName(s);
    sep = ", ";
  }
  text += sep;
  text += std::to_string(undated_);
  text += " in others/";
  return text;
}

}  // namespace dates
