// Where a test makes Ledgra's own code fail: a program that defines ledgra::testFault (a test
// does) has it called with the name of the point just before the code there runs; what it
// throws reaches the status mapping of the entry around it as a fault of the code would. The
// library defines none, so in every other program the weak reference is null and nothing is
// called.
#pragma once

namespace ledgra {
__attribute__((weak, visibility("hidden"))) void testFault(const char *where);
inline void faultPoint(const char *where) {
  if (testFault != nullptr) testFault(where);
}
}  // namespace ledgra
