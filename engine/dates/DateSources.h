#pragma once
// Where a file's year and month folders come from: a list of sources tried
// in order, the first that gives a date deciding. Only that step of the
// destination rule depends on them; the kind and WhatsApp folders do not.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/PathText.h"
#include "engine/dates/CalendarDate.h"
#include "engine/dates/Camera.h"

enum class DateSource : unsigned char {
  Name,      // the rule runs always used: "x-YYYYMMDD-y", its quirks included
  NameAny,   // a calendar date written in the name as phones and cameras write it
  Taken,     // the date taken, from the file's own metadata
  Modified,  // the file's modification time, in local time
};

inline constexpr DateSource kDateSources[] = {DateSource::Name, DateSource::NameAny, DateSource::Taken,
                                              DateSource::Modified};

// "name", "name-any", "taken", "modified": the names a user writes.
std::string_view DateSourceName(DateSource s);
std::optional<DateSource> DateSourceNamed(std::string_view name);
// A comma-separated list of names ("taken,name-any"), in order. None on an
// unknown name, a repeated one or an empty piece; `bad` then holds it.
std::optional<std::vector<DateSource>> ParseDateSources(std::string_view list, std::string& bad);

// What dated a file: the source, the year and month as "YYYY-MM" in UTF-8
// (the name rule's pieces as written) and the day ("17") where the source
// knows it; none where the file goes to others/. The time of day ("HHMMSS")
// where the deciding source knows one: never the name rule; name-any where
// a time follows the date in the name; taken where the metadata writes one
// (a movie's header always does); modified always. The fraction of its
// second as the source writes it ("123": EXIF's SubSecTimeOriginal, an ISO
// time's ".123", the milliseconds in a Pixel's name), only with a time.
struct FileDate {
  std::optional<DateSource> from;
  std::string yearMonth;
  std::string day;
  std::string time{};
  std::string subsec{};

  // "YYYY-MM-DD", or "YYYY-MM" where the day is unknown.
  std::string Text() const { return day.empty() ? yearMonth : yearMonth + "-" + day; }

  friend bool operator==(const FileDate&, const FileDate&) = default;
};

namespace dates {

// A calendar date in the file name `name` (no folders), as phones, cameras,
// screenshot tools and messengers write it, with a year from 1970 to
// `latestYear`; none where the name holds no such date. Its time is known
// where NameAnyDateTime finds one.
std::optional<CalendarDate> NameAnyDate(PathView name, int latestYear);
// The same date where the name also gives its time, right after it
// (VID_20240601_001600.mp4, PXL_20240102_030405678.mp4, signal-2024-05-17-
// 123456.mp4, "WhatsApp Video 2024-05-17 at 12.34.56.mp4"); else none.
std::optional<CalendarDate> NameAnyDateTime(PathView name, int latestYear);

// The year, month and day folders of `source` (its full path) by the
// sources `from`, tried in order; empty where none gives a date. The day
// is empty where the deciding source knows none (an XMP date may stop at
// the month); with `needDay` such a source is passed over, as a folder
// named by the day could not be made from it.
struct YearMonthFolders {
  Path year, month, day;
  FileDate date;
};
// The date taken falls back to the first of `sidecars` (the files beside
// it that belong to it) that tells one. With `camera`, the camera that
// `source` names is told there too (empty where none): from the date
// taken's own pass where that source was tried, else by one read of the
// file (CameraOf); without it nothing is read for it.
YearMonthFolders FoldersFor(const Path& source, const std::vector<DateSource>& from, bool needDay = false,
                            std::span<const Path> sidecars = {}, Camera* camera = nullptr);

// Files counted by what dated them, for a run's summary.
class DateTally {
 public:
  void Add(const FileDate& d);
  std::size_t Count(DateSource s) const { return counts_[static_cast<std::size_t>(s)]; }
  std::size_t Undated() const { return undated_; }
  // "dates: 1204 taken, 37 name-any, 12 modified, 3 in others/": the
  // sources in the order given, those that dated no file left out.
  std::string Summary(const std::vector<DateSource>& order) const;

 private:
  std::array<std::size_t, std::size(kDateSources)> counts_{};
  std::size_t undated_ = 0;
};

}  // namespace dates
