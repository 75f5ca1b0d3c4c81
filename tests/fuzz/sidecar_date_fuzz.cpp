// libFuzzer target: the sidecar reader on any bytes, as any .xmp or .json
// beside a photo could hold. Aborts on the first input that breaks an invariant.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SidecarDateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string why = fuzzcheck::CheckSidecarDate(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "sidecar reader broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
