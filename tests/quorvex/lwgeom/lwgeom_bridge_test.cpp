// Geometries across the bridge to the library behind the liblwgeom-style operations, read
// back through that library's own WKT writer, and its messages in the bridge's slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorvex/geometry/lwgeom_convert.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

using quorvex::geomCollToLwgeom;
using quorvex::lwgeomContext;
using quorvex::lwgeomToGeomColl;

// Scopes the bridge's lock to a test body: the destructor releases it on every way out, including
// the early return of a failed ASSERT.
struct Locked {
  Locked() {
    veskInitLwGeomHandlers();
    quorvex::enterLwgeomLock();
  }
  ~Locked() { quorvex::leaveLwgeomLock(); }
  const RTCTX *ctx = lwgeomContext();
};

// The text is allocated by the library, so it is copied into a std::string before rtfree gives it
// back under the same context. A null geometry becomes "<null>", so a failed conversion shows as a
// mismatch in EXPECT_EQ instead of a crash.
std::string wkt(const RTCTX *ctx, const RTGEOM *g) {
  if (g == nullptr) return "<null>";
  char *text = rtgeom_to_wkt(ctx, g, RTWKT_ISO, 6, nullptr);
  std::string out = text;
  rtfree(ctx, text);
  return out;
}

// The exterior ring arrives with 4 distinct vertices and must leave with 5, its first one repeated
// at the end. The hole already ends on its first vertex and must keep its 4, since a second
// closing point would be a zero-length segment.
TEST(LwgeomBridge, RingsAreClosedOnTheWayIn) {
  Locked lock;
  veskGeomColl *g = veskAllocGeomColl();
  g->Srid = 4326;
  veskPolygon *p = veskAddPolygonToGeomColl(g, 4, 1);
  const double open[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int v = 0; v < 4; v++) veskRingSetPoint(p->Exterior, v, open[v][0], open[v][1], 0, 0);
  veskRing *hole = veskAddInteriorRing(p, 0, 4);
  const double closed[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 1}};
  for (int v = 0; v < 4; v++) veskRingSetPoint(hole, v, closed[v][0], closed[v][1], 0, 0);
  // Asked of the source rings, so the closing vertex is added to the converted copy and the
  // caller's collection keeps its 4 vertices.
  EXPECT_EQ(quorvex::ringNeedsClosing(p->Exterior), 1);
  EXPECT_EQ(quorvex::ringNeedsClosing(hole), 0);
  RTGEOM *rt = geomCollToLwgeom(lock.ctx, g);
  EXPECT_EQ(wkt(lock.ctx, rt), "POLYGON((0 0,10 0,10 10,0 10,0 0),(1 1,2 1,2 2,1 1))");
  EXPECT_EQ(rt->srid, 4326);
  EXPECT_EQ(rt->bbox, nullptr);
  // The two geometries have separate owners: the converted one goes back to the library with its
  // context, the source collection to its own free function.
  rtgeom_free(lock.ctx, rt);
  veskFreeGeomColl(g);
}

