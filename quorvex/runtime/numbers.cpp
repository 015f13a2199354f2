// The locale-independent text-to-number routine (see numbers.h).
#include "quorvex/runtime/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive prefix test of [p, end) against the lower-case word.
bool startsWith(const char *p, const char *end, const char *word) {
  size_t n = std::strlen(word);
  if (static_cast<size_t>(end - p) < n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(p[i]) != word[i]) return false;
  return true;
}

// Whether a number text that from_chars found out of range lies above the double range
// (rather than below it): its decimal magnitude from the first significant digit and the
// exponent.
bool aboveRange(const char *p, const char *end) {
  if (p < end && (*p == '+' || *p == '-')) p++;
  long long magnitude = 0;
  bool found = false;
  while (p < end && *p >= '0' && *p <= '9') {
    if (!found && *p != '0') {
      found = true;
      magnitude = 1;
    } else if (found) {
      magnitude++;
    }
    p++;
  }
  if (p < end && *p == '.') {
    p++;
    long long position = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      position++;
      if (!found && *p != '0') {
        found = true;
        magnitude = 1 - position;
      }
      p++;
    }
  }
  long long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    while (p < end && *p >= '0' && *p <= '9') {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
      p++;
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

double parse(const char *text, size_t length, size_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (text == nullptr) return 0.0;
  const char *end = text + length;
  const char *p = text;
  while (p < end && isBlank(*p)) p++;

  // The NaN spellings of other runtimes' printf, which from_chars would read as 1 or -1.
  for (const char *word : {"1.#qnan", "-1.#qnan", "1.#ind", "-1.#ind"}) {
    if (startsWith(p, end, word)) {
      if (consumed != nullptr) *consumed = static_cast<size_t>(p - text) + std::strlen(word);
      return std::numeric_limits<double>::quiet_NaN();
    }
  }

  // from_chars takes no leading "+"; strtod does.
  bool plus = false;
  if (p < end && *p == '+') {
    plus = true;
    p++;
    if (p < end && *p == '-') return 0.0;
  }
  double value = 0.0;
  auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  if (result.ec == std::errc::result_out_of_range) {
    bool negative = !plus && *p == '-';
    double magnitude = aboveRange(p, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
    value = negative ? -magnitude : magnitude;
  }
  if (consumed != nullptr) *consumed = static_cast<size_t>(result.ptr - text);
  return value;
}

}  // namespace

extern "C" {

double veskParseNumber(const char *text) {
  if (text == nullptr) return 0.0;
  return parse(text, std::strlen(text), nullptr);
}

double veskParseNumberN(const char *text, size_t length, size_t *consumed) { return parse(text, length, consumed); }

}  // extern "C"
