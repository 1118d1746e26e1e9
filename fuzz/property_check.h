// A broken property aborts with the file and line, so libFuzzer keeps the
// input that broke it (an assert would vanish from a release build).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace plorix::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "property broken at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace plorix::fuzz

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) ::plorix::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)
