#pragma once
// The hash list reader, checked on any input: used by the libFuzzer target
// and by the replay of its corpus in the ordinary suite.
#include <cstddef>
#include <string>

namespace fuzzcheck {

// An input is a hash list's bytes. "" when every invariant holds (the same
// entries however the bytes are cut into pieces, each entry read back the
// same from its escaped line), else what broke.
std::string CheckHashList(const unsigned char* data, std::size_t size);

}  // namespace fuzzcheck
