// Message slots, cache validation and prepared-slot release shared by every GEOS operation,
// and the conversions to and from GEOS.
#include <cstring>

#include "geos_test_util.h"

using namespace geostest;

TEST(GeosMessages, SetReplaceAndEmpty) {
  char text[] = "first";
  // The slot keeps a copy of its own: the pointer read back differs from the local array, so a
  // caller may reuse its buffer after the call.
  veskSetGeosAuxErrorMsg(text);
  ASSERT_NE(veskGetGeosAuxErrorMsg(), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "first");
  EXPECT_NE(veskGetGeosAuxErrorMsg(), text);
  veskSetGeosAuxErrorMsg("second");
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "second");
  // The slot's own text passed back in survives the replacement.
  veskSetGeosAuxErrorMsg(veskGetGeosAuxErrorMsg());
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "second");
  // Null empties the slot, after which the getter returns null rather than an empty string. It
  // also leaves nothing behind for tests that share the process-wide slot.
  veskSetGeosAuxErrorMsg(nullptr);
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
}

TEST_F(WithCache, PlainPredicateOnToxicInputLeavesOnlyTheDiagnosis) {
  // Both slots are filled first so that the null checks at the end prove the predicate cleared
  // them, even though it gives up on the toxic input.
  veskSetGeosErrorMsg("stale error");
  veskSetGeosWarningMsg("stale warning");
  Coll bad = oneVertexLine();
  Coll ok = wkt("POINT(1 1)");
  // -1 marks a failure, apart from the 0 and 1 of a real answer.
  EXPECT_EQ(veskGeomCollIntersects(bad.get(), ok.get()), -1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts");
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  EXPECT_EQ(veskGetGeosWarningMsg(), nullptr);
}

TEST_F(WithCache, ReentrantFormsWriteOnlyTheirConnectionsSlots) {
  ConnectionCache *other = quorvex_alloc_connection();
  ASSERT_NE(other, nullptr);
  // A third slot, besides the fixture's cache and the process-wide one, shows that the message
  // goes to the connection named in the call and nowhere else.
  veskSetGeosAuxErrorMsg_r(other, "other connection");
  Coll bad = oneVertexLine();
  Coll ok = wkt("POINT(1 1)");
  // The toxic geometry is the second operand here and the first in the test above, so both
  // positions are covered.
  EXPECT_EQ(veskGeomCollIntersects_r(cache, ok.get(), bad.get()), -1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache), "veskIsToxic detected a toxic Linestring: < 2 pts");
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(other), "other connection");
  // 7 is a sentinel. The length function reports failure as 0, not -1, and must leave the output
  // as it was.
  double v = 7;
  EXPECT_EQ(veskGeomCollLength_r(cache, bad.get(), &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(veskGetGeosAuxErrorMsg(), nullptr);
  // The fixture releases only its own cache, so this one has to be released by hand.
  quorvex_cleanup_ex(other);
}

// Every reentrant form refuses a damaged cache at once and leaves the connection's slots.
TEST_F(WithCache, DamagedCacheIsRefusedWithoutTouchingMessages) {
  // Both squares are valid and overlap, so the failures below can come only from the damaged
  // cache, not from the geometries.
  Coll a = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  Coll b = wkt("POLYGON((5 5,15 5,15 15,5 15,5 5))");
  veskSetGeosAuxErrorMsg_r(cache, "kept");
  cache->tailMarker = 0;
  // The sentinel 3 has to outlive both the area and the distance call, as it is checked once after
  // the pair.
  double out = 3, x = 1, y = 2;
  EXPECT_EQ(veskGeomCollIntersects_r(cache, a.get(), b.get()), -1);
  EXPECT_EQ(veskGeomCollCovers_r(cache, a.get(), b.get()), -1);
  EXPECT_EQ(veskGeomCollRelate_r(cache, a.get(), b.get(), "T********"), -1);
  EXPECT_EQ(veskGeomCollArea_r(cache, a.get(), &out), -1);
  EXPECT_EQ(veskGeomCollDistance_r(cache, a.get(), b.get(), &out), -1);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(veskGeometryIntersection_r(cache, a.get(), b.get()), nullptr);
  // Failure values differ by function: -1 for predicates and measures, null for geometries and
  // text, but 0 for the centroid.
  EXPECT_EQ(veskGeomCollCentroid_r(cache, a.get(), &x, &y), 0);
  EXPECT_EQ(veskIsValid_r(cache, a.get()), -1);
  EXPECT_EQ(veskIsValidReason_r(cache, a.get()), nullptr);
  EXPECT_EQ(veskPolygonize_r(cache, a.get(), 0), nullptr);
  EXPECT_EQ(veskToGeos_r(cache, a.get()), nullptr);
  EXPECT_EQ(veskGeomCollPreparedIntersects(cache, a.get(), nullptr, 0, b.get(), nullptr, 0), -1);
  // The marker is put back before the slot is read and before TearDown hands the cache to the
  // cleanup call, so both work on an intact cache.
  cache->tailMarker = QUORVEX_CACHE_TAIL_MARKER;
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache), "kept");
  EXPECT_EQ(veskGeomCollIntersects_r(nullptr, a.get(), b.get()), -1);
}

