#include "SidecarDateCheck.h"

#include "engine/dates/SidecarDate.h"

namespace fuzzcheck {

std::string CheckSidecarDate(const unsigned char* data, std::size_t size) {
  dates::MemorySource first(data, size);
  const auto date = dates::SidecarDate(first);
  if (date && dates::Checked(*date) != date) return "a date no calendar has";
  // Nothing is kept between files: the same bytes, the same answer.
  dates::MemorySource again(data, size);
  if (dates::SidecarDate(again) != date) return "another answer for the same bytes";
  return "";
}

}  // namespace fuzzcheck
