// The plain-point reading of a WKT text; every text it does not fully recognise is declined.
#include "quorvex/parsers/wkt_point.h"

#include <cstddef>

#include "quorvex/parsers/number_text.h"

namespace quorvex::parsers {
namespace {

// The bytes the scanner skips between tokens.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char *skipSpace(const char *p) {
  while (isSpace(*p)) p++;
  return p;
}

// The length of the scanner's number token at p (its longest match: optional sign, digits
// with an optional "." and digits, or "." and digits, then an optional exponent), 0 for none.
size_t numberLength(const char *p) {
  const char *q = p;
  if (*q == '+' || *q == '-') q++;
  const char *digits = q;
  while (isDigit(*q)) q++;
  if (q > digits) {
    if (*q == '.')
      for (q++; isDigit(*q);) q++;
  } else {
    if (*q != '.' || !isDigit(q[1])) return 0;
    for (q++; isDigit(*q);) q++;
  }
  if (*q == 'e' || *q == 'E') {
    const char *e = q + 1;
    if (*e == '+' || *e == '-') e++;
    if (isDigit(*e)) {
      while (isDigit(*e)) e++;
      q = e;
    }
  }
  return static_cast<size_t>(q - p);
}

// A number followed by a byte in `followers`, which ends the token so that no other token
// rule reads it differently (a "." would make it a malformed number, a sign the next number,
// a letter an exponent or a keyword); false for anything else.
bool readNumber(const char *&p, double *value, const char *followers) {
  const size_t n = numberLength(p);
  if (n == 0) return false;
  bool ends = false;
  for (const char *f = followers; *f != '\0'; f++) ends = ends || p[n] == *f;
  if (!ends) return false;
  *value = vesk_number_from_text(p, n);
  if (!vesk_is_finite(*value)) return false;
  p += n;
  return true;
}

bool keyword(const char *&p, const char *upper) {
  const char *q = p;
  for (; *upper != '\0'; upper++, q++)
    if (*q != *upper && *q != *upper - 'A' + 'a') return false;
  p = q;
  return true;
}

}  // namespace

bool readPlainWktPoint(const char *text, veskGeomColl **out) {
  const char *p = skipSpace(text);
  if (!keyword(p, "POINT")) return false;
  // A "Z", "M" or "ZM" after the keyword, or anything else but "(", is the grammar's.
  p = skipSpace(p);
  if (*p != '(') return false;
  p = skipSpace(p + 1);
  double x = 0, y = 0;
  if (!readNumber(p, &x, " \t\r\n")) return false;
  p = skipSpace(p);
  if (!readNumber(p, &y, " \t\r\n)")) return false;
  p = skipSpace(p);
  if (*p != ')') return false;
  p = skipSpace(p + 1);
  if (*p != '\0') return false;

  veskGeomColl *g = veskAllocGeomColl();
  if (g != nullptr) {
    g->DeclaredType = VESK_POINT;
    veskAddPointToGeomColl(g, x, y);
    if (g->FirstPoint == nullptr) {
      veskFreeGeomColl(g);
      g = nullptr;
    } else {
      veskMbrGeometry(g);
    }
  }
  *out = g;
  return true;
}

}  // namespace quorvex::parsers
