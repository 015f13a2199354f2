// Where a test makes Halvane's own code fail: a program that defines hv2::testFault (a test
// does) has it called with the name of the point just before the code there runs; what it
// throws reaches the exception mapping of the C entry or callback around it as a fault of the
// code would. No library defines it, so in every other program the weak reference is null and
// nothing is called.
#pragma once

namespace hv2 {
__attribute__((weak, visibility("hidden"))) void testFault(const char *where);
inline void faultPoint(const char *where) {
  if (testFault != nullptr) testFault(where);
}
}  // namespace hv2
