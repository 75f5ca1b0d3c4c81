// libFuzzer target: the hash list reader on any bytes. Aborts on the first
// input that breaks an invariant; libFuzzer then saves it as a crash file.
#include <cstdio>
#include <cstdlib>

#include "HashListCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string why = fuzzcheck::CheckHashList(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "hash list reader broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
