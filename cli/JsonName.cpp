#include "cli/JsonName.h"

#include "cli/Escape.h"

namespace cli {

namespace {
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto b = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      unsigned d = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else {
        const char* at = pad ? nullptr : std::char_traits<char>::find(kDigits, 64, c);
        if (!at) return std::nullopt;
        d = static_cast<unsigned>(at - kDigits);
      }
      v = (v << 6) | d;
    }
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

void PutName(nlohmann::ordered_json& j, const char* key, const Path& path) {
  const std::string utf8 = pathtext::ToUtf8(path);
  if (ValidUtf8(utf8)) {
    j[key] = utf8;
  } else {
    j[key] = Utf8Replaced(utf8);
    j[std::string(key) + "_bytes"] = Base64(utf8);
  }
}

std::optional<Path> GetName(const nlohmann::json& j, const char* key) {
  const auto bytes = j.find(std::string(key) + "_bytes");
  if (bytes != j.end()) {
    if (!bytes->is_string()) return std::nullopt;
    const auto raw = FromBase64(bytes->get_ref<const std::string&>());
    if (!raw) return std::nullopt;
    return pathtext::FromUtf8(*raw);
  }
  const auto text = j.find(key);
  if (text == j.end() || !text->is_string()) return std::nullopt;
  return pathtext::FromUtf8(text->get_ref<const std::string&>());
}

std::string JsonLine(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace cli
