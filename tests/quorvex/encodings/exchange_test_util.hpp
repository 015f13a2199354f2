// Small helpers of the exchange encoding tests: hex text, geometry building and a compact
// description of a decoded geometry to compare against.
#pragma once

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/encodings/exchange.h"

namespace enc_test {

using GeomPtr = std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)>;

// Ownership of g passes to the returned pointer, which calls veskFreeGeomColl when it goes out of
// scope. A null g is fine, because unique_ptr skips its deleter for null.
inline GeomPtr own(veskGeomColl *g) { return GeomPtr(g, veskFreeGeomColl); }

// Spaces are dropped before pairing, so digits can be grouped freely. An odd last digit is
// ignored: "01 03F" gives the two bytes 01 03. A pair that doesn't start with a hex digit makes
// std::stoi throw.
inline std::vector<unsigned char> unhex(const std::string &hex) {
  std::vector<unsigned char> out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hex(const unsigned char *p, int n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

inline std::string hex(const std::vector<unsigned char> &v) { return hex(v.data(), static_cast<int>(v.size())); }

// std::to_chars gives the shortest text that reads back as the same double, whatever the locale,
// so 1.0 becomes "1" and 1.5 stays "1.5". It writes no terminator, hence the explicit end pointer.
inline std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

inline std::string model(int m) {
  switch (m) {
    case VESK_XYZ: return "Z";
    case VESK_XYM: return "M";
    case VESK_XYZM: return "ZM";
    default: return "";
  }
}

// Ordinates are interleaved with a stride of k. Two XYZ vertices stored as 1 2 3 4 5 6 give "(1 2
// 3,4 5 6)"; a wrong model would shift each vertex after the first.
inline std::string coords(const double *c, int n, int m) {
  const int k = m == VESK_XYZM ? 4 : (m == VESK_XYZ || m == VESK_XYM) ? 3 : 2;
  std::string s = "(";
  for (int i = 0; i < n; i++) {
    if (i) s += ",";
    for (int j = 0; j < k; j++) s += (j ? " " : "") + num(c[i * k + j]);
  }
  return s + ")";
}

// "srid=4326 type=1 model=Z | P Z(1 2 3) | L(0 0,1 1) | G((..),(..))"
inline std::string describe(const veskGeomColl *g) {
  if (!g) return "NULL";
  std::string s = "srid=" + std::to_string(g->Srid) + " type=" + std::to_string(g->DeclaredType) +
                  " model=" + model(g->DimensionModel);
  for (const veskPoint *p = g->FirstPoint; p; p = p->Next) {
    // A point keeps its ordinates in separate fields, so they are packed here: an XYM point prints
    // M as its third number.
    double v[4] = {p->X, p->Y, p->Z, p->M};
    double pick[4];
    int n = 0;
    pick[n++] = v[0];
    pick[n++] = v[1];
    if (p->DimensionModel == VESK_XYZ || p->DimensionModel == VESK_XYZM) pick[n++] = v[2];
    if (p->DimensionModel == VESK_XYM || p->DimensionModel == VESK_XYZM) pick[n++] = v[3];
    std::string t = " | P" + model(p->DimensionModel) + "(";
    for (int i = 0; i < n; i++) t += (i ? " " : "") + num(pick[i]);
    s += t + ")";
  }
  // Elements are listed by kind, so the text doesn't show whether a line was added before a point.
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next)
    s += " | L" + model(l->DimensionModel) + coords(l->Coords, l->Points, l->DimensionModel);
  for (const veskPolygon *pg = g->FirstPolygon; pg; pg = pg->Next) {
    s += " | G" + model(pg->DimensionModel) + "(" +
         coords(pg->Exterior->Coords, pg->Exterior->Points, pg->Exterior->DimensionModel);
    for (int i = 0; i < pg->NumInteriors; i++)
      s += "," + coords(pg->Interiors[i].Coords, pg->Interiors[i].Points, pg->Interiors[i].DimensionModel);
    s += ")";
  }
  return s;
}

// Nothing compares the number of values with the allocated length. The caller must pass vertices
// times ordinates per vertex, for example 8 values for 2 XYZM vertices.
inline void fillLine(veskLinestring *l, const std::vector<double> &values) {
  for (std::size_t i = 0; i < values.size(); i++) l->Coords[i] = values[i];
}
inline void fillRing(veskRing *r, const std::vector<double> &values) {
  for (std::size_t i = 0; i < values.size(); i++) r->Coords[i] = values[i];
}

// Text written by a writer into a fresh buffer ("FAILED" / "NULL" for no text).
template <typename F>
std::string written(F &&write) {
  // Failed is tested first, so partial text of a failed write is never returned. The text is
  // copied into s before the buffer is reset.
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  write(&buf);
  std::string s = buf.Failed ? "FAILED" : buf.Text ? buf.Text : "NULL";
  veskOutBufferReset(&buf);
  return s;
}

// The bytes a binary writer gives for g (none when it gives nothing).
inline std::vector<unsigned char> encoded(veskGeomColl *g, void (*encode)(veskGeomColl *, unsigned char **, int *)) {
  // Starting from null and 0 means an encoder that sets neither yields an empty vector; freeing
  // null does nothing.
  unsigned char *p = nullptr;
  int n = 0;
  encode(g, &p, &n);
  std::vector<unsigned char> v(p, p + n);
  std::free(p);
  return v;
}

inline std::vector<unsigned char> wkbOf(veskGeomColl *g) { return encoded(g, veskToWkb); }

}  // namespace enc_test
