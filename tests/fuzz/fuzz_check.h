// The property check of the fuzz targets: a violated property must stop the
// run as a crash, so that libFuzzer saves the input, also in builds where
// assert() is compiled out.
#ifndef NMGUARD_TESTS_FUZZ_FUZZ_CHECK_H_
#define NMGUARD_TESTS_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

#endif  // NMGUARD_TESTS_FUZZ_FUZZ_CHECK_H_
