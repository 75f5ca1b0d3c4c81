// libFuzzer target: the destination rule on any path. Aborts on the first
// input that breaks an invariant; libFuzzer then saves it as a crash file.
#include <cstdio>
#include <cstdlib>

#include "DestinationRuleCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const Path source = fuzzcheck::SourceFromBytes(data, size);
  const std::string why = fuzzcheck::CheckDestinationRule(source);
  if (!why.empty()) {
    std::fprintf(stderr, "destination rule broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
