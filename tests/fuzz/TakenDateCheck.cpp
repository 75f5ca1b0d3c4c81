#include "TakenDateCheck.h"

#include <string_view>

#include "base/Utf8.h"
#include "engine/dates/TakenDate.h"

namespace fuzzcheck {
namespace {

// What a name made from it may hold: bounded, UTF-8, printable, no spaces or
// NULs at either end.
bool IsCameraText(std::string_view s) {
  if (s.size() > dates::Camera::kMostBytes || !utf8::Valid(s)) return false;
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) return false;
  for (std::size_t i = 0; i < s.size();) {
    const auto cp = utf8::Decode(s, i);
    if (cp.value < 0x20 || cp.value == 0x7F || (cp.value >= 0x80 && cp.value < 0xA0)) return false;
    i += cp.length;
  }
  return true;
}

bool IsSubsec(std::string_view s) {
  if (s.size() > dates::CalendarDate::kMostSubsecDigits) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string CheckTakenDate(const unsigned char* data, std::size_t size) {
  dates::MemorySource first(data, size);
  const auto date = dates::TakenDate(first);
  if (date && dates::Checked(*date) != date) return "a date no calendar has";
  if (date && !IsSubsec(date->Subsec())) return "a sub-second that is not up to nine digits";
  // Nothing is kept between files: the same bytes, the same answer.
  dates::MemorySource again(data, size);
  if (dates::TakenDate(again) != date) return "another answer for the same bytes";
  // The camera's pass gives the same date, and a camera fit for a name.
  dates::MemorySource withCamera(data, size);
  const auto reading = dates::ReadTaken(withCamera, /*withCamera=*/true);
  if (reading.date != date) return "another date where the camera is read too";
  if (!IsCameraText(reading.camera.make) || !IsCameraText(reading.camera.model))
    return "a make or a model too long, not UTF-8 or not printable";
  return "";
}

}  // namespace fuzzcheck
