#pragma once
// A date as the date tests write their expectations: "2024:05:17 10:11:12",
// or "none".
#include <cstdio>
#include <optional>
#include <string>

#include "engine/dates/CalendarDate.h"

namespace support {

inline std::string Show(const std::optional<dates::CalendarDate>& d) {
  if (!d) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", d->year, d->month, d->day, d->hour, d->minute,
                d->second);
  return text;
}

}  // namespace support
