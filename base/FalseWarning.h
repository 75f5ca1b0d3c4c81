#pragma once
// GCC 12 at -O2 and -O3, once it has inlined the standard library's string,
// vector and optional code, warns of faults that code cannot have:
// -Wrestrict on a string concatenation or assignment (GCC bugs 105329 and
// 105651: a memcpy "may overlap" by 2^63 bytes), -Warray-bounds on a
// vector's insert, -Wmaybe-uninitialized on an std::optional left empty.
// The Debug builds, where warnings are errors, never see them; the Release
// build a packager makes does. These marks silence one such warning around
// the few lines that draw it, under GCC only (Clang has no -Wrestrict, and
// would warn of the name):
//
//   BRINDLECOT_FALSE_WARNING_BEGIN("-Wrestrict")
//   std::string name = "d" + std::to_string(i) + ".jpg";
//   BRINDLECOT_FALSE_WARNING_END
//
// Each place a warning is right is mended instead.

#if defined(__GNUC__) && !defined(__clang__)
#define BRINDLECOT_PRAGMA(text) _Pragma(#text)
#define BRINDLECOT_FALSE_WARNING_BEGIN(warning) \
  _Pragma("GCC diagnostic push") BRINDLECOT_PRAGMA(GCC diagnostic ignored warning)
#define BRINDLECOT_FALSE_WARNING_END _Pragma("GCC diagnostic pop")
#else
#define BRINDLECOT_FALSE_WARNING_BEGIN(warning)
#define BRINDLECOT_FALSE_WARNING_END
#endif
