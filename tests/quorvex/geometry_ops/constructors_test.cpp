// Point, line and rectangle BLOBs, the merge of two collections, the header bound readers
// and the MBR filter BLOB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ops_test_util.h"
#include "quorvex/encodings/blob_constructors.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geos_messages.h"

using namespace opstest;

namespace {

// Owns the buffer that a writer hands out. Pass it by reference, as the makers below do, because a
// copy would free the same pointer twice.
struct Blob {
  unsigned char *p = nullptr;
  int size = -1;
  ~Blob() { std::free(p); }
  double f64(int off) const {
    double d;
    // Copying the bytes avoids a misaligned read: the doubles start at offsets such as 6 and 43.
    std::memcpy(&d, p + off, 8);  // little-endian host in this build
    return d;
  }
  int i32(int off) const {
    int v;
    std::memcpy(&v, p + off, 4);
    return v;
  }
};

TEST(PointBlob, LayoutOfEveryModel) {
  Blob b;
  veskMakePoint(1, 2, 4326, &b.p, &b.size);
  // The 60 bytes are 2 leading bytes, a 4-byte SRID, four doubles of rectangle, the 0x7C mark, a
  // 4-byte class, x and y, and the end mark.
  ASSERT_EQ(b.size, 60);
  EXPECT_EQ(b.p[0], 0x00);
  EXPECT_EQ(b.p[1], 0x01);
  EXPECT_EQ(b.i32(2), 4326);
  EXPECT_EQ(b.f64(6), 1);
  EXPECT_EQ(b.f64(14), 2);
  // The rectangle of a point has no extent, so its maximum repeats the minimum.
  EXPECT_EQ(b.f64(22), 1);
  EXPECT_EQ(b.f64(30), 2);
  EXPECT_EQ(b.p[38], 0x7C);
  EXPECT_EQ(b.i32(39), 1);
  EXPECT_EQ(b.f64(43), 1);
  EXPECT_EQ(b.f64(51), 2);
  EXPECT_EQ(b.p[59], 0xFE);

  // Each further ordinate adds 8 bytes, so 60 becomes 68 for Z or M and 76 for both. The class is
  // 1 plus 1000 for Z, 2000 for M or 3000 for both.
  const struct {
    int size, cls;
    void (*make)(Blob &);
  } cases[] = {
      {68, 1001, [](Blob &x) { veskMakePointZ(1, 2, 3, 5, &x.p, &x.size); }},
      {68, 2001, [](Blob &x) { veskMakePointM(1, 2, 3, 5, &x.p, &x.size); }},
      {76, 3001, [](Blob &x) { veskMakePointZM(1, 2, 3, 4, 5, &x.p, &x.size); }},
  };
  for (const auto &c : cases) {
    Blob x;
    c.make(x);
    ASSERT_EQ(x.size, c.size);
    EXPECT_EQ(x.i32(39), c.cls);
    // The third ordinate starts where the end mark stood in the plain point. It is Z or M by
    // model, and Z when both are present.
    EXPECT_EQ(x.f64(59), 3);
    EXPECT_EQ(x.p[c.size - 1], 0xFE);
    // The BLOB decodes as the point it describes.
    veskGeomColl *g = veskFromQuorvexBlobWkb(x.p, static_cast<unsigned>(x.size));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Srid, 5);
    EXPECT_EQ(g->FirstPoint->Y, 2);
    veskFreeGeomColl(g);
  }
}

// The collection is allocated as XY for every model; the choice comes from the add function.
// Ordinates that the model lacks are dropped, so callers can pass all four.
Coll onePoint(int model, double x, double y, double z, double m, int srid = 0) {
  Coll g(newColl(VESK_XY));
  g->Srid = srid;
  switch (model) {
    case VESK_XYZ: veskAddPointToGeomCollXYZ(g.get(), x, y, z); break;
    case VESK_XYM: veskAddPointToGeomCollXYM(g.get(), x, y, m); break;
    case VESK_XYZM: veskAddPointToGeomCollXYZM(g.get(), x, y, z, m); break;
    default: veskAddPointToGeomColl(g.get(), x, y); break;
  }
  return g;
}