TEST_F(WithCache, ResetCacheItemReleasesOnEitherContext) {
  // An item that holds nothing may be reset too; both pointers simply stay null.
  PreparedGeometryCacheItem empty{};
  veskResetGeosCacheItem(cache, &empty);
  EXPECT_EQ(empty.geosGeometry, nullptr);
  EXPECT_EQ(empty.preparedGeometry, nullptr);

  Coll sq = wkt("POLYGON((0 0,1 0,1 1,0 1,0 0))");
  // Made on the process-wide context, released through it when no cache is given.
  PreparedGeometryCacheItem plain{};
  plain.blobSize = 99;
  plain.geosGeometry = veskToGeos(sq.get());
  ASSERT_NE(plain.geosGeometry, nullptr);
  // In GEOS a prepared geometry refers to its source, so the two must be released together, the
  // prepared one first.
  plain.preparedGeometry = GEOSPrepare(plain.geosGeometry);
  veskResetGeosCacheItem(nullptr, &plain);
  EXPECT_EQ(plain.geosGeometry, nullptr);
  EXPECT_EQ(plain.preparedGeometry, nullptr);
  EXPECT_EQ(plain.blobSize, 99);  // the key stays

  PreparedGeometryCacheItem own{};
  // Both objects are made through the cache's own handle, so the reset needs that same cache to
  // release them.
  own.geosGeometry = veskToGeos_r(cache, sq.get());
  ASSERT_NE(own.geosGeometry, nullptr);
  own.preparedGeometry = GEOSPrepare_r(cache->geosContext, own.geosGeometry);
  veskResetGeosCacheItem(cache, &own);
  EXPECT_EQ(own.geosGeometry, nullptr);
  EXPECT_EQ(own.preparedGeometry, nullptr);
}

namespace {

// Owns a geometry made on the process-wide context. Results of the _r calls belong to the cache's
// handle and are destroyed through it instead. The destructor frees g, so two owners must not hold
// the same pointer.
struct GeosOwner {
  GEOSGeometry *g;
  ~GeosOwner() {
    if (g != nullptr) GEOSGeom_destroy(g);
  }
};

std::string geosWkt(const GEOSGeometry *g) {
  GEOSWKTWriter *w = GEOSWKTWriter_create();
  // Trimming turns 1.000 into 1, and output dimension 3 lets a Z ordinate show, so the expected
  // strings can be short and still tell XY from XYZ.
  GEOSWKTWriter_setTrim(w, 1);
  GEOSWKTWriter_setOutputDimension(w, 3);
  char *t = GEOSWKTWriter_write(w, g);
  std::string s = t;
  GEOSFree(t);
  GEOSWKTWriter_destroy(w);
  return s;
}

GeosOwner geosFromWkt(const char *text) {
  GEOSWKTReader *r = GEOSWKTReader_create();
  GEOSGeometry *g = GEOSWKTReader_read(r, text);
  GEOSWKTReader_destroy(r);
  // An unreadable text leaves g null, so callers check it before use.
  return GeosOwner{g};
}

}  // namespace

