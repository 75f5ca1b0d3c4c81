// libFuzzer target: --exclude's matcher and --skip-junk's tests on any
// input. Aborts on the first input that breaks an invariant; libFuzzer then
// saves it as a crash file.
#include <cstdio>
#include <cstdlib>

#include "JunkGlobCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string why = fuzzcheck::CheckJunkAndGlob(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "junk or glob broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
