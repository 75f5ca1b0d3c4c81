#pragma once
// File names in JSON: JSON strings hold only Unicode, names may hold any
// bytes. A name that is not valid UTF-8 is written as its text with U+FFFD
// for the bad bytes, and beside it "<key>_bytes": the bytes in base64.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/run/Outcome.h"
#include "engine/fs/PathText.h"

namespace cli {

// The names of the engine's FileOutcome actions, in --json lines and in
// journal records alike.
using ::kActionNames;

std::string Base64(std::string_view bytes);
// The bytes of `text`, or nothing when it is not base64.
std::optional<std::string> FromBase64(std::string_view text);

void PutName(nlohmann::ordered_json& j, const char* key, const Path& path);
// One line of JSON Lines: `j` on one line, and a newline.
std::string JsonLine(const nlohmann::ordered_json& j);
// The name PutName wrote under `key`, exactly; nothing when it is missing
// or not a name.
std::optional<Path> GetName(const nlohmann::json& j, const char* key);

}  // namespace cli
