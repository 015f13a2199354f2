// Geometries from WKT or from coordinate lists, owners, and a connection fixture for the
// GEOS operation tests.
#ifndef TESTS_GEOS_OPS_UTIL_H
#define TESTS_GEOS_OPS_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/geometry/geos_bridge.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/quorvex.h"
#include "quorvex/runtime/connection_cache.h"

namespace geostest {

struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

struct FreeDeleter {
  void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;

// A parsed geometry with its rectangles computed; the test fails when the text is refused.
inline Coll wkt(const char *text) {
  veskGeomColl *g = veskParseWkt(text, -1);
  EXPECT_NE(g, nullptr) << text;
  if (g != nullptr) veskMbrGeometry(g);
  return Coll(g);
}

struct XY {
  double x, y;
};

// One XY polygon from raw vertex lists (rings need not be closed).
inline Coll polygon(const std::vector<XY> &ext, const std::vector<std::vector<XY>> &holes = {}) {
  veskGeomColl *g = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(g, static_cast<int>(ext.size()), static_cast<int>(holes.size()));
  for (size_t i = 0; i < ext.size(); i++) veskRingSetPoint(p->Exterior, static_cast<int>(i), ext[i].x, ext[i].y, 0, 0);
  for (size_t h = 0; h < holes.size(); h++) {
    veskRing *r = veskAddInteriorRing(p, static_cast<int>(h), static_cast<int>(holes[h].size()));
    for (size_t i = 0; i < holes[h].size(); i++)
      veskRingSetPoint(r, static_cast<int>(i), holes[h][i].x, holes[h][i].y, 0, 0);
  }
  veskMbrGeometry(g);
  return Coll(g);
}

// A collection holding one linestring of a single vertex: toxic.
inline Coll oneVertexLine() {
  veskGeomColl *g = veskAllocGeomColl();
  veskLinestring *l = veskAddLinestringToGeomColl(g, 1);
  veskLineSetPoint(l, 0, 1, 1, 0, 0);
  veskMbrGeometry(g);
  return Coll(g);
}

inline std::string asWkt(const veskGeomColl *g) {
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskOutWkt(&buf, g);
  std::string s = buf.Text != nullptr ? buf.Text : "";
  veskOutBufferReset(&buf);
  return s;
}

inline std::string str(const char *s) { return s != nullptr ? s : "<null>"; }

struct ElementCount {
  int points = 0, lines = 0, polygons = 0;
};
inline ElementCount count(const veskGeomColl *g) {
  ElementCount c;
  for (auto *p = g->FirstPoint; p; p = p->Next) c.points++;
  for (auto *l = g->FirstLinestring; l; l = l->Next) c.lines++;
  for (auto *p = g->FirstPolygon; p; p = p->Next) c.polygons++;
  return c;
}

// A test with one connection cache of its own and clean message slots.
class WithCache : public ::testing::Test {
 protected:
  void SetUp() override {
    quorvex_initialize();
    cache = quorvex_alloc_connection();
    ASSERT_NE(cache, nullptr);
    veskResetGeosMsg();
  }
  void TearDown() override {
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  ConnectionCache *cache = nullptr;
};

}  // namespace geostest

#endif