// Going in, the number and kinds of elements pick the library's type, and the declared type does
// not: one point declared MULTIPOINT becomes POINT, two points become MULTIPOINT. Coming back, the
// last argument of lwgeomToGeomColl names the wanted type, and VESK_UNKNOWN leaves the choice to
// the contents.
TEST(LwgeomBridge, KindsFollowContents) {
  Locked lock;
  veskGeomColl *one = veskAllocGeomColl();
  one->DeclaredType = VESK_MULTIPOINT;
  veskAddPointToGeomColl(one, 1, 2);
  RTGEOM *rt = geomCollToLwgeom(lock.ctx, one);
  EXPECT_EQ(wkt(lock.ctx, rt), "POINT(1 2)");
  // The same POINT is converted back twice. Here the requested MULTIPOINT becomes the label
  // although there is a single element; the second call, with VESK_UNKNOWN, yields VESK_POINT.
  veskGeomColl *back = lwgeomToGeomColl(lock.ctx, rt, VESK_XY, VESK_MULTIPOINT);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->DeclaredType, VESK_MULTIPOINT);
  EXPECT_EQ(back->Srid, 0);
  veskFreeGeomColl(back);
  back = lwgeomToGeomColl(lock.ctx, rt, VESK_XY, VESK_UNKNOWN);
  EXPECT_EQ(back->DeclaredType, VESK_POINT);
  veskFreeGeomColl(back);
  rtgeom_free(lock.ctx, rt);

  // A declared type that contradicts the contents never labels the collection.
  veskGeomColl *mixed = veskAllocGeomCollXYZ();
  // The declared MULTIPOINT is contradicted by the linestring added below, so the result has to be
  // a collection.
  mixed->DeclaredType = VESK_MULTIPOINT;
  veskAddPointToGeomCollXYZ(mixed, 1, 2, 3);
  veskLinestring *l = veskAddLinestringToGeomColl(mixed, 2);
  veskLineSetPoint(l, 0, 0, 0, 1, 0);
  veskLineSetPoint(l, 1, 5, 5, 2, 0);
  rt = geomCollToLwgeom(lock.ctx, mixed);
  EXPECT_EQ(wkt(lock.ctx, rt), "GEOMETRYCOLLECTION Z (POINT Z (1 2 3),LINESTRING Z (0 0 1,5 5 2))");
  // The type code carries the dimension as an added class, so the Z collection is matched by the
  // sum of the two constants.
  EXPECT_EQ(quorvex::lwgeomKindMatchesType(rt, VESK_GEOMETRYCOLLECTION + VESK_CLASS_Z), 1);
  EXPECT_EQ(quorvex::lwgeomKindMatchesType(rt, VESK_MULTIPOINT), 0);
  // XYZ into XY loses Z; into XYM gets m = 0.
  veskGeomColl *flat = lwgeomToGeomColl(lock.ctx, rt, VESK_XY, VESK_UNKNOWN);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->DeclaredType, VESK_GEOMETRYCOLLECTION);
  EXPECT_EQ(flat->FirstPoint->DimensionModel, VESK_XY);
  veskGeomColl *measured = lwgeomToGeomColl(lock.ctx, rt, VESK_XYM, VESK_UNKNOWN);
  // m starts at -1 so that the 0 expected below must have been written by the conversion or the
  // getter, not left over.
  double x, y, z, m = -1;
  // Vertex 1 is the second one, (5 5 2) in the source: x survives as 5, while m is filled with 0
  // and does not take over the 2 of Z.
  veskLineGetPoint(measured->FirstLinestring, 1, &x, &y, &z, &m);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(m, 0);
  veskFreeGeomColl(flat);
  veskFreeGeomColl(measured);
  rtgeom_free(lock.ctx, rt);

  veskGeomColl *two = veskAllocGeomColl();
  veskAddPointToGeomColl(two, 1, 2);
  veskAddPointToGeomColl(two, 3, 4);
  rt = geomCollToLwgeom(lock.ctx, two);
  EXPECT_EQ(wkt(lock.ctx, rt), "MULTIPOINT(1 2,3 4)");
  rtgeom_free(lock.ctx, rt);
  for (veskGeomColl *g : {one, mixed, two}) veskFreeGeomColl(g);
}

