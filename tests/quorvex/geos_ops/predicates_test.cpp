// Predicates, relate, their bounding-rectangle pre-tests, the vertex-set comparisons, and the
// prepared predicates with the connection's two prepared-geometry slots.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "geos_test_util.h"
#include "quorvex/geometry/geos_ops_internal.h"

using namespace geostest;

namespace {

using Pred = int (*)(const veskGeomColl *, const veskGeomColl *);
using PredR = int (*)(const ConnectionCache *, const veskGeomColl *, const veskGeomColl *);

struct NamedPredicate {
  const char *name;
  Pred plain;
  PredR reentrant;
};

const NamedPredicate kPredicates[] = {
    {"Equals", veskGeomCollEquals, veskGeomCollEquals_r},
    {"Intersects", veskGeomCollIntersects, veskGeomCollIntersects_r},
    {"Disjoint", veskGeomCollDisjoint, veskGeomCollDisjoint_r},
    {"Overlaps", veskGeomCollOverlaps, veskGeomCollOverlaps_r},
    {"Crosses", veskGeomCollCrosses, veskGeomCollCrosses_r},
    {"Touches", veskGeomCollTouches, veskGeomCollTouches_r},
    {"Within", veskGeomCollWithin, veskGeomCollWithin_r},
    {"Contains", veskGeomCollContains, veskGeomCollContains_r},
    {"Covers", veskGeomCollCovers, veskGeomCollCovers_r},
    {"CoveredBy", veskGeomCollCoveredBy, veskGeomCollCoveredBy_r},
};

}  // namespace