TEST(MakeLine, MergedModelAndRefusals) {
  // The line takes every dimension that either point has and fills the gaps with 0. XYZ (1,2,3)
  // with XYM (5,6,8) becomes XYZM (1,2,3,0)(5,6,0,8).
  const struct {
    int a, b, model;
    const char *vertices;
  } cases[] = {
      {VESK_XY, VESK_XYM, VESK_XYM, "(1,2,0,0)(5,6,0,8)"}, {VESK_XYZ, VESK_XYM, VESK_XYZM, "(1,2,3,0)(5,6,0,8)"},
      {VESK_XYZ, VESK_XY, VESK_XYZ, "(1,2,3,0)(5,6,0,0)"}, {VESK_XYZM, VESK_XY, VESK_XYZM, "(1,2,3,4)(5,6,0,0)"},
      {VESK_XY, VESK_XY, VESK_XY, "(1,2,0,0)(5,6,0,0)"},
  };
  for (const auto &c : cases) {
    Coll a = onePoint(c.a, 1, 2, 3, 4, 4326);
    Coll b = onePoint(c.b, 5, 6, 7, 8, 3857);
    Blob blob;
    veskMakeLine(a.get(), b.get(), &blob.p, &blob.size);
    ASSERT_NE(blob.p, nullptr);
    Coll g(veskFromQuorvexBlobWkb(blob.p, static_cast<unsigned>(blob.size)));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Srid, 4326);  // the first geometry's
    EXPECT_EQ(g->FirstLinestring->DimensionModel, c.model);
    EXPECT_EQ(text(vertices(g->FirstLinestring), true), c.vertices);
  }
  Coll two(veskAllocGeomColl());
  veskAddPointToGeomColl(two.get(), 1, 1);
  veskAddPointToGeomColl(two.get(), 2, 2);
  Coll withLine = onePoint(VESK_XY, 1, 1, 0, 0);
  addLine(withLine.get(), {{0, 0}, {1, 1}});
  Coll ok = onePoint(VESK_XY, 3, 3, 0, 0);
  // Each side must be exactly one point and nothing else. Two points, a point beside a line, or a
  // null geometry are refused, the two-point and null cases on either side.
  const veskGeomColl *refused[][2] = {{two.get(), ok.get()},
                                      {withLine.get(), ok.get()},
                                      {nullptr, ok.get()},
                                      {ok.get(), nullptr},
                                      {ok.get(), two.get()}};
  for (const auto &r : refused) {
    Blob blob;
    // A non-null start value, so the null expected below proves that the refusal cleared the
    // pointer.
    blob.p = reinterpret_cast<unsigned char *>(1);
    veskMakeLine(r[0], r[1], &blob.p, &blob.size);
    EXPECT_EQ(blob.p, nullptr);
    EXPECT_EQ(blob.size, 0);
  }
}

