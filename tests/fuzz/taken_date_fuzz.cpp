// libFuzzer target: the date reader on any bytes, as any file could hold.
// Aborts on the first input that breaks an invariant.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TakenDateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string why = fuzzcheck::CheckTakenDate(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "date reader broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
