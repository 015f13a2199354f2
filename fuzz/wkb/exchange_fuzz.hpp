// Shared by the exchange-encoding fuzz targets: whatever a decoder accepts is written in
// every form, and the forms that our own readers must accept are read back.
#pragma once

#include <cstdlib>
#include <cstring>

#include "quorvex/encodings/exchange.h"

namespace exchange_fuzz {

inline void writeTexts(veskGeomColl *g) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskOutSvg(&b, g, 0, 6);
  veskOutSvg(&b, g, 1, 3);
  veskOutGml(&b, 2, 6, g);
  veskOutGml(&b, 3, 6, g);
  veskOutBareKml(&b, g, 6);
  veskOutFullKml(&b, "n&<", "d\">", g, 6);
  veskOutGeoJSON(&b, g, 6, 5);
  veskOutGeoJSON(&b, g, 6, 0);
  veskOutBufferReset(&b);
}

// WKB we wrote must read back, and writing that again gives the same bytes.
inline void wkbRoundTrip(veskGeomColl *g) {
  unsigned char *w1 = nullptr;
  int n1 = 0;
  veskToWkb(g, &w1, &n1);
  if (!w1) return;
  veskGeomColl *again = veskFromWkb(w1, static_cast<unsigned>(n1));
  if (!again) std::abort();
  unsigned char *w2 = nullptr;
  int n2 = 0;
  veskToWkb(again, &w2, &n2);
  if (n1 != n2 || std::memcmp(w1, w2, static_cast<size_t>(n1)) != 0) std::abort();
  std::free(w2);
  veskFreeGeomColl(again);
  std::free(w1);
}

// Hexadecimal EWKB we wrote must read back.
inline void ewkbRoundTrip(veskGeomColl *g) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskToEWKB(&b, g);
  if (!b.Failed && b.Text) {
    veskGeomColl *again = veskFromEWKB(b.Text);
    if (!again) std::abort();
    veskFreeGeomColl(again);
  }
  veskOutBufferReset(&b);
}

inline void fgfWrite(veskGeomColl *g) {
  for (int code = 0; code <= 3; code++) {
    unsigned char *p = nullptr;
    int n = 0;
    veskToFgf(g, &p, &n, code);
    if (p) veskFreeGeomColl(veskFromFgf(p, static_cast<unsigned>(n)));
    std::free(p);
  }
}

inline void exercise(veskGeomColl *g) {
  if (!g) return;
  writeTexts(g);
  wkbRoundTrip(g);
  ewkbRoundTrip(g);
  fgfWrite(g);
  veskFreeGeomColl(g);
}

}  // namespace exchange_fuzz
