// What the fault tests throw at a seam of the libraries' code: a std::out_of_range or a
// std::runtime_error with a test's own text, an exception that is no std::exception, or
// std::bad_alloc, and the names of those kinds for parameterised tests.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace thrown_faults {

enum class Throw { OutOfRange, Runtime, NotStd, BadAlloc };

[[noreturn]] inline void raise(Throw kind, const char *out_of_range, const char *runtime) {
  switch (kind) {
    case Throw::OutOfRange: throw std::out_of_range(out_of_range);
    case Throw::Runtime: throw std::runtime_error(runtime);
    case Throw::NotStd: throw 42;
    case Throw::BadAlloc: break;
  }
  throw std::bad_alloc();
}

inline std::string nameOf(Throw kind) {
  const char *const names[] = {"OutOfRange", "Runtime", "NotStd", "BadAlloc"};
  return names[static_cast<int>(kind)];
}

}  // namespace thrown_faults
