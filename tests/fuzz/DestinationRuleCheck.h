#pragma once
// The destination rule's invariants, checked on any source path: used by the
// libFuzzer target and by the replay of its corpus in the ordinary suite.
#include <string>

#include "engine/fs/PathText.h"

namespace fuzzcheck {

// The source path a fuzz input stands for: its bytes on Linux; on Windows
// the bytes read as UTF-8 with "/" turned into the separator.
Path SourceFromBytes(const unsigned char* data, std::size_t size);

// "" when GetCorrectDir(source) keeps every invariant, else what broke.
std::string CheckDestinationRule(const Path& source);

}  // namespace fuzzcheck
