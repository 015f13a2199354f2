// A compact text of a parsed collection, for tables of cases and for the differential probe.
//   "T<declared> D<model> S<srid> P(x y) L(x y,x y) A((x y,...),(...))"
// Elements follow in list order: points, then linestrings, then polygons; each vertex shows
// the values of its own dimension model.
#pragma once

#include <charconv>
#include <string>

#include "quorvex/geometry/geometry.h"

namespace parsers_test {

inline void put_number(std::string &out, double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

inline int values_per_vertex(int model) { return model == VESK_XY ? 2 : (model == VESK_XYZM ? 4 : 3); }

inline void put_coords(std::string &out, const double *c, int n, int model) {
  int k = values_per_vertex(model);
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    for (int j = 0; j < k; j++) {
      if (j) out += ' ';
      put_number(out, c[i * k + j]);
    }
  }
}

inline std::string describe(const veskGeomColl *g) {
  if (!g) return "NULL";
  std::string out = "T" + std::to_string(g->DeclaredType) + " D" + std::to_string(g->DimensionModel) + " S" +
                    std::to_string(g->Srid);
  for (const veskPoint *p = g->FirstPoint; p; p = p->Next) {
    out += " P(";
    put_number(out, p->X);
    out += ' ';
    put_number(out, p->Y);
    if (p->DimensionModel == VESK_XYZ || p->DimensionModel == VESK_XYZM) {
      out += ' ';
      put_number(out, p->Z);
    }
    if (p->DimensionModel == VESK_XYM || p->DimensionModel == VESK_XYZM) {
      out += ' ';
      put_number(out, p->M);
    }
    out += ')';
  }
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next) {
    out += " L(";
    put_coords(out, l->Coords, l->Points, l->DimensionModel);
    out += ')';
  }
  for (const veskPolygon *a = g->FirstPolygon; a; a = a->Next) {
    out += " A((";
    put_coords(out, a->Exterior->Coords, a->Exterior->Points, a->Exterior->DimensionModel);
    out += ')';
    for (int i = 0; i < a->NumInteriors; i++) {
      out += ",(";
      put_coords(out, a->Interiors[i].Coords, a->Interiors[i].Points, a->Interiors[i].DimensionModel);
      out += ')';
    }
    out += ')';
  }
  return out;
}

}  // namespace parsers_test
