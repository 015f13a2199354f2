// Internal: conversions of SQL doubles to integers that are defined for every input. A value
// that is not finite, or whose integer part the target type cannot hold, is refused; the
// caller answers NULL (or its own error value) instead.
#ifndef QUORVEX_SQL_FLOAT_TO_INT_HPP
#define QUORVEX_SQL_FLOAT_TO_INT_HPP

#include <cmath>
#include <limits>

namespace quorvex::sqlfn {

// true when x truncated toward zero is a value of Int.
template <typename Int>
constexpr bool fitsInteger(double x) {
  static_assert(std::numeric_limits<Int>::is_signed && std::numeric_limits<Int>::is_integer);
  // The smallest value is a power of two and exact as a double; the bound above is its negation.
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  return std::isfinite(x) && x >= low && x < -low;
}

// x truncated toward zero into *out, or false (out untouched).
template <typename Int>
bool truncateToInteger(double x, Int *out) {
  if (!fitsInteger<Int>(x)) return false;
  *out = static_cast<Int>(x);
  return true;
}

}  // namespace quorvex::sqlfn

#endif
