#include "engine/dates/Camera.h"

#include "base/Utf8.h"

namespace dates {

std::string CameraText(std::string_view raw) {
  if (raw.size() > Camera::kMostBytes) raw = raw.substr(0, Camera::kMostBytes);
  raw = raw.substr(0, raw.find('\0'));
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const auto cp = utf8::Decode(raw, i);
    // C0 and C1 controls, DEL, and the line and paragraph separators.
    const char32_t c = cp.value;
    const bool printable = cp.valid && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0x2028 &&
                           c != 0x2029 && c != 0xFEFF;
    if (printable) out.append(raw.substr(i, cp.length));
    i += cp.length;
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace dates