TEST(Merge, OrderModelAndToxicity) {
  Coll a(veskAllocGeomColl());
  a->Srid = 4326;
  a->DeclaredType = VESK_POLYGON;
  addPolygon(a.get(), {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}, {0.1, 0.1}}});
  Coll b(veskAllocGeomCollXYM());
  b->Srid = 3857;
  veskAddPointToGeomCollXYM(b.get(), 1, 2, 3);
  veskAddPointToGeomCollXYM(b.get(), 4, 5, 6);
  addLine(b.get(), {{0, 0, 0, 1}, {1, 1, 0, 2}});
  Coll m(veskMergeGeometries(a.get(), b.get()));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Srid, 4326);
  // The declared polygon type of the first geometry is not carried over, while its SRID is.
  EXPECT_EQ(m->DeclaredType, 0);
  // XY merged with XYM gives XYM, the same widening as for a line made from two points.
  EXPECT_EQ(m->DimensionModel, VESK_XYM);
  EXPECT_EQ(m->MinX, VESK_LARGEST_DOUBLE);  // left for the writer to compute
  EXPECT_EQ(countPoints(m.get()), 2);
  EXPECT_EQ(countLines(m.get()), 1);
  EXPECT_EQ(countPolygons(m.get()), 1);
  EXPECT_EQ(m->FirstPoint->M, 3);
  EXPECT_EQ(m->FirstPolygon->NumInteriors, 1);
  EXPECT_EQ(text(vertices(&m->FirstPolygon->Interiors[0])), "(0.1,0.1)(0.2,0.1)(0.2,0.2)(0.1,0.1)");
  EXPECT_EQ(text(vertices(m->FirstLinestring), true), "(0,0,0,1)(1,1,0,2)");
  // b's elements follow a's of the same kind.
  Coll bb(veskMergeGeometries(b.get(), b.get()));
  EXPECT_EQ(countPoints(bb.get()), 4);
  EXPECT_EQ(bb->LastPoint->X, 4);

  Coll toxic(veskAllocGeomColl());
  addLine(toxic.get(), {{1, 1}});
  // Cleared first, so the message read below can only come from this merge.
  veskSetGeosAuxErrorMsg(nullptr);
  EXPECT_EQ(veskMergeGeometries(a.get(), toxic.get()), nullptr);
  ASSERT_NE(veskGetGeosAuxErrorMsg(), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts");
  Coll empty(veskAllocGeomColl());
  // The connection variant refuses a null connection even though both geometries are present.
  EXPECT_EQ(veskMergeGeometries_r(nullptr, empty.get(), a.get()), nullptr);
  EXPECT_EQ(veskMergeGeometries(nullptr, a.get()), nullptr);
  EXPECT_EQ(veskMergeGeometries(a.get(), nullptr), nullptr);
}

TEST(RectangleBlob, OrdersBoundsAndWritesTheRing) {
  Blob b;
  // The corners come in the wrong order on purpose: (10,20) and (0,5) must give the minimum (0,5)
  // and the maximum (10,20). The size is 43 bytes up to the class, two 4-byte counts, five
  // vertices of 16 bytes and the end mark: 43 + 8 + 80 + 1 = 132.
  veskBuildMbr(10, 20, 0, 5, 4326, &b.p, &b.size);
  ASSERT_EQ(b.size, 132);
  EXPECT_EQ(b.f64(6), 0);
  EXPECT_EQ(b.f64(14), 5);
  EXPECT_EQ(b.f64(22), 10);
  EXPECT_EQ(b.f64(30), 20);
  EXPECT_EQ(b.i32(39), 3);
  EXPECT_EQ(b.i32(43), 1);
  EXPECT_EQ(b.i32(47), 5);
  EXPECT_EQ(b.p[131], 0xFE);
  Coll g(veskFromQuorvexBlobWkb(b.p, 132));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(text(vertices(g->FirstPolygon->Exterior)), "(0,5)(10,5)(10,20)(0,20)(0,5)");

  Blob same;
  // A rectangle without extent still writes a full ring of five equal vertices.
  veskBuildMbr(3, 3, 3, 3, 0, &same.p, &same.size);
  Coll s(veskFromQuorvexBlobWkb(same.p, 132));
  EXPECT_EQ(s->FirstPolygon->Exterior->Points, 5);

  Blob circle, negative;
  veskBuildCircleMbr(1, 2, 3, 0, &circle.p, &circle.size);
  // The sign of the radius must not matter: both calls span X from 1 - 3 = -2 and Y up to 2 + 3 =
  // 5, and the BLOBs match byte for byte.
  veskBuildCircleMbr(1, 2, -3, 0, &negative.p, &negative.size);
  ASSERT_EQ(circle.size, 132);
  EXPECT_EQ(circle.f64(6), -2);
  EXPECT_EQ(circle.f64(30), 5);
  EXPECT_EQ(std::memcmp(circle.p, negative.p, 132), 0);
}

