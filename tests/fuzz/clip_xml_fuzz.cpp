// libFuzzer target: the clip XML reader on any bytes, as any .XML beside a
// video could hold. Aborts on the first input that breaks an invariant.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClipXmlCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string why = fuzzcheck::CheckClipXml(data, size);
  if (!why.empty()) {
    std::fprintf(stderr, "clip XML reader broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
