// FDO geometry forms: the class table, the 2.5D WKB layout and size, the WKT Z tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quorvex/encodings/fdo_forms.hpp"

using namespace quorvex::fdo;

namespace {

// Builds small geometry collections in memory and compares what the FDO functions make of them
// with literal values: a class number for a mix of parts and a declared type, the bytes and size
// of a WKB blob, and a tagged WKT text. The collection belongs to a scope-bound owner, so it is
// freed even when an ASSERT returns early. The blobs and texts that the functions hand back are
// released with free.
struct Geom {
  veskGeomColl *g = veskAllocGeomColl();
  ~Geom() { veskFreeGeomColl(g); }
};

// Numbers the coordinates in a row, two to a vertex: n = 3 gives (0,1), (2,3), (4,5).
void addLine(veskGeomColl *g, int n) {
  veskLinestring *l = veskAddLinestringToGeomColl(g, n);
  for (int i = 0; i < 2 * n; i++) l->Coords[i] = i;
}

TEST(FdoForms, ClassFollowsContentAndDeclaredType) {
  struct Case {
    int points, lines, polygons;
    int want[5];  // declared 4, 5, 6, 7, other (0)
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0, 0, 0}}, {1, 0, 0, {4, 1, 1, 7, 1}}, {2, 0, 0, {4, 4, 4, 7, 4}},
      {0, 1, 0, {2, 5, 2, 7, 2}}, {0, 2, 0, {5, 5, 5, 7, 5}}, {0, 0, 1, {3, 3, 6, 7, 3}},
      {0, 0, 2, {6, 6, 6, 7, 6}}, {1, 1, 0, {7, 7, 7, 7, 7}}, {0, 1, 1, {7, 7, 7, 7, 7}},
  };
  const int declared[] = {4, 5, 6, 7, 0};
  // A declared type counts only where it suits the content: one line declared 5 gives 5, but
  // declared 4 it stays 2.
  for (const Case &c : cases) {
    for (int d = 0; d < 5; d++) {
      Geom g;
      for (int i = 0; i < c.points; i++) veskAddPointToGeomColl(g.g, i, i);
      for (int i = 0; i < c.lines; i++) addLine(g.g, 2);
      for (int i = 0; i < c.polygons; i++) veskAddPolygonToGeomColl(g.g, 4, 0);
      g.g->DeclaredType = declared[d];
      EXPECT_EQ(fdoGeometryClass(g.g), c.want[d]) << c.points << c.lines << c.polygons << " declared " << declared[d];
    }
  }
}

TEST(FdoForms, Wkb25DCollectionLayout) {
  Geom g;
  veskAddPointToGeomCollXYZ(g.g, 1, 2, 3);
  veskAddPointToGeomColl(g.g, 4, 5);
  addLine(g.g, 3);
  unsigned char *blob = nullptr;
  int size = 0;
  fdoWriteWkb25D(g.g, &blob, &size);
  ASSERT_NE(blob, nullptr);
  // Byte order and type take 5 bytes, a count 4, an XYZ vertex 24: 9 + 58 + 81 = 148.
  EXPECT_EQ(size, 5 + 4 + 2 * 29 + (5 + 4 + 24 * 3));
  auto u32 = [&](int at) {
    unsigned int v;
    std::memcpy(&v, blob + at, 4);
    return v;
  };
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(u32(1), 0x80000007u);
  EXPECT_EQ(u32(5), 3u);
  // The parts follow the 9-byte collection head, each with its own byte order mark: 9, 9 + 29 =
  // 38, 38 + 29 = 67.
  EXPECT_EQ(blob[9], 1);
  EXPECT_EQ(u32(10), 0x80000001u);
  EXPECT_EQ(blob[38], 1);
  EXPECT_EQ(u32(39), 0x80000001u);
  double z2;
  std::memcpy(&z2, blob + 38 + 5 + 16, 8);
  EXPECT_EQ(z2, 0.0);  // an XY point gets Z 0
  EXPECT_EQ(blob[67], 1);
  EXPECT_EQ(u32(68), 0x80000002u);
  std::free(blob);
  Geom empty;
  fdoWriteWkb25D(empty.g, &blob, &size);
  // The pointer still held the freed blob, so the call itself must have set it to null.
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(FdoForms, ZTagsOnEveryKeyword) {
  const char *cases[][2] = {
      {"point (1 2 3)", "POINTZ (1 2 3)"},
      {"MultiPoint (1 2 3, 4 5 6)", "MULTIPOINTZ (1 2 3, 4 5 6)"},
      {"GeometryCollection(LineString(1 2 3, 4 5 6), Polygon((0 0 0, 1 0 0, 1 1 0, 0 0 0)))",
       "GEOMETRYCOLLECTIONZ(LINESTRINGZ(1 2 3, 4 5 6), POLYGONZ((0 0 0, 1 0 0, 1 1 0, 0 0 0)))"},
      {"MULTILINESTRING ((1 2 3))", "MULTILINESTRINGZ ((1 2 3))"},
      {"no keywords here", "no keywords here"},
      {"", ""},
  };
  for (const auto &c : cases) {
    char *out = fdoAddWktZTags(c[0]);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c[1]);
    std::free(out);
  }
}

}  // namespace
