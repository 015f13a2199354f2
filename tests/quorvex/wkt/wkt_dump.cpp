// Writes random XY and XYZ geometries as WKT in each form, one JSON object per line, with
// the exact coordinates beside the text, for check_shapely.py to read back.
//   wkt_dump <seed> <count>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"

namespace {

// Without a precision, to_chars gives the shortest text that reads back as the same double, so
// these numbers are exact even where the WKT beside them is rounded. It writes no terminator,
// hence the end pointer in r.ptr.
std::string number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// Only quotes and backslashes are escaped, so the input must hold no control characters such as
// line breaks.
std::string jsonString(const char *s) {
  std::string out = "\"";
  for (; *s; s++) {
    if (*s == '"' || *s == '\\') out += '\\';
    out += *s;
  }
  return out + "\"";
}

// One generator feeds every draw, so adding, removing or reordering a draw changes all later
// geometries of the same seed.
class Maker {
 public:
  explicit Maker(unsigned seed) : rng_(seed) {}

  // Mixes whole numbers, values near zero, large values and values within 180 of zero. Many of the
  // small ones need more than six decimals, so the plain form has to round them.
  double coord() {
    switch (rng_() % 4) {
      // The remainder is cast to int before 1000 is subtracted, because in unsigned arithmetic a
      // remainder of 0 would wrap round instead of giving -1000.
      case 0: return static_cast<double>(static_cast<int>(rng_() % 2001) - 1000);
      case 1: return std::uniform_real_distribution<double>(-1e-3, 1e-3)(rng_);
      case 2: return std::uniform_real_distribution<double>(-1e7, 1e7)(rng_);
      default: return std::uniform_real_distribution<double>(-180, 180)(rng_);
    }
  }
  // Both ends are included: pick(1, 7) adds a remainder of 0 to 6 to 1. hi must not be below lo.
  int pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }

  void fillLine(double *c, int n, int k) {
    for (int i = 0; i < n * k; i++) c[i] = coord();
  }
  // A closed ring of n >= 4 vertices, as the peer's reader requires.
  void fillRing(double *c, int n, int k) {
    // Only n - 1 vertices are drawn and the first is copied to the end. With n = 4 and k = 2, six
    // values are drawn, then c[6] and c[7] repeat c[0] and c[1].
    fillLine(c, n - 1, k);
    for (int j = 0; j < k; j++) c[(n - 1) * k + j] = c[j];
  }

  // The caller owns the result and releases it with veskFreeGeomColl. The number of parts drawn
  // fits the declared type, so the single and multi forms are written as well as collections.
  veskGeomColl *geometry(int model) {
    veskGeomColl *g = model == VESK_XYZ ? veskAllocGeomCollXYZ() : veskAllocGeomColl();
    int k = model == VESK_XYZ ? 3 : 2;
    int kind = pick(1, 7);
    g->DeclaredType = kind;
    g->Srid = pick(-1, 32767);
    int points = 0, lines = 0, polygons = 0;
    switch (kind) {
      case 1: points = 1; break;
      case 2: lines = 1; break;
      case 3: polygons = 1; break;
      case 4: points = pick(1, 4); break;
      case 5: lines = pick(1, 3); break;
      case 6: polygons = pick(1, 3); break;
      default:
        // The peer reads no empty collection without the EMPTY keyword, so keep one part.
        points = pick(0, 2);
        lines = pick(0, 2);
        // The lower bound rises to 1 only when points and lines both came out as 0.
        polygons = pick(points + lines == 0 ? 1 : 0, 2);
        break;
    }
    for (int i = 0; i < points; i++) {
      // The coordinates are drawn one after the other, so that every compiler makes the same point.
      const double x = coord();
      const double y = coord();
      if (model == VESK_XYZ) {
        const double z = coord();
        veskAddPointToGeomCollXYZ(g, x, y, z);
      } else {
        veskAddPointToGeomColl(g, x, y);
      }
    }
    for (int i = 0; i < lines; i++) {
      int n = pick(2, 6);
      fillLine(veskAddLinestringToGeomColl(g, n)->Coords, n, k);
    }
    for (int i = 0; i < polygons; i++) {
      // The first declarator is finished before the second starts, so n is always drawn before
      // holes.
      int n = pick(4, 7), holes = pick(0, 2);
      // The number of holes is fixed here, and the loop below then fills the slots 0 to holes - 1.
      veskPolygon *p = veskAddPolygonToGeomColl(g, n, holes);
      fillRing(p->Exterior->Coords, n, k);
      for (int h = 0; h < holes; h++) {
        int m = pick(4, 6);
        fillRing(veskAddInteriorRing(p, h, m)->Coords, m, k);
      }
    }
    return g;
  }

