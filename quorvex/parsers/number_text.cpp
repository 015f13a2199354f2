// Number texts of the token rules, read through the runtime's one text-to-number routine.
#include "quorvex/parsers/number_text.h"

#include <climits>
#include <cmath>

#include "quorvex/runtime/numbers.h"

extern "C" {

// Converts and checks number texts given as a start and a length. The conversion here reports
// nothing about bad syntax, so a caller first runs vesk_is_number_piece on the piece and then
// vesk_is_finite on the value, as the tree parsers do.
double vesk_number_from_text(const char *text, size_t length) { return veskParseNumberN(text, length, nullptr); }

int vesk_is_number_piece(const char *text, size_t length) {
  size_t i = 0;
  if (i < length && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) digits++;
  if (i < length && text[i] == '.') {
    for (i++; i < length && text[i] >= '0' && text[i] <= '9'; i++) digits++;
  }
  // Digits on both sides of the point share one count, so "5." and ".5" pass while "." stops here.
  if (digits == 0) return 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < length && (text[i] == '+' || text[i] == '-')) i++;
    size_t exponent = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) exponent++;
    if (exponent == 0) return 0;
  }
  return i == length ? 1 : 0;
}

int vesk_is_finite(double value) { return std::isfinite(value) ? 1 : 0; }

int vesk_read_int32(const char *text, size_t length, int *value, size_t *end) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  size_t first = i;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
    v = v * 10 + (text[i] - '0');
    // The bound is INT_MAX + 1 so that the digits of INT_MIN can still be gathered; testing after
    // each digit keeps v far from overflow.
    if (v > static_cast<long long>(INT_MAX) + 1) {
      if (end) *end = i;
      return 0;
    }
  }
  if (end) *end = i;
  if (i == first) return 0;
  if (negative) v = -v;
  // "2147483648" passes the loop and is refused here, while "-2147483648" fits. *value is written
  // on success only.
  if (v > INT_MAX || v < INT_MIN) return 0;
  *value = static_cast<int>(v);
  return 1;
}

}  // extern "C"
