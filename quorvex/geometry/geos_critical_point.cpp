// The point a GEOS message names ("... at or near point X Y", "... conflict at X Y"), as a
// one-point geometry.
#include <cstring>
#include <string>

#include "quorvex/geometry/geos_messages.h"
#include "quorvex/runtime/numbers.h"

namespace {

// The number at the head of text: signs, points and digits; refused when malformed.
std::string parseGeosMsgNumber(const char *text, bool *ok) {
  int signs = 0, points = 0, digits = 0;
  bool signNotFirst = false;
  size_t n = 0;
  for (; text[n] != '\0'; n++) {
    char c = text[n];
    if (c == '+' || c == '-') {
      signs++;
      if (n > 0) signNotFirst = true;
    } else if (c == '.') {
      points++;
    } else if (c >= '0' && c <= '9') {
      digits++;
    } else {
      break;
    }
  }
  *ok = !(signs > 1 || (signs == 1 && signNotFirst) || points > 1 || digits == 0);
  return std::string(text, n);
}

int parseCriticalPoint(const char *msg, double *x, double *y) {
  if (msg == nullptr) return 0;
  const char *p = std::strstr(msg, " at or near point ");
  size_t skip = std::strlen(" at or near point ");
  if (p == nullptr) {
    p = std::strstr(msg, " conflict at ");
    skip = std::strlen(" conflict at ");
  }
  if (p == nullptr) return 0;
  p += skip;
  bool ok = false;
  std::string xs = parseGeosMsgNumber(p, &ok);
  if (!ok) return 0;
  p += xs.size();
  if (*p == '\0') return 0;
  p++;  // the one separator between the two numbers, whatever it is
  std::string ys = parseGeosMsgNumber(p, &ok);
  if (!ok) return 0;
  *x = veskParseNumber(xs.c_str());
  *y = veskParseNumber(ys.c_str());
  return 1;
}

veskGeomColl *criticalPointFrom(const char *error, const char *warning) {
  const char *msg = error != nullptr ? error : warning;
  double x = 0.0, y = 0.0;
  try {
    if (!parseCriticalPoint(msg, &x, &y)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom != nullptr) veskAddPointToGeomColl(geom, x, y);
  return geom;
}

}  // namespace

extern "C" {

veskGeomColl *veskCriticalPointFromGEOSmsg_r(const ConnectionCache *cache) {
  // Both texts are NULL for a cache that is not valid, and so is the point.
  return criticalPointFrom(veskGetGeosErrorMsg_r(cache), veskGetGeosWarningMsg_r(cache));
}

veskGeomColl *veskCriticalPointFromGEOSmsg(void) {
  return criticalPointFrom(veskGetGeosErrorMsg(), veskGetGeosWarningMsg());
}

}  // extern "C"
