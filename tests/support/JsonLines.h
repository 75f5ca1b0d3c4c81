#pragma once
// The records of JSON Lines output, one per line, as a script reads them.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace support {

inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(nlohmann::json::parse(text.substr(at, end - at)));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

}  // namespace support
