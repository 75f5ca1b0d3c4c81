#pragma once
// A date as a camera, a phone or a file system tells it, and the checks
// that turn blank, zeroed and impossible ones into no date.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dates {

// A wall-clock date and time. Day 0 where only the year and month are
// known (an XMP date may stop there); the time is 0:00:00 and `timeKnown`
// false where the source tells no time of day, so that midnight as written
// is told apart from none.
struct CalendarDate {
  static constexpr std::size_t kMostSubsecDigits = 9;

  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool timeKnown = false;
  // The fraction of the second as written ("050" of 10:11:12.050), at most
  // nine digits (nanoseconds); none where the source tells none.
  std::array<char, kMostSubsecDigits> subsecDigits{};
  std::uint8_t subsecLength = 0;

  std::string_view Subsec() const { return {subsecDigits.data(), subsecLength}; }
  // Keeps the first nine of `digits` where they are all ASCII digits and
  // there is at least one; false, and nothing kept, otherwise.
  bool SetSubsec(std::string_view digits);

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The date if every field is one a calendar and a clock have (a leap
// second allowed); a year before 1800 is none a photo or a video was taken in.
std::optional<CalendarDate> Checked(const CalendarDate& d);

// EXIF's "YYYY:MM:DD HH:MM:SS" (and the "-" or "/" some writers use in the
// date), as written: the camera's wall time. The time may be blank or left
// out: the date then knows no time of day.
std::optional<CalendarDate> FromExifText(std::string_view text);

// ISO 8601 as XMP and QuickTime's keys write it: "YYYY-MM[-DD[THH:MM[:SS
// [.fff]]]]" with any zone, used as written (the local time where it was taken).
// The time is known where THH:MM is written; the fraction kept as its digits.
std::optional<CalendarDate> FromIsoText(std::string_view text);

// Seconds since 1970-01-01 UTC, in this machine's local time: a clock's
// reading, so always with its time of day.
std::optional<CalendarDate> LocalFromUnixSeconds(std::int64_t seconds);

// Where the binary clocks of files count from, in seconds since 1970-01-01 UTC.
inline constexpr std::int64_t kUnixEpoch = 0;
inline constexpr std::int64_t kEpoch1601 = -11644473600;  // Windows FILETIME, ASF
inline constexpr std::int64_t kEpoch1904 = -2082844800;   // QuickTime and MP4 headers
inline constexpr std::int64_t kEpoch2001 = 978307200;     // Matroska

// A binary clock's reading, whole seconds since `epoch` in UTC, in this
// machine's local time. A reading within the first day after its epoch is
// a clock that was never set (a zeroed field, a camera whose clock started
// from nothing): none, not a date in that day or, west of Greenwich, in
// the month before it. So is one within the first day of 1970 (UTC),
// whatever its epoch: Unix time 0 carried into this clock.
std::optional<CalendarDate> FromClock(std::int64_t seconds, std::int64_t epoch);

// The same reading where the clock was set to the camera's own wall time,
// not UTC (a GoPro's movie header): the date as written, in no zone, with
// the same readings refused as never set.
std::optional<CalendarDate> WallFromClock(std::int64_t seconds, std::int64_t epoch);

// The current year in local time.
int CurrentYear();

}  // namespace dates
