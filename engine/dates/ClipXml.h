#pragma once
// The XML a Sony video camera writes beside each clip (XDCAM, XAVC:
// C0001M01.XML beside C0001.MP4): its root NonRealTimeMeta and, as a child
// of the root, <CreationDate value="2024-06-01T00:30:00+02:00"/>.
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/dates/CalendarDate.h"

namespace dates {

// A clip's XML is a few KiB; a larger file is none.
inline constexpr std::size_t kMostClipXmlBytes = std::size_t{1} << 20;

// The CreationDate value as written (the wall time where the clip was shot,
// its offset left). None where `text` is no clip XML (another root), where
// the document is cut short or malformed before its root closes, or where
// the root holds no CreationDate with a date in it. Read in one pass, with
// no allocation; comments, CDATA and processing instructions are stepped over.
std::optional<CalendarDate> ClipXmlDate(std::string_view text);

}  // namespace dates
