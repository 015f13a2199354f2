// The SRID prefix of extended WKT.
#include "quorvex/parsers/ewkt_prefix.h"

#include <climits>
#include <cstring>

// Tell success by *offset, not by the return value: "SRID=-1;" also returns -1, but with offset 9.
// "SRID=4326;POINT(1 2)" returns 4326 and offset 10.
int quorvex::ewktParseSridPrefix(const char *text, int *offset) {
  *offset = 0;
  const char *semicolon = std::strchr(text, ';');
  if (!semicolon) return -1;
  // Blanks, tabs and line feeds are left out wherever they stand, even between digits.
  char prefix[1024];
  size_t n = 0;
  for (const char *p = text; p < semicolon; p++) {
    if (*p == ' ' || *p == '\t' || *p == '\n') continue;
    // The last byte is kept for the terminator.
    if (n == sizeof(prefix) - 1) return -1;
    prefix[n++] = *p;
  }
  prefix[n] = '\0';
  if (n < 5) return -1;
  static const char kSrid[] = "SRID=";
  for (size_t i = 0; i < 5; i++) {
    char c = prefix[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSrid[i]) return -1;
  }
  size_t i = 5;
  bool negative = false;
  if (i < n && (prefix[i] == '-' || prefix[i] == '+')) negative = prefix[i++] == '-';
  long long value = 0;
  for (; i < n; i++) {
    if (prefix[i] < '0' || prefix[i] > '9') return -1;
    value = value * 10 + (prefix[i] - '0');
    // Stopping here keeps value from overflowing on long digit runs. One above INT_MAX is let
    // through because -2147483648 needs it; the same number without a minus is refused below.
    if (value > static_cast<long long>(INT_MAX) + 1) return -1;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return -1;
  *offset = static_cast<int>(semicolon - text) + 1;
  return static_cast<int>(value);
}
