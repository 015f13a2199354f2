// The fixed-point number text of the text writers (see number_format.hpp).
#include "quorvex/runtime/number_format.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#include "quorvex/runtime/out_buffer.h"

namespace quorvex {

namespace {

constexpr int kMostDecimals = 1074;  // the smallest subnormal has 1074 decimals
// The largest double, about 1.8e308, has 309 digits before the point.
constexpr int kMostIntegerDigits = 309;

}  // namespace

bool appendFixedNumber(std::string &out, double value, int precision) {
  if (std::isnan(value)) {
    out += "nan";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Inf" : "Inf";
    return true;
  }
  // Negating INT_MIN would overflow, so it takes 6 instead; any other negative, such as -3,
  // becomes 3.
  if (precision < 0) precision = precision == INT_MIN ? 6 : -precision;
  if (precision > kMostDecimals) precision = kMostDecimals;
  try {
    const size_t start = out.size();
    // The 3 extra characters are for the sign, the point and the NUL written after the digits, so
    // the longest text still fits.
    const size_t room = static_cast<size_t>(kMostIntegerDigits + precision + 3);
    out.resize(start + room);
    char *first = out.data() + start;
    auto result = std::to_chars(first, first + room, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
      out.resize(start);
      return false;
    }
    *result.ptr = '\0';
    // Works on the appended tail only, whose new length is measured next: 2.5 with 3 decimals goes
    // from "2.500" to "2.5".
    veskNormalizeNumberText(first);
    out.resize(start + std::strlen(first));
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

}  // namespace quorvex
