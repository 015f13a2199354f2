// The rule for a test that cannot run here (no display, server, locale or tool), the same as
// the Python checks' testlib.skip_or_fail: outside CI it is skipped (exit code 77, which ctest
// reports as "Skipped"), with CI=true in its environment it fails; either way its reason is on
// standard output, where ctest -V and the test log show it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvanta_test {

inline constexpr int kSkipCode = 77;  // ctest's SKIP_RETURN_CODE of every registered test

inline bool UnderCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Prints the reason and gives the exit code for a program that cannot run: 77, or 1 under CI.
inline int SkipOrFail(const char *reason) {
  if (UnderCi()) {
    std::printf("FAIL: %s (under CI nothing skips)\n", reason);
    std::fflush(stdout);
    return 1;
  }
  std::printf("skipped: %s\n", reason);
  std::fflush(stdout);
  return kSkipCode;
}

}  // namespace orvanta_test
