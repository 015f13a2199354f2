// Fuzz target over the geometry operations that read outside input: degrees-minutes-seconds
// text, MBR filter BLOBs and geometry BLOB headers from SQL arguments, and the arc and
// lon/lat folding arithmetic on arbitrary doubles (which must always terminate).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/geometry/geometry_ops.h"

namespace {

double doubleAt(const uint8_t *data, size_t size, size_t i) {
  double d = 0;
  if (size >= (i + 1) * 8) std::memcpy(&d, data + i * 8, 8);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0] % 4;
  data++;
  size--;
  switch (mode) {
    case 0: {
      std::string text(reinterpret_cast<const char *>(data), size);  // NUL-terminated copy
      double lon = 0, lat = 0;
      if (veskParseDMS(text.c_str(), &lon, &lat)) {
        char *back = veskConvertToDMS(lon, lat);
        if (back == nullptr) std::abort();  // parsed values are always in range
        std::free(back);
      }
      break;
    }
    case 1: {
      double minx, miny, maxx, maxy;
      int m;
      veskParseFilterMbr(data, static_cast<int>(size), &minx, &miny, &maxx, &maxy, &m);
      veskGetMbrMinX(data, static_cast<unsigned>(size), &minx);
      veskGetMbrMaxY(data, static_cast<unsigned>(size), &maxy);
      break;
    }
    case 2: {
      veskGeomColl *g = veskMakeEllipticArc(doubleAt(data, size, 0), doubleAt(data, size, 1), doubleAt(data, size, 2),
                                            doubleAt(data, size, 3), doubleAt(data, size, 4), doubleAt(data, size, 5),
                                            doubleAt(data, size, 6));
      veskFreeGeomColl(g);
      break;
    }
    default: {
      veskGeomColl *g = veskAllocGeomColl();
      for (size_t i = 0; i + 1 < size / 8; i += 2)
        veskAddPointToGeomColl(g, doubleAt(data, size, i), doubleAt(data, size, i + 1));
      veskNormalizeLonLat(g);
      for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
        // Finite values always land in range.
        if (std::isfinite(p->X) && (p->X < -180 || p->X > 180)) std::abort();
        if (std::isfinite(p->Y) && (p->Y < -90 || p->Y > 90)) std::abort();
      }
      veskFreeGeomColl(g);
      break;
    }
  }
  return 0;
}
