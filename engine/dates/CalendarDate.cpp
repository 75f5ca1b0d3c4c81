#include "engine/dates/CalendarDate.h"

#include <ctime>

namespace dates {
namespace {

bool Digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

bool CalendarDate::SetSubsec(std::string_view digits) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  subsecLength = static_cast<std::uint8_t>(digits.size() < kMostSubsecDigits ? digits.size() : kMostSubsecDigits);
  digits.copy(subsecDigits.data(), subsecLength);
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<CalendarDate> Checked(const CalendarDate& d) {
  if (d.year < 1800 || d.year > 9999 || d.month < 1 || d.month > 12) return std::nullopt;
  if (d.day < 0 || d.day > DaysInMonth(d.year, d.month)) return std::nullopt;
  if (d.hour < 0 || d.hour > 23 || d.minute < 0 || d.minute > 59 || d.second < 0 || d.second > 60) return std::nullopt;
  return d;
}

std::optional<CalendarDate> FromExifText(std::string_view text) {
  const std::string_view s = Trimmed(text);
  CalendarDate d;
  if (s.size() < 10 || !Digits(s, 0, 4, d.year) || !Digits(s, 5, 2, d.month) || !Digits(s, 8, 2, d.day))
    return std::nullopt;
  const char sep = s[4];
  if ((sep != ':' && sep != '-' && sep != '/') || s[7] != sep) return std::nullopt;
  if (d.day == 0) return std::nullopt;  // "2024:05:00" is none
  if (s.size() > 10) {
    // A time that is there must be one; a blank one is none.
    const std::string_view t = s.substr(10);
    if (t.find_first_not_of(" :") != std::string_view::npos) {
      if ((s[10] != ' ' && s[10] != 'T') || s.size() < 19 || !Digits(s, 11, 2, d.hour) || s[13] != ':' ||
          !Digits(s, 14, 2, d.minute) || s[16] != ':' || !Digits(s, 17, 2, d.second))
        return std::nullopt;
      d.timeKnown = true;
    }
  }
  return Checked(d);
}

std::optional<CalendarDate> FromIsoText(std::string_view text) {
  const std::string_view s = Trimmed(text);
  CalendarDate d;
  if (!Digits(s, 0, 4, d.year) || s.size() < 7 || s[4] != '-' || !Digits(s, 5, 2, d.month)) return std::nullopt;
  std::size_t at = 7;
  if (at < s.size() && s[at] == '-') {
    if (!Digits(s, at + 1, 2, d.day) || d.day == 0) return std::nullopt;
    at += 3;
    if (at < s.size() && s[at] == 'T') {
      if (!Digits(s, at + 1, 2, d.hour) || at + 3 >= s.size() || s[at + 3] != ':' || !Digits(s, at + 4, 2, d.minute))
        return std::nullopt;
      d.timeKnown = true;
      at += 6;
      if (at < s.size() && s[at] == ':') {
        if (!Digits(s, at + 1, 2, d.second)) return std::nullopt;
        at += 3;
        if (at < s.size() && s[at] == '.') {
          std::size_t end = at + 1;
          while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
          d.SetSubsec(s.substr(at + 1, end - at - 1));
        }
      }
    }
  }
  // What may follow: fractions of a second, a zone; nothing else.
  if (at < s.size()) {
    const char c = s[at];
    if (c != '.' && c != 'Z' && c != '+' && c != '-') return std::nullopt;
  }
  return Checked(d);
}

std::optional<CalendarDate> LocalFromUnixSeconds(std::int64_t seconds) {
  // Past 9999 no folder name has four digits; before 1800 is no photo's.
  if (seconds < -5364662400LL || seconds > 253402300799LL) return std::nullopt;
  std::tm local{};
#ifdef _WIN32
  // Windows' C library refuses times before 1970: such a time is read 400
  // years on, where the calendar and its weekdays repeat, and brought back.
  constexpr std::int64_t k400Years = std::int64_t{146097} * 86400;
  const bool shifted = seconds < 0;
  const std::time_t t = static_cast<std::time_t>(shifted ? seconds + k400Years : seconds);
  if (localtime_s(&local, &t) != 0) return std::nullopt;
  if (shifted) local.tm_year -= 400;
#else
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (!localtime_r(&t, &local)) return std::nullopt;
#endif
  return Checked(
      {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, true});
}

namespace {

constexpr std::int64_t kDay = 86400;

// Seconds since 1970 of a clock's reading, where it is one that was ever set.
std::optional<std::int64_t> SetClock(std::int64_t seconds, std::int64_t epoch) {
  if (seconds >= 0 && seconds < kDay) return std::nullopt;
  // Far beyond any four-digit year from any epoch: kept from overflowing.
  constexpr std::int64_t kFar = std::int64_t{1} << 50;
  if (seconds < -kFar || seconds > kFar) return std::nullopt;
  // A muxer that turns an unset Unix time (0, or a clock that started from
  // it) into its own clock writes the first day of 1970 there: never set either.
  const std::int64_t sinceUnix = epoch + seconds;
  if (sinceUnix >= kUnixEpoch && sinceUnix < kUnixEpoch + kDay) return std::nullopt;
  return sinceUnix;
}

}  // namespace

std::optional<CalendarDate> FromClock(std::int64_t seconds, std::int64_t epoch) {
  const auto sinceUnix = SetClock(seconds, epoch);
  if (!sinceUnix) return std::nullopt;
  return LocalFromUnixSeconds(*sinceUnix);
}

std::optional<CalendarDate> WallFromClock(std::int64_t seconds, std::int64_t epoch) {
  const auto sinceUnix = SetClock(seconds, epoch);
  // Past 9999 no folder name has four digits; before 1800 is no photo's.
  if (!sinceUnix || *sinceUnix < -5364662400LL || *sinceUnix > 253402300799LL) return std::nullopt;
  // The civil calendar from a count of days (proleptic Gregorian), with no
  // zone in between: the C library's gmtime differs across platforms before 1970.
  std::int64_t days = *sinceUnix / kDay, rest = *sinceUnix % kDay;
  if (rest < 0) rest += kDay, --days;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CalendarDate d;
  d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
  d.hour = static_cast<int>(rest / 3600);
  d.minute = static_cast<int>(rest / 60 % 60);
  d.second = static_cast<int>(rest % 60);
  d.timeKnown = true;
  return Checked(d);
}

int CurrentYear() {
  const auto d = LocalFromUnixSeconds(static_cast<std::int64_t>(std::time(nullptr)));
  return d ? d->year : 2000;
}

}  // namespace dates