TEST_F(WithCache, ToGeosTypesAndSelections) {
  // Mode 0 converts everything. On the point-and-line collection, mode 2 keeps just the line, mode
  // 3 finds nothing to keep and gives null, and mode 9 acts like 0. The declared type decides
  // between single and multi forms, so a MULTIPOINT of one point stays a MULTIPOINT. M is dropped
  // and Z is kept.
  struct Case {
    const char *wkt;
    int mode;
    const char *expected;  // nullptr: no GEOS geometry
  } cases[] = {
      {"MULTIPOINT(1 2)", 0, "MULTIPOINT (1 2)"},
      {"POINT(1 2)", 0, "POINT (1 2)"},
      {"MULTILINESTRING((0 0,1 1))", 0, "MULTILINESTRING ((0 0, 1 1))"},
      {"GEOMETRYCOLLECTION(POINT(1 2))", 0, "GEOMETRYCOLLECTION (POINT (1 2))"},
      {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", 0,
       "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))"},
      {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,3 3))", 2, "GEOMETRYCOLLECTION (LINESTRING (0 0, 3 3))"},
      {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,3 3))", 3, nullptr},
      {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,3 3))", 9,
       "GEOMETRYCOLLECTION (POINT (1 2), LINESTRING (0 0, 3 3))"},
      {"LINESTRING M(0 0 5,1 1 6)", 0, "LINESTRING (0 0, 1 1)"},
      {"POINT Z(1 2 3)", 0, "POINT Z (1 2 3)"},
  };
  for (const Case &c : cases) {
    Coll g = wkt(c.wkt);
    GeosOwner plain{veskToGeosSelective(g.get(), c.mode)};
    GeosOwner own{nullptr};
    GEOSGeometry *r = veskToGeosSelective_r(cache, g.get(), c.mode);
    if (c.expected == nullptr) {
      EXPECT_EQ(plain.g, nullptr) << c.wkt;
      EXPECT_EQ(r, nullptr) << c.wkt;
      continue;
    }
    ASSERT_NE(plain.g, nullptr) << c.wkt;
    EXPECT_EQ(geosWkt(plain.g), c.expected) << c.wkt;
    ASSERT_NE(r, nullptr);
    // Made on the cache's context, so it is destroyed there and not by a GeosOwner.
    GEOSGeom_destroy_r(cache->geosContext, r);
  }
  Coll empty(veskAllocGeomColl());
  EXPECT_EQ(veskToGeos(empty.get()), nullptr);
  EXPECT_EQ(veskToGeos(nullptr), nullptr);
  // A polygon that GEOS refuses to build (an empty shell with a hole) converts to nothing;
  // the rings GEOS took over are not released a second time (the sanitizers watch).
  Coll shellless(veskAllocGeomColl());
  veskPolygon *p = veskAddPolygonToGeomColl(shellless.get(), 0, 1);
  veskRing *hole = veskAddInteriorRing(p, 0, 4);
  const double ring[] = {1, 1, 2, 1, 2, 2, 1, 1};
  for (int i = 0; i < 4; i++) veskRingSetPoint(hole, i, ring[2 * i], ring[2 * i + 1], 0, 0);
  EXPECT_EQ(veskToGeos(shellless.get()), nullptr);
  EXPECT_EQ(veskToGeos_r(cache, shellless.get()), nullptr);
}

TEST_F(WithCache, OpenRingsAreClosedInTheCopyAndReported) {
  // Exterior and interior rings, lone and inside a collection.
  Coll lone = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}});
  GeosOwner g{veskToGeos(lone.get())};
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(geosWkt(g.g), "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 4 2, 4 4, 2 4, 2 2))");
  EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "vesk detected a not-closed Ring");

  // Here the outer ring is closed already, so the message can come only from the open hole.
  Coll closedOuter = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}});
  // The declared type alone turns the single polygon into a multipolygon, which is why the hole is
  // reached through member 0.
  closedOuter->DeclaredType = VESK_MULTIPOLYGON;
  GEOSGeometry *r = veskToGeos_r(cache, closedOuter.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(GEOSGeomTypeId_r(cache->geosContext, r), GEOS_MULTIPOLYGON);
  const GEOSGeometry *hole =
      GEOSGetInteriorRingN_r(cache->geosContext, GEOSGetGeometryN_r(cache->geosContext, r, 0), 0);
  // Four stored vertices plus the repeated first one make five.
  EXPECT_EQ(GEOSGeomGetNumPoints_r(cache->geosContext, hole), 5);
  GEOSGeom_destroy_r(cache->geosContext, r);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache), "vesk detected a not-closed Ring");
}

