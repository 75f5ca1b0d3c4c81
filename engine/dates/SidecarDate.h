#pragma once
// STUB until the reader lands.
#include <optional>
#include "engine/fs/PathText.h"
#include "engine/dates/ByteSource.h"
#include "engine/dates/CalendarDate.h"
namespace dates {
std::optional<CalendarDate> SidecarDate(ByteSource& bytes);
std::optional<CalendarDate> SidecarDate(const Path& sidecar);
}
