#pragma once
// The clip XML reader's invariants on any bytes, for the libFuzzer target
// and the replay of its corpus.
#include <cstddef>
#include <string>

namespace fuzzcheck {

// "" when they hold, else what broke. Memory errors are the sanitizers' to find.
std::string CheckClipXml(const unsigned char* data, std::size_t size);

}  // namespace fuzzcheck