 private:
  std::mt19937 rng_;
};

// The exact coordinates in the order the writers emit them: points, lines, polygons.
std::string coordsJson(const veskGeomColl *g) {
  int k = g->DimensionModel == VESK_XYZ ? 3 : 2;
  std::string out = "[";
  // The flag is shared by all calls of vertex, so commas run on across points, lines and rings,
  // and the result is one flat list without part boundaries.
  bool first = true;
  auto vertex = [&](const double *c) {
    out += first ? "[" : ",[";
    first = false;
    for (int j = 0; j < k; j++) out += (j ? "," : "") + number(c[j]);
    out += "]";
  };
  for (const veskPoint *p = g->FirstPoint; p; p = p->Next) {
    // Three values are copied for XY points too, but vertex reads only the first k of them.
    double c[3] = {p->X, p->Y, p->Z};
    vertex(c);
  }
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next)
    for (int i = 0; i < l->Points; i++) vertex(l->Coords + i * k);
  for (const veskPolygon *p = g->FirstPolygon; p; p = p->Next) {
    for (int i = 0; i < p->Exterior->Points; i++) vertex(p->Exterior->Coords + i * k);
    for (int h = 0; h < p->NumInteriors; h++)
      for (int i = 0; i < p->Interiors[h].Points; i++) vertex(p->Interiors[h].Coords + i * k);
  }
  return out + "]";
}

// The first letter of form selects the writer, and any letter but p or s means EWKT. Only the
// strict writer receives precision; for the others it is just reported, so callers must pass the
// number of decimals that form really uses.
void emit(const veskGeomColl *g, const char *form, int precision) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  if (form[0] == 'p')
    veskOutWkt(&b, g);
  else if (form[0] == 's')
    veskOutWktStrict(&b, g, precision);
  else
    veskToEWKT(&b, g);
  // Leaving with status 1 keeps a partial line out of the output, and jsonString could not read a
  // null text.
  if (b.Failed || b.Text == nullptr) {
    std::fprintf(stderr, "writer failed\n");
    std::exit(1);
  }
  std::printf("{\"form\":\"%s\",\"precision\":%d,\"srid\":%d,\"dims\":%d,\"wkt\":%s,\"coords\":%s}\n", form, precision,
              g->Srid, g->DimensionModel == VESK_XYZ ? 3 : 2, jsonString(b.Text).c_str(), coordsJson(g).c_str());
  veskOutBufferReset(&b);
}

}  // namespace

int main(int argc, char **argv) {
  // Missing arguments mean seed 1 and 200 geometries.
  unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  int count = argc > 2 ? std::atoi(argv[2]) : 200;
  Maker maker(seed);
  for (int i = 0; i < count; i++) {
    veskGeomColl *g = maker.geometry(i % 2 == 0 ? VESK_XY : VESK_XYZ);
    emit(g, "plain", 6);
    // Parity selects the model and divisibility by 3 the precision, so XY and XYZ both meet both
    // precisions: i = 0 is XY with 3, 1 is XYZ with 15, 2 is XY with 15 and 3 is XYZ with 3.
    emit(g, "strict", (i % 3 == 0) ? 3 : 15);
    emit(g, "ewkt", 15);
    veskFreeGeomColl(g);
  }
  return 0;
}
