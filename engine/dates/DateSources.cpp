#include "engine/dates/DateSources.h"

#include <cstdio>

#include "engine/dates/NameRule.h"
#include "engine/fs/FileSystem.h"
#include "engine/dates/SidecarDate.h"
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

namespace {

bool Digits(PathView name, std::size_t at, std::size_t n) {
  if (at + n > name.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (!IsDigit(name[i])) return false;
  return true;
}

// The time written after a date that ends at `at`, as phones write it: one
// separator ('_', '-', ' ', 'T', or " at ") then hhmmss (and milliseconds:
// a run of 6 or 9 digits), or hh, mm and ss joined by one '.', '-', ':' or
// '_' (WhatsApp's "at 12.34.56", Telegram's "12-34-56").
bool TimeAfter(PathView name, std::size_t at, CalendarDate& d) {
  if (at < name.size() && name.substr(at).starts_with(BC_PATH(" at ")))
    at += 4;
  else if (at < name.size() && (name[at] == '_' || name[at] == '-' || name[at] == ' ' || name[at] == 'T'))
    ++at;
  else
    return false;
  std::size_t run = 0;
  while (at + run < name.size() && IsDigit(name[at + run])) ++run;
  CalendarDate t = d;
  if (run == 6 || run == 9) {
    t.hour = Value(name, at, 2), t.minute = Value(name, at + 2, 2), t.second = Value(name, at + 4, 2);
    if (run == 9) t.SetSubsec(pathtext::ToUtf8(name.substr(at + 6, 3)));
  } else if (run == 2 && Digits(name, at + 3, 2) && Digits(name, at + 6, 2)) {
    const PathChar sep = name[at + 2];
    const bool joined = (sep == '.' || sep == '-' || sep == ':' || sep == '_') && name[at + 5] == sep &&
                        (at + 8 == name.size() || !IsDigit(name[at + 8]));
    if (!joined) return false;
    t.hour = Value(name, at, 2), t.minute = Value(name, at + 3, 2), t.second = Value(name, at + 6, 2);
  } else {
    return false;
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  t.timeKnown = true;
  d = t;
  return true;
}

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
// The first such date, its time known where one came with it (TimeAfter),
// with the milliseconds of a 9- or 17-digit run.
std::optional<CalendarDate> FirstNameDate(PathView name, int latestYear) {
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
        d.timeKnown = true;
        if (length == 17) d.SetSubsec(pathtext::ToUtf8(name.substr(start + 14, 3)));
      }
      if (d.day != 0)
        if (auto ok = InRange(d, latestYear)) {
          if (length == 8) TimeAfter(name, i, *ok);
          return ok;
        }
    } else if (length == 4 && i + 6 <= name.size()) {
      const PathChar sep = name[i];
      const bool joined = (sep == '-' || sep == '_' || sep == '.') && IsDigit(name[i + 1]) && IsDigit(name[i + 2]) &&
                          name[i + 3] == sep && IsDigit(name[i + 4]) && IsDigit(name[i + 5]) &&
                          (i + 6 == name.size() || !IsDigit(name[i + 6]));
      if (joined) {
        CalendarDate d{Value(name, start, 4), Value(name, i + 1, 2), Value(name, i + 4, 2)};
        if (d.day != 0)
          if (auto ok = InRange(d, latestYear)) {
            TimeAfter(name, i + 6, *ok);
            return ok;
          }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<CalendarDate> NameAnyDate(PathView name, int latestYear) { return FirstNameDate(name, latestYear); }

std::optional<CalendarDate> NameAnyDateTime(PathView name, int latestYear) {
  auto d = FirstNameDate(name, latestYear);
  if (!d || !d->timeKnown) return std::nullopt;
  return d;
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

// Seconds from 1970-01-01 to a wall-clock date read as if it were UTC.
std::int64_t AsUtcSeconds(const CalendarDate& d) {
  int y = d.year - (d.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (d.month + (d.month > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t days = std::int64_t{era} * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return days * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
}

// A Sony clip's XML (C0001M01.XML) writes the wall time where the clip was
// shot, its offset beside it; its movie header holds the same moment in UTC.
std::optional<CalendarDate> ClipXmlTaken(std::span<const Path> sidecars) {
  for (const Path& s : sidecars) {
    const PathView name = pathtext::LastPiece(s, pathtext::kSep);
    if (name.size() > 4 && pathtext::AsciiFolded(name.substr(name.size() - 4)) == BC_PATH(".xml"))
      if (auto d = SidecarDate(s)) return d;
  }
  return std::nullopt;
}

// Where the movie header's UTC time alone dates a video, two records of the
// zone it was shot in come first: this machine's zone would move a clip
// shot near midnight into another day, even another month. A clip's XML
// beside it decides. Android writes the header in UTC and names the file by
// the phone's own clock, so the name keeps the day where the video was
// shot: a name within 14 hours of the header (the widest zone offsets there
// are) is that same moment in the phone's zone, and decides.
std::optional<CalendarDate> TakenDateNamed(const Path& source, PathView name, std::span<const Path> sidecars,
                                           Camera* camera) {
  TakenReading taken = ReadTaken(source, camera != nullptr);
  if (camera) *camera = std::move(taken.camera);
  if (!taken.movieHeaderUtc) return taken.date;
  if (auto d = ClipXmlTaken(sidecars)) return d;
  const auto named = NameAnyDateTime(name, LatestYear());
  if (!named) return taken.date;
  const std::int64_t apart = AsUtcSeconds(*named) - *taken.movieHeaderUtc;
  constexpr std::int64_t kWidestOffset = 14 * 3600;
  return apart >= -kWidestOffset && apart <= kWidestOffset ? named : taken.date;
}

// A sidecar's date where the file holds none: an XMP's or a Takeout JSON's,
// else, for a camera's thumbnail (a JPEG beside its video), its own.
std::optional<CalendarDate> SidecarTaken(std::span<const Path> sidecars) {
  for (const Path& s : sidecars) {
    if (auto d = SidecarDate(s)) return d;
    if (auto d = TakenDate(s)) return d;
  }
  return std::nullopt;
}

// The first of `from` that dates `source`; `takenRead` set where the date
// taken's pass ran (and filled `camera`, where given).
YearMonthFolders Decide(const Path& source, const std::vector<DateSource>& from, bool needDay,
                        std::span<const Path> sidecars, Camera* camera, bool& takenRead) {
  const PathView name = pathtext::LastPiece(source, pathtext::kSep);
  YearMonthFolders f;
  for (DateSource s : from) {
    std::optional<CalendarDate> d;
    switch (s) {
      case DateSource::Name:
        if (NameRuleFolders(name, f.year, f.month, &f.day) && (!needDay || !f.day.empty())) {
          f.date = {s, pathtext::ToUtf8(f.year) + "-" + pathtext::ToUtf8(f.month), pathtext::ToUtf8(f.day)};
          return f;
        }
        f = {};
        continue;
      case DateSource::NameAny: d = NameAnyDate(name, LatestYear()); break;
      case DateSource::Taken:
        d = TakenDateNamed(source, name, sidecars, camera);
        takenRead = true;
        if (!d) d = SidecarTaken(sidecars);
        break;
      case DateSource::Modified: d = ModifiedDate(source); break;
    }
    if (d && (!needDay || d->day != 0)) {
      f.year = FourDigits(d->year);
      f.month = TwoDigits(d->month);
      if (d->day != 0) f.day = TwoDigits(d->day);
      f.date = {s, pathtext::ToUtf8(f.year) + "-" + pathtext::ToUtf8(f.month), pathtext::ToUtf8(f.day)};
      if (d->timeKnown) {
        f.date.time = pathtext::ToUtf8(TwoDigits(d->hour) + TwoDigits(d->minute) + TwoDigits(d->second));
        f.date.subsec = std::string(d->Subsec());
      }
      return f;
    }
  }
  return f;
}

}  // namespace

YearMonthFolders FoldersFor(const Path& source, const std::vector<DateSource>& from, bool needDay,
                            std::span<const Path> sidecars, Camera* camera) {
  bool takenRead = false;
  YearMonthFolders f = Decide(source, from, needDay, sidecars, camera, takenRead);
  if (camera && !takenRead) *camera = CameraOf(source);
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