TEST_F(WithCache, PredicateTable) {
  struct Case {
    const char *a, *b;
    int expect[10];  // in kPredicates order
  } cases[] = {
      // Shared edge: the pre-test passes, GEOS decides.
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "POLYGON((1 0,2 0,2 1,1 1,1 0))", {0, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
      // Rectangles apart: decided by the pre-test.
      {"POLYGON((0 0,1 0,1 1,0 1,0 0))", "POLYGON((5 5,6 5,6 6,5 6,5 5))", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"POLYGON((0 0,10 0,10 10,0 10,0 0))", "POINT(5 5)", {0, 1, 0, 0, 0, 0, 0, 1, 1, 0}},
      {"POINT(5 5)", "POLYGON((0 0,10 0,10 10,0 10,0 0))", {0, 1, 0, 0, 0, 0, 1, 0, 0, 1}},
      {"LINESTRING(0 0,10 10)", "LINESTRING(0 10,10 0)", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"POLYGON((0 0,4 0,4 4,0 4,0 0))", "POLYGON((2 2,6 2,6 6,2 6,2 2))", {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"POLYGON((0 0,4 0,4 4,0 4,0 0))", "POLYGON((4 0,0 0,0 4,4 4,4 0))", {1, 1, 0, 0, 0, 0, 1, 1, 1, 1}},
      {"POLYGON((0 0,4 0,4 4,0 4,0 0))", "LINESTRING(0 0,4 0)", {0, 1, 0, 0, 0, 1, 0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    Coll a = wkt(c.a), b = wkt(c.b);
    for (size_t i = 0; i < std::size(kPredicates); i++) {
      EXPECT_EQ(kPredicates[i].plain(a.get(), b.get()), c.expect[i])
          << kPredicates[i].name << " " << c.a << " / " << c.b;
      EXPECT_EQ(kPredicates[i].reentrant(cache, a.get(), b.get()), c.expect[i]) << kPredicates[i].name << "_r";
    }
    EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  }
}

TEST_F(WithCache, InvalidInputAnswersMinusOneEverywhere) {
  Coll ok = wkt("POINT(1 1)");
  Coll bad = oneVertexLine();
  for (const NamedPredicate &p : kPredicates) {
    EXPECT_EQ(p.plain(nullptr, ok.get()), -1) << p.name;
    EXPECT_EQ(p.plain(ok.get(), bad.get()), -1) << p.name;
    EXPECT_STREQ(veskGetGeosAuxErrorMsg(), "veskIsToxic detected a toxic Linestring: < 2 pts") << p.name;
    EXPECT_EQ(p.reentrant(cache, bad.get(), ok.get()), -1) << p.name;
  }
  EXPECT_EQ(veskGeomCollRelate(ok.get(), ok.get(), nullptr), -1);
  EXPECT_EQ(veskGeomCollRelate(ok.get(), bad.get(), "T********"), -1);
}

// Pairs the pre-tests decide never reach GEOS: stored rectangles that contradict the shapes
// show it.
TEST_F(WithCache, PretestsReadTheStoredRectangles) {
  Coll a = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  Coll b = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  EXPECT_EQ(veskGeomCollEquals(a.get(), b.get()), 1);
  b->MaxY = 10.5;  // the rectangle differs in one bound only
  EXPECT_EQ(veskGeomCollEquals(a.get(), b.get()), 0);
  b->MaxY = 10;
  b->MinX = 20;
  b->MaxX = 30;
  EXPECT_EQ(veskGeomCollIntersects(a.get(), b.get()), 0);
  EXPECT_EQ(veskGeomCollDisjoint(a.get(), b.get()), 1);
  // a's rectangle sticks out of b's on one side.
  Coll small = wkt("POLYGON((1 1,2 1,2 2,1 2,1 1))");
  small->MaxX = 11;
  Coll big = wkt("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  EXPECT_EQ(veskGeomCollWithin(small.get(), big.get()), 0);
  EXPECT_EQ(veskGeomCollContains(big.get(), small.get()), 0);
  EXPECT_EQ(quorvex::mbrIntersectsPretest(a.get(), big.get()), 1);
  // A NaN bound never decides the ordering tests but always fails the equality test.
  Coll n = wkt("POINT(5 5)");
  n->MinX = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(quorvex::mbrIntersectsPretest(n.get(), big.get()), 1);
  EXPECT_EQ(quorvex::mbrContainsPretest(big.get(), n.get()), 1);
  EXPECT_EQ(quorvex::mbrWithinPretest(n.get(), big.get()), 1);
  EXPECT_EQ(quorvex::mbrEqualsPretest(n.get(), n.get()), 0);
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
}

TEST_F(WithCache, RelatePatterns) {
  Coll a = wkt("POLYGON((0 0,1 0,1 1,0 1,0 0))");
  Coll far = wkt("POLYGON((5 5,6 5,6 6,5 6,5 5))");
  EXPECT_EQ(veskGeomCollRelate(a.get(), far.get(), "FF*FF****"), 1);
  EXPECT_EQ(veskGeomCollRelate_r(cache, a.get(), far.get(), "FF*FF****"), 1);
  EXPECT_EQ(veskGeomCollRelate(a.get(), a.get(), "FF*FF****"), 0);
  EXPECT_EQ(veskGeomCollRelate(a.get(), a.get(), "T*F**FFF*"), 1);
  // A pattern GEOS refuses is a failure, reported in the slot of the form used.
  EXPECT_EQ(veskGeomCollRelate_r(cache, a.get(), far.get(), "FF*"), -1);
  EXPECT_NE(veskGetGeosErrorMsg_r(cache), nullptr);
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  EXPECT_EQ(veskGeomCollRelate(a.get(), far.get(), "FF*"), -1);
  EXPECT_NE(veskGetGeosErrorMsg(), nullptr);
}

TEST(VertexSets, LinestringAndPolygonEquals) {
  Coll l1 = wkt("LINESTRING(0 0,1 1,2 0,3 3)");
  Coll l2 = wkt("LINESTRING(3 3,2 0,1 1,0 0)");
  Coll l3 = wkt("LINESTRING(3 3,2 0,1 1,0 0,0 0)");
  Coll lz = wkt("LINESTRING Z(3 3 9,2 0 9,1 1 9,0 0 9)");
  EXPECT_EQ(veskLinestringEquals(l1->FirstLinestring, l2->FirstLinestring), 1);
  EXPECT_EQ(veskLinestringEquals(l1->FirstLinestring, l3->FirstLinestring), 0);
  EXPECT_EQ(veskLinestringEquals(l1->FirstLinestring, lz->FirstLinestring), 1);

  Coll p1 = wkt("POLYGON((0 0,4 0,4 4,0 4,0 0))");
  Coll p2 = wkt("POLYGON((4 4,0 4,0 0,4 0,4 4))");
  Coll p3 = wkt("POLYGON((4 4,0 4,0 0,4 0,4 4),(1 1,2 1,2 2,1 1))");
  Coll p4 = wkt("POLYGON((0 0,4 0,4 4,0 4,0 0),(2 1,2 2,1 1,2 1))");
  EXPECT_EQ(veskPolygonEquals(p1->FirstPolygon, p2->FirstPolygon), 1);
  EXPECT_EQ(veskPolygonEquals(p1->FirstPolygon, p3->FirstPolygon), 0);
  EXPECT_EQ(veskPolygonEquals(p3->FirstPolygon, p4->FirstPolygon), 1);
}

// ---- Prepared predicates ----

namespace {

struct Blob {
  unsigned char *data = nullptr;
  int size = 0;
  Coll geom;
  explicit Blob(const char *text) : geom(wkt(text)) { veskToQuorvexBlobWkb(geom.get(), &data, &size); }
  ~Blob() { std::free(data); }
};

bool keyedWith(const PreparedGeometryCacheItem &item, const Blob &b) {
  return item.blobSize == b.size && std::memcmp(item.blobHead, b.data, 46) == 0;
}

}  // namespace

// The same pair asked again and again (identical rows) gets the plain predicate's answer each
// time, whether the slots are cold or warm: pairs with a geometry collection never use them,
// since GEOS's prepared forms disagree there (a prepared line "does not intersect" a collection
// holding its end point), and the other kinds agree.
TEST_F(WithCache, PreparedAnswersEqualPlainOnesColdAndWarm) {
  using Prepared = int (*)(const ConnectionCache *, const veskGeomColl *, const unsigned char *, int,
                           const veskGeomColl *, const unsigned char *, int);
  const struct {
    const char *name;
    Prepared prepared;
    Pred plain;
  } predicates[] = {{"Intersects", veskGeomCollPreparedIntersects, veskGeomCollIntersects},
                    {"Disjoint", veskGeomCollPreparedDisjoint, veskGeomCollDisjoint},
                    {"Overlaps", veskGeomCollPreparedOverlaps, veskGeomCollOverlaps},
                    {"Crosses", veskGeomCollPreparedCrosses, veskGeomCollCrosses},
                    {"Touches", veskGeomCollPreparedTouches, veskGeomCollTouches},
                    {"Within", veskGeomCollPreparedWithin, veskGeomCollWithin},
                    {"Contains", veskGeomCollPreparedContains, veskGeomCollContains},
                    {"Covers", veskGeomCollPreparedCovers, veskGeomCollCovers},
                    {"CoveredBy", veskGeomCollPreparedCoveredBy, veskGeomCollCoveredBy}};
  const char *gc = "GEOMETRYCOLLECTION(POINT(1 1), LINESTRING(2 2, 3 3))";
  const char *others[] = {gc,
                          "GEOMETRYCOLLECTION(POINT(1 1), POLYGON((2 2,3 2,3 3,2 2)))",
                          "LINESTRING(0 0, 1 1)",
                          "LINESTRING(2.5 2.5, 5 5)",
                          "POINT(1 1)",
                          "POLYGON((0 0,5 0,5 5,0 5,0 0))",
                          "MULTIPOINT(0 0, 1 1)",
                          "MULTILINESTRING((0 0, 1 1),(5 5, 6 6))",
                          "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))"};
  for (const char *left : others) {
    for (const char *right : others) {
      Blob a(left), b(right);
      for (const auto &p : predicates) {
        const int plain = p.plain(a.geom.get(), b.geom.get());
        for (int round = 0; round < 3; round++)
          EXPECT_EQ(p.prepared(cache, a.geom.get(), a.data, a.size, b.geom.get(), b.data, b.size), plain)
              << p.name << "(" << left << ", " << right << ") call " << round + 1;
      }
    }
  }
  // A collection leaves the slots as they were: never keyed, never prepared.
  Blob a(gc), line("LINESTRING(0 0, 1 1)");
  for (int round = 0; round < 3; round++)
    EXPECT_EQ(veskGeomCollPreparedIntersects(cache, line.geom.get(), line.data, line.size, a.geom.get(), a.data,
                                             a.size),
              1);
  EXPECT_FALSE(keyedWith(cache->preparedItem1, line));
  EXPECT_FALSE(keyedWith(cache->preparedItem2, a));
}

TEST_F(WithCache, PreparedSlotsFollowTheReplacementRule) {
  Blob A("POLYGON((0 0,10 0,10 10,0 10,0 0))");
  Blob C("POINT(5 5)");
  Blob D("POINT(50 50)");
  Blob E("POINT(25 25)");
  Blob F("LINESTRING(0 0,3 3)");
  Blob G("LINESTRING(0 3,3 0)");
  const PreparedGeometryCacheItem &one = cache->preparedItem1;
  const PreparedGeometryCacheItem &two = cache->preparedItem2;
  auto within = [&](const Blob &x, const Blob &y) {
    return veskGeomCollPreparedWithin(cache, x.geom.get(), x.data, x.size, y.geom.get(), y.data, y.size);
  };
  auto contains = [&](const Blob &x, const Blob &y) {
    return veskGeomCollPreparedContains(cache, x.geom.get(), x.data, x.size, y.geom.get(), y.data, y.size);
  };
  auto intersects = [&](const Blob &x, const Blob &y) {
    return veskGeomCollPreparedIntersects(cache, x.geom.get(), x.data, x.size, y.geom.get(), y.data, y.size);
  };

  // A with AB: a miss that only stores both keys (a pair whose rectangles are apart would be
  // decided by the pre-test and never reach the slots).
  Blob AB("POLYGON((5 5,25 5,25 25,5 25,5 5))");
  EXPECT_EQ(intersects(A, AB), 1);
  EXPECT_TRUE(keyedWith(one, A));
  EXPECT_TRUE(keyedWith(two, AB));
  EXPECT_EQ(one.preparedGeometry, nullptr);
  EXPECT_EQ(two.geosGeometry, nullptr);

  // A with C: the first slot hits and prepares A once.
  EXPECT_EQ(contains(A, C), 1);
  ASSERT_NE(one.preparedGeometry, nullptr);
  const GEOSPreparedGeometry *preparedA = one.preparedGeometry;
  EXPECT_TRUE(keyedWith(two, AB));
  // A with a point outside its rectangle: decided by the pre-test, slots untouched.
  EXPECT_EQ(contains(A, D), 0);
  // A with another point inside: the same preparation is used.
  Blob C2("POINT(6 6)");
  EXPECT_EQ(contains(A, C2), 1);
  EXPECT_EQ(one.preparedGeometry, preparedA);

  // E with AB: the second slot hits; the converse relation keeps E as the subject.
  EXPECT_EQ(within(E, AB), 0);  // (25 25) lies on AB's boundary: not within
  Blob E2("POINT(10 20)");
  EXPECT_EQ(within(E2, AB), 1);
  EXPECT_NE(two.preparedGeometry, nullptr);
  EXPECT_EQ(contains(E2, AB), 0);
  EXPECT_EQ(one.preparedGeometry, preparedA);

  // F with G, both new: both slots take the new keys and let their geometries go.
  EXPECT_EQ(intersects(F, G), 1);
  EXPECT_TRUE(keyedWith(one, F));
  EXPECT_TRUE(keyedWith(two, G));
  EXPECT_EQ(one.preparedGeometry, nullptr);
  EXPECT_EQ(two.preparedGeometry, nullptr);
  // A with AB again: a miss, since the slots hold F and G.
  EXPECT_EQ(intersects(A, AB), 1);
  EXPECT_EQ(one.preparedGeometry, nullptr);
  EXPECT_TRUE(keyedWith(one, A));
}

TEST_F(WithCache, PreparedPredicatesMatchThePlainOnesAcrossRepeats) {
  using Prepared = int (*)(const ConnectionCache *, const veskGeomColl *, const unsigned char *, int,
                           const veskGeomColl *, const unsigned char *, int);
  struct P {
    Prepared prepared;
    Pred plain;
  } preds[] = {
      {veskGeomCollPreparedIntersects, veskGeomCollIntersects}, {veskGeomCollPreparedDisjoint, veskGeomCollDisjoint},
      {veskGeomCollPreparedOverlaps, veskGeomCollOverlaps},     {veskGeomCollPreparedCrosses, veskGeomCollCrosses},
      {veskGeomCollPreparedTouches, veskGeomCollTouches},       {veskGeomCollPreparedWithin, veskGeomCollWithin},
      {veskGeomCollPreparedContains, veskGeomCollContains},     {veskGeomCollPreparedCovers, veskGeomCollCovers},
      {veskGeomCollPreparedCoveredBy, veskGeomCollCoveredBy},
  };
  const char *shapes[] = {
      "POLYGON((0 0,10 0,10 10,0 10,0 0))",
      "POLYGON((5 5,15 5,15 15,5 15,5 5))",
      "POINT(5 5)",
      "POINT(10 5)",
      "LINESTRING(-5 5,15 5)",
      "LINESTRING(0 0,10 0)",
      "POLYGON((2 2,4 2,4 4,2 4,2 2))",
      "LINESTRING(2 2,3 3)",
  };
  std::vector<std::unique_ptr<Blob>> blobs;
  for (const char *s : shapes) blobs.push_back(std::make_unique<Blob>(s));
  // Each subject is repeated in both positions so that both slots hit.
  for (const P &p : preds) {
    for (int round = 0; round < 3; round++) {
      for (auto &x : blobs) {
        for (auto &y : blobs) {
          int want = p.plain(x->geom.get(), y->geom.get());
          EXPECT_EQ(p.prepared(cache, x->geom.get(), x->data, x->size, y->geom.get(), y->data, y->size), want);
          EXPECT_EQ(p.prepared(cache, x->geom.get(), x->data, x->size, y->geom.get(), y->data, y->size), want);
          EXPECT_EQ(p.prepared(cache, y->geom.get(), y->data, y->size, x->geom.get(), x->data, x->size),
                    p.plain(y->geom.get(), x->geom.get()));
        }
      }
    }
  }
}

TEST_F(WithCache, PreparedRefusalsAndTheirMessages) {
  Blob a("POINT(1 1)");
  Coll bad = oneVertexLine();
  unsigned char junk[64] = {0};
  EXPECT_EQ(veskGeomCollPreparedTouches(cache, a.geom.get(), a.data, a.size, bad.get(), junk, 64), -1);
  EXPECT_STREQ(veskGetGeosAuxErrorMsg_r(cache), "veskIsToxic detected a toxic Linestring: < 2 pts");
  EXPECT_EQ(veskGeomCollPreparedTouches(cache, nullptr, nullptr, 0, a.geom.get(), a.data, a.size), -1);
  // Only CoveredBy empties the process-wide slots, even for a cache it refuses.
  veskSetGeosErrorMsg("process-wide");
  EXPECT_EQ(veskGeomCollPreparedCovers(nullptr, a.geom.get(), a.data, a.size, a.geom.get(), a.data, a.size), -1);
  EXPECT_STREQ(veskGetGeosErrorMsg(), "process-wide");
  EXPECT_EQ(veskGeomCollPreparedCoveredBy(nullptr, a.geom.get(), a.data, a.size, a.geom.get(), a.data, a.size), -1);
  EXPECT_EQ(veskGetGeosErrorMsg(), nullptr);
  // BLOBs that cannot be keyed fall back to the plain predicate without touching the slots.
  Coll sq = wkt("POLYGON((0 0,2 0,2 2,0 2,0 0))");
  EXPECT_EQ(veskGeomCollPreparedContains(cache, sq.get(), nullptr, 0, a.geom.get(), nullptr, 0), 1);
  EXPECT_EQ(cache->preparedItem1.blobSize, 0);
}

// GEOS refuses coordinates that are not finite with an exception: most predicates pass its
// value 2 on, Covers and CoveredBy answer -1, and the message lands in the form's slot.
TEST_F(WithCache, GeosExceptionsAreMappedPerPredicate) {
  Coll inf = polygon({{0, 0}, {10, 0}, {std::numeric_limits<double>::infinity(), 10}, {0, 0}});
  Coll other = wkt("POLYGON((0 0,5 0,5 5,0 5,0 0))");
  EXPECT_EQ(veskGeomCollContains(inf.get(), other.get()), 2);
  EXPECT_NE(veskGetGeosErrorMsg(), nullptr);
  EXPECT_EQ(veskGeomCollTouches_r(cache, inf.get(), other.get()), 2);
  EXPECT_NE(veskGetGeosErrorMsg_r(cache), nullptr);
  EXPECT_EQ(veskGeomCollCovers(inf.get(), other.get()), -1);
  EXPECT_EQ(veskGeomCollCoveredBy_r(cache, other.get(), inf.get()), -1);
  EXPECT_EQ(veskGeomCollRelate(inf.get(), other.get(), "T********"), -1);
  // Fresh keys each time: a miss runs the plain predicate (GEOS's prepared code leaks what
  // it had built when it raises).
  unsigned char blob1[64] = {1}, blob2[64] = {2}, blob3[64] = {3}, blob4[64] = {4};
  EXPECT_EQ(veskGeomCollPreparedTouches(cache, inf.get(), blob1, 64, other.get(), blob2, 64), 2);
  EXPECT_EQ(veskGeomCollPreparedCovers(cache, inf.get(), blob3, 64, other.get(), blob4, 64), -1);
}