TEST_F(WithCache, FromGeosShapesAndModels) {
  // Members of a nested multi-geometry are not all taken over: in the first row the
  // MULTILINESTRING gives two lines, the MULTIPOINT no points. An empty linestring still gives one
  // line element, an empty point none.
  struct Case {
    const char *geos;
    int model;
    int declared;
    int points, lines, polygons;
  } cases[] = {
      {"GEOMETRYCOLLECTION (MULTILINESTRING ((0 0, 1 1), (2 2, 3 3)), MULTIPOINT ((5 5)))", VESK_XY, 7, 0, 2, 0},
      {"GEOMETRYCOLLECTION EMPTY", VESK_XY, 7, 0, 0, 0},
      {"LINESTRING EMPTY", VESK_XY, 2, 0, 1, 0},
      {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5), (5.2 5.1, 5.8 5.1, 5.8 5.7, 5.2 5.1)))", VESK_XYZM,
       6, 0, 0, 2},
      {"POINT EMPTY", VESK_XY, 1, 0, 0, 0},
      {"MULTIPOINT (1 1, 2 2)", VESK_XYM, 4, 2, 0, 0},
  };
  for (const Case &c : cases) {
    GeosOwner g = geosFromWkt(c.geos);
    ASSERT_NE(g.g, nullptr) << c.geos;
    // Indexed by the model constant, so the order of the functions must follow the values of
    // VESK_XY, VESK_XYZ, VESK_XYM and VESK_XYZM. The function, not the input, sets the result's
    // model: flat input still comes out as XYZM.
    veskGeomColl *(*convert[])(const GEOSGeometry *) = {veskFromGeos_XY, veskFromGeos_XYZ, veskFromGeos_XYM,
                                                        veskFromGeos_XYZM};
    Coll out(convert[c.model](g.g));
    ASSERT_NE(out, nullptr) << c.geos;
    EXPECT_EQ(out->DimensionModel, c.model);
    EXPECT_EQ(out->DeclaredType, c.declared) << c.geos;
    ElementCount n = count(out.get());
    EXPECT_EQ(n.points, c.points) << c.geos;
    EXPECT_EQ(n.lines, c.lines) << c.geos;
    EXPECT_EQ(n.polygons, c.polygons) << c.geos;
  }
  // A bare LINEARRING is not a type the conversion accepts, though GEOS reads it without
  // complaint.
  GeosOwner ring = geosFromWkt("LINEARRING (0 0, 1 0, 1 1, 0 0)");
  EXPECT_EQ(veskFromGeos_XY(ring.g), nullptr);
  EXPECT_EQ(veskFromGeos_XY(nullptr), nullptr);
  EXPECT_EQ(veskFromGeos_XY_r(nullptr, ring.g), nullptr);
}

TEST_F(WithCache, RoundTripKeepsZAndZeroesM) {
  Coll m = wkt("LINESTRING M(0 0 5,1 1 6)");
  GEOSGeometry *g = veskToGeos_r(cache, m.get());
  ASSERT_NE(g, nullptr);
  unsigned dims = 0;
  GEOSCoordSeq_getDimensions_r(cache->geosContext, GEOSGeom_getCoordSeq_r(cache->geosContext, g), &dims);
  // M never reaches GEOS, so the way back has nothing to restore and writes 0: the measures 5 and
  // 6 are lost.
  EXPECT_EQ(dims, 2u);
  Coll back(veskFromGeos_XYM_r(cache, g));
  GEOSGeom_destroy_r(cache->geosContext, g);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(asWkt(back.get()), "LINESTRING M(0 0 0, 1 1 0)");

  Coll z = wkt("POLYGON Z((0 0 1,4 0 2,4 4 3,0 0 1))");
  z->Srid = 4326;
  GeosOwner gz{veskToGeos(z.get())};
  EXPECT_EQ(GEOSGetSRID(gz.g), 4326);
  Coll backZ(veskFromGeos_XYZ(gz.g));
  ASSERT_NE(backZ, nullptr);
  EXPECT_EQ(backZ->Srid, 4326);
  EXPECT_EQ(asWkt(backZ.get()), "POLYGON Z((0 0 1, 4 0 2, 4 4 3, 0 0 1))");
}