// Null and a collection without elements both convert to nullptr, so a caller has one value to
// test for. The second half builds a nested collection directly with the library's constructors
// and checks that coming back takes the direct members and leaves out those of the inner
// collection.
TEST(LwgeomBridge, NestedCollectionsAndEmptyInput) {
  Locked lock;
  veskGeomColl *empty = veskAllocGeomColl();
  EXPECT_EQ(geomCollToLwgeom(lock.ctx, empty), nullptr);
  EXPECT_EQ(geomCollToLwgeom(lock.ctx, nullptr), nullptr);
  veskFreeGeomColl(empty);
  // GEOMETRYCOLLECTION(POINT(1 1), GEOMETRYCOLLECTION(POINT(2 2)), LINESTRING(0 0, 1 0))
  RTGEOM *inner[1];
  RTPOINTARRAY *pa = ptarray_construct(lock.ctx, 0, 0, 1);
  RTPOINT4D p{2, 2, 0, 0};
  ptarray_set_point4d(lock.ctx, pa, 0, &p);
  inner[0] = rtpoint_as_rtgeom(lock.ctx, rtpoint_construct(lock.ctx, 0, nullptr, pa));
  // The member arrays come from rtalloc because the collections take them over: the single
  // rtgeom_free at the end releases the arrays together with the geometries in them. An array on
  // the stack could not be handed over like this.
  auto **outer = static_cast<RTGEOM **>(rtalloc(lock.ctx, sizeof(RTGEOM *) * 3));
  auto **innerCopy = static_cast<RTGEOM **>(rtalloc(lock.ctx, sizeof(RTGEOM *)));
  innerCopy[0] = inner[0];
  RTPOINTARRAY *pa1 = ptarray_construct(lock.ctx, 0, 0, 1);
  RTPOINT4D p1{1, 1, 0, 0};
  ptarray_set_point4d(lock.ctx, pa1, 0, &p1);
  outer[0] = rtpoint_as_rtgeom(lock.ctx, rtpoint_construct(lock.ctx, 0, nullptr, pa1));
  outer[1] =
      rtcollection_as_rtgeom(lock.ctx, rtcollection_construct(lock.ctx, RTCOLLECTIONTYPE, 0, nullptr, 1, innerCopy));
  RTPOINTARRAY *pa2 = ptarray_construct(lock.ctx, 0, 0, 2);
  RTPOINT4D a{0, 0, 0, 0}, b{1, 0, 0, 0};
  ptarray_set_point4d(lock.ctx, pa2, 0, &a);
  ptarray_set_point4d(lock.ctx, pa2, 1, &b);
  outer[2] = rtline_as_rtgeom(lock.ctx, rtline_construct(lock.ctx, 0, nullptr, pa2));
  RTGEOM *coll =
      rtcollection_as_rtgeom(lock.ctx, rtcollection_construct(lock.ctx, RTCOLLECTIONTYPE, 0, nullptr, 3, outer));
  veskGeomColl *g = lwgeomToGeomColl(lock.ctx, coll, VESK_XY, VESK_UNKNOWN);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->FirstPoint, nullptr);
  // Had the inner collection been flattened, POINT(2 2) would follow POINT(1 1) in the list, and
  // Next would not be null.
  EXPECT_EQ(g->FirstPoint->X, 1);
  EXPECT_EQ(g->FirstPoint->Next, nullptr) << "the nested point is skipped";
  EXPECT_NE(g->FirstLinestring, nullptr);
  EXPECT_EQ(g->DeclaredType, VESK_GEOMETRYCOLLECTION);
  veskFreeGeomColl(g);
  rtgeom_free(lock.ctx, coll);
}

// A failing parse must both print its message to stderr and leave it in the error slot. The slot
// is cleared first, so a text found afterwards comes from this call.
TEST(LwgeomBridge, ErrorsArePrintedAndKept) {
  veskResetLwGeomMsg();
  Locked lock;
  const uint8_t bad[] = {0x01, 0x63, 0x00, 0x00, 0x00};  // WKB of an unknown kind
  // The capture encloses just the failing call. Reading it back also ends it, so the output of
  // later assertions reaches the real stderr.
  testing::internal::CaptureStderr();
  RTGEOM *g = rtgeom_from_wkb(lock.ctx, bad, sizeof bad, RT_PARSER_CHECK_NONE);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g, nullptr);
  ASSERT_NE(veskGetLwGeomErrorMsg(), nullptr);
  // Every message is printed; the slot keeps the last one.
  const std::string last = std::string("LWGEOM error: ") + veskGetLwGeomErrorMsg() + "\n";
  // rfind with position 0 can match at the very start or not at all, which makes it a "starts
  // with" test.
  EXPECT_EQ(printed.rfind("LWGEOM error: ", 0), 0u);
  // Sizes are unsigned: without this check a shorter printed text would make the subtraction below
  // wrap, and substr would throw.
  ASSERT_GE(printed.size(), last.size());
  EXPECT_EQ(printed.substr(printed.size() - last.size()), last);
  veskSetLwGeomErrorMsg(veskGetLwGeomErrorMsg());  // its own text: copied before freed
  EXPECT_EQ(std::string("LWGEOM error: ") + veskGetLwGeomErrorMsg() + "\n", last);
  veskResetLwGeomMsg();
  EXPECT_EQ(veskGetLwGeomErrorMsg(), nullptr);
  EXPECT_EQ(veskGetLwGeomWarningMsg(), nullptr);
}

// A constant text, the same pointer every time (callers never free it).
TEST(LwgeomBridge, VersionIsTheConstantText) {
  EXPECT_STREQ(vesk_lwgeom_version(), "2.1.3");
  // Compares the pointers, not the characters: two calls must hand out the same storage.
  EXPECT_EQ(vesk_lwgeom_version(), vesk_lwgeom_version());
}

}  // namespace
