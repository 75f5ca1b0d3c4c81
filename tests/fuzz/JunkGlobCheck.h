#pragma once
// --exclude's matcher and --skip-junk's tests, checked on any input: used by
// the libFuzzer target and by the replay of its corpus in the ordinary suite.
#include <cstddef>
#include <string>

namespace fuzzcheck {

// An input is a pattern, a newline, and a path below INPUT; the same bytes
// are a file's head for the AppleDouble test. "" when every invariant
// holds, else what broke.
std::string CheckJunkAndGlob(const unsigned char* data, std::size_t size);

}  // namespace fuzzcheck
