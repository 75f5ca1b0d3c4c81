#include "engine/dates/SidecarDate.h"
namespace dates {
std::optional<CalendarDate> SidecarDate(ByteSource&) { return std::nullopt; }
std::optional<CalendarDate> SidecarDate(const Path&) { return std::nullopt; }
}