TEST(FilterBlob, WriteParseAndRefuse) {
  const struct {
    int mode;
    char letter;
  } modes[] = {{'M', 'M'}, {'O', 'O'}, {'Y', 'Y'}, {'J', 'J'}, {0, 'J'}, {'y', 'J'}};
  for (const auto &m : modes) {
    Blob b;
    veskBuildFilterMbr(5, 8, 1, 2, m.mode, &b.p, &b.size);
    // Five copies of the letter enclose four doubles: 5 + 4 * 8 = 37, with a letter at every ninth
    // byte.
    ASSERT_EQ(b.size, 37);
    for (int off : {0, 9, 18, 27, 36}) EXPECT_EQ(b.p[off], m.letter);
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
    int mode = 0;
    ASSERT_EQ(veskParseFilterMbr(b.p, b.size, &minx, &miny, &maxx, &maxy, &mode), 1);
    EXPECT_EQ(mode, m.letter);
    EXPECT_EQ(minx, 1);
    EXPECT_EQ(miny, 2);
    EXPECT_EQ(maxx, 5);
    EXPECT_EQ(maxy, 8);
  }
  Blob b;
  veskBuildFilterMbr(0, 0, 1, 1, 'Y', &b.p, &b.size);
  double keep = 42;
  int mode = 7;
  // One differing letter is enough for a refusal. It is put back below, so that the next two calls
  // fail on the length alone.
  b.p[36] = 'J';
  EXPECT_EQ(veskParseFilterMbr(b.p, 37, &keep, &keep, &keep, &keep, &mode), 0);
  b.p[36] = 'Y';
  EXPECT_EQ(veskParseFilterMbr(b.p, 36, &keep, &keep, &keep, &keep, &mode), 0);
  EXPECT_EQ(veskParseFilterMbr(b.p, 38, &keep, &keep, &keep, &keep, &mode), 0);
  EXPECT_EQ(veskParseFilterMbr(nullptr, 37, &keep, &keep, &keep, &keep, &mode), 0);
  // The five letters agree here, but they name no known mode.
  for (int off : {0, 9, 18, 27, 36}) b.p[off] = 'Q';
  EXPECT_EQ(veskParseFilterMbr(b.p, 37, &keep, &keep, &keep, &keep, &mode), 0);
  // None of the refusals may touch the outputs, neither the bounds nor the mode.
  EXPECT_EQ(keep, 42);
  EXPECT_EQ(mode, 7);
}

TEST(HeaderBounds, FrameChecksAndByteOrders) {
  Blob b;
  veskBuildMbr(-1, -2, 3, 4, 0, &b.p, &b.size);
  double v = 99;
  const struct {
    int (*fn)(const unsigned char *, unsigned int, double *);
    double expected;
  } readers[] = {{veskGetMbrMinX, -1}, {veskGetMbrMinY, -2}, {veskGetMbrMaxX, 3}, {veskGetMbrMaxY, 4}};
  for (const auto &r : readers) {
    ASSERT_EQ(r.fn(b.p, 132, &v), 1);
    EXPECT_EQ(v, r.expected);
  }
  // A big-endian header reads big-endian.
  std::vector<unsigned char> big(b.p, b.p + 132);
  big[1] = 0x00;
  // Only the four rectangle doubles are reversed, at offsets 6, 14, 22 and 30. The rest stays
  // little-endian, and the reader must still return the bound.
  for (int off = 6; off < 38; off += 8) std::reverse(big.begin() + off, big.begin() + off + 8);
  ASSERT_EQ(veskGetMbrMaxY(big.data(), 132, &v), 1);
  EXPECT_EQ(v, 4);

  // Start, order, 0x7C and end marks are all valid in this cut, so the length alone causes the
  // refusal.
  std::vector<unsigned char> small(b.p, b.p + 44);
  small[43] = 0xFE;
  // The successful reads above changed v, so the marker is set again before the refusals.
  v = 99;
  EXPECT_EQ(veskGetMbrMinX(small.data(), 44, &v), 0);
  // These are the bytes that frame the BLOB: start, byte order, the 0x7C mark and the end. A wrong
  // value in any one of them must be refused.
  for (int off : {0, 1, 38, 131}) {
    std::vector<unsigned char> bad(b.p, b.p + 132);
    bad[off] = 0x33;
    EXPECT_EQ(veskGetMbrMinX(bad.data(), 132, &v), 0) << off;
  }
  EXPECT_EQ(v, 99);
  EXPECT_EQ(veskGetMbrMinX(nullptr, 132, &v), 0);
}

}  // namespace
