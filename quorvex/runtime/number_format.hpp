// Internal: the fixed-point number text of the text writers.
#ifndef QUORVEX_RUNTIME_NUMBER_FORMAT_HPP
#define QUORVEX_RUNTIME_NUMBER_FORMAT_HPP

#include <string>

namespace quorvex {

// Appends `value` with `precision` decimals, correctly rounded from the double's exact value
// (the digits the C library's "%.*f" prints, whatever the locale), then normalised as
// veskNormalizeNumberText does: trailing zeros and a bare "." removed, "-0" written "0".
// A negative precision counts as its magnitude, as SQLite's formatter takes it; past 1074
// decimals (the last one a double can hold) only zeros would follow, so none are made.
// Infinities are written "Inf" and "-Inf", NaN "nan". False only when memory ran out.
bool appendFixedNumber(std::string &out, double value, int precision);

}  // namespace quorvex

#endif
