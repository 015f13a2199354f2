// Geometries that GEOS cannot take (a segment side that is not 0 but below 2^-400, a ring's
// implicit closing segment included; a line or ring vertex with a non-zero X or Y below 2^-400;
// a coordinate beyond 1e150) are refused by every
// GEOS-backed operation, whichever decoder handed them over: predicates answer -1 (where their
// rectangle pre-tests do not decide first), measures no
// value, constructions NULL, and nothing crashes. The same shapes scaled to sides GEOS takes are
// answered, so the refusal is the rule's and not the decoder's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/geometry/geos_advanced.h"
#include "quorvex/geometry/geos_bridge.h"
#include "quorvex/geometry/geos_ops.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/quorvex.h"
#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/message_log.h"

namespace {

// A unique_ptr does not call its deleter on a null pointer, so a Coll can hold the NULL of a
// decoder or a construction without a check.
struct CollDeleter {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollDeleter>;

struct XY {
  double x, y;
};

// A shape as the tests write it: lines and single-ring polygons, in this order.
struct Shape {
  // Each inner vector is the vertex run of one line.
  std::vector<std::vector<XY>> lines;
  // Each inner vector is the exterior of one polygon. No writer adds a closing vertex, so a ring
  // written open reaches the decoders open.
  std::vector<std::vector<XY>> rings;
  // When false, the shape must hold exactly one element. The WKB writer takes the first ring
  // before a line while the text writers take the first line before a ring, so with both present
  // the forms would describe different geometries.
  bool collection = false;
};

// ---- writers of every text and binary form the decoders read ----

void put32(std::string &out, uint32_t v, bool big) {
  // The bytes come from shifts, so the result does not depend on the host's byte order: 7 becomes
  // 00 00 00 07 in big-endian and 07 00 00 00 in little-endian.
  for (int i = 0; i < 4; i++) out += static_cast<char>(big ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff);
}

// Writes the exact bit pattern, so a side of 2^-400 reaches the decoder without any rounding that
// could move it across the bound.
void putDouble(std::string &out, double d, bool big) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; i++) out += static_cast<char>(big ? (bits >> (56 - 8 * i)) & 0xff : (bits >> (8 * i)) & 0xff);
}

// A run is its vertex count followed by the x, y pairs. An open ring is counted as it stands,
// without its missing closing vertex.
void wkbRun(std::string &out, const std::vector<XY> &run, bool big) {
  put32(out, static_cast<uint32_t>(run.size()), big);
  for (const XY &p : run) {
    putDouble(out, p.x, big);
    putDouble(out, p.y, big);
  }
}

void wkbLine(std::string &out, const std::vector<XY> &run, bool big) {
  // The leading byte tells the reader the order of everything after it: 0 for big-endian, 1 for
  // little-endian.
  out += static_cast<char>(big ? 0 : 1);
  put32(out, 2, big);
  wkbRun(out, run, big);
}

void wkbPolygon(std::string &out, const std::vector<XY> &ring, bool big) {
  out += static_cast<char>(big ? 0 : 1);
  put32(out, 3, big);
  // The ring count is fixed at 1, since a Shape has no way to hold a hole.
  put32(out, 1, big);
  wkbRun(out, ring, big);
}

std::string wkb(const Shape &s, bool big) {
  std::string out;
  if (!s.collection) {
    if (!s.rings.empty())
      wkbPolygon(out, s.rings[0], big);
    else
      wkbLine(out, s.lines[0], big);
    return out;
  }
  // The collection has its own order byte, type and element count. Each element then repeats an
  // order byte and type, which is why the standalone writers serve for the elements too.
  out += static_cast<char>(big ? 0 : 1);
  put32(out, 7, big);
  put32(out, static_cast<uint32_t>(s.lines.size() + s.rings.size()), big);
  for (const auto &l : s.lines) wkbLine(out, l, big);
  for (const auto &r : s.rings) wkbPolygon(out, r, big);
  return out;
}

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: a byte such as 0xFE held in a signed char would be
  // negative and index before the table. Here it gives 15 and 14, so "FE".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string number(double v) {
  char buf[40];
  // Seventeen significant digits identify a double uniquely, so the text forms carry the same
  // values as the binary ones. The longest result, such as a negative number with a three-digit
  // exponent, takes 24 characters and fits the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Puts a comma before every vertex but the first: (0,0) and (1,1) give "(0 0,1 1)".
std::string wktRun(const std::vector<XY> &run) {
  std::string out = "(";
  for (size_t i = 0; i < run.size(); i++) out += (i ? "," : "") + number(run[i].x) + " " + number(run[i].y);
  return out + ")";
}

std::string wkt(const Shape &s) {
  std::vector<std::string> parts;
  for (const auto &l : s.lines) parts.push_back("LINESTRING" + wktRun(l));
  for (const auto &r : s.rings) parts.push_back("POLYGON(" + wktRun(r) + ")");
  // Without a collection only the first part is written, hence the rule of one element.
  if (!s.collection) return parts[0];
  std::string out = "GEOMETRYCOLLECTION(";
  for (size_t i = 0; i < parts.size(); i++) out += (i ? "," : "") + parts[i];
  return out + ")";
}

std::string jsonRun(const std::vector<XY> &run) {
  std::string out = "[";
  // The separator also opens the next position, so two vertices give "[[0,0],[1,1]]".
  for (size_t i = 0; i < run.size(); i++) out += (i ? ",[" : "[") + number(run[i].x) + "," + number(run[i].y) + "]";
  return out + "]";
}

std::string geojson(const Shape &s) {
  std::vector<std::string> parts;
  for (const auto &l : s.lines) parts.push_back(R"({"type":"LineString","coordinates":)" + jsonRun(l) + "}");
  for (const auto &r : s.rings) parts.push_back(R"({"type":"Polygon","coordinates":[)" + jsonRun(r) + "]}");
  if (!s.collection) return parts[0];
  std::string out = R"({"type":"GeometryCollection","geometries":[)";
  for (size_t i = 0; i < parts.size(); i++) out += (i ? "," : "") + parts[i];
  return out + "]}";
}

// The shape through every decoder: WKB in both byte orders, hexadecimal EWKB, the internal BLOB
// (plain), FGF, WKT and GeoJSON. Each entry names its decoder.
std::vector<std::pair<std::string, Coll>> decodedForms(const Shape &s) {
  std::vector<std::pair<std::string, Coll>> out;
  const std::string be = wkb(s, true);
  const std::string le = wkb(s, false);
  auto bytes = [](const std::string &b) { return reinterpret_cast<const unsigned char *>(b.data()); };
  out.emplace_back("WKB big-endian", Coll(veskFromWkb(bytes(be), static_cast<unsigned>(be.size()))));
  out.emplace_back("WKB little-endian", Coll(veskFromWkb(bytes(le), static_cast<unsigned>(le.size()))));
  // The hexadecimal form is made from the big-endian bytes and carries no SRID.
  out.emplace_back("EWKB", Coll(veskFromEWKB(hex(be).c_str())));
  out.emplace_back("WKT", Coll(veskParseWkt(wkt(s).c_str(), -1)));
  out.emplace_back("GeoJSON", Coll(veskParseGeoJSON(geojson(s).c_str())));
  // BLOB and FGF have no writer in this test. They are encoded from the geometry that the
  // big-endian WKB gave and then decoded again. If that first decode failed, both entries are left
  // out, and the null first entry makes the callers' ASSERT_TRUE report it.
  if (out[0].second) {
    unsigned char *blob = nullptr;
    int size = 0;
    veskToQuorvexBlobWkb(out[0].second.get(), &blob, &size);
    // A failed encoding still adds an entry, with a null geometry, so that the form fails in the
    // test instead of silently dropping out of it.
    out.emplace_back("BLOB",
                     Coll(blob != nullptr ? veskFromQuorvexBlobWkb(blob, static_cast<unsigned>(size)) : nullptr));
    std::free(blob);
    veskToFgf(out[0].second.get(), &blob, &size, 0);
    out.emplace_back("FGF", Coll(blob != nullptr ? veskFromFgf(blob, static_cast<unsigned>(size)) : nullptr));
    std::free(blob);
  }
  // pretestAnswer compares the rectangles stored in the geometries, so they are computed here for
  // every form alike. Null entries stay in the list for the caller to report.
  for (auto &[name, g] : out)
    if (g) veskMbrGeometry(g.get());
  return out;
}

// ---- the shapes ----

constexpr double kCrashSide = 8.3e-246;  // the fuzzer's ring, below 2^-400
// The hexadecimal literal is exactly 2^-400, about 3.9e-121. The rule refuses sides strictly below
// it, so this value itself must be accepted.
constexpr double kLeast = 0x1p-400;

// The fuzzer's crash: GEOMETRYCOLLECTION(LINESTRING(0 0,1 1), POLYGON((0 0,4 0,4 4,t t,t t)))
// with the ring not closed: only the closing segment from (t t) back to (0 0) is tiny.
Shape crashInput(double t) { return Shape{{{{0, 0}, {1, 1}}}, {{{0, 0}, {4, 0}, {4, 4}, {t, t}, {t, t}}}, true}; }

struct Case {
  const char *what;
  Shape shape;
  // True where the ring's last vertex differs from its first. The validity checks then answer 0
  // instead of -1, because the missing closure is found without GEOS.
  bool openRing;
};

// Builds the shapes around the tiny value t. The square beyond 1e150 must stay last, because
// SidesGeosTakesAreAnswered removes the last entry. In the line reaching 1e40 no side is tiny:
// from -t to 1e-19 is still 1e-19 after rounding. Only the rule on single vertices refuses it.
std::vector<Case> refusedCases(double t) {
  return {
      {"the crash input (open ring, tiny closing segment, in a collection)", crashInput(t), true},
      {"an open ring with a tiny closing segment, alone", Shape{{}, {{{0, 0}, {4, 0}, {4, 4}, {t, t}}}, false}, true},
      {"a closed ring with a tiny segment, alone", Shape{{}, {{{0, 0}, {4, 0}, {4, 4}, {t, t}, {0, 0}}}, false}, false},
      {"a closed ring with a tiny segment, in a collection",
       Shape{{{{0, 0}, {1, 1}}}, {{{0, 0}, {4, 0}, {4, 4}, {t, t}, {0, 0}}}, true}, false},
      {"a line with a tiny segment", Shape{{{{0, 0}, {t, t}, {1, 1}}}, {}, false}, false},
      {"a line with a tiny segment, in a collection with a square",
       Shape{{{{0, 0}, {t, t}, {1, 1}}}, {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}}, true}, false},
      // The fuzzer's hang: a vertex t from 0 on a line reaching 1e40 (GEOS's quadtree never
      // ends its split when the extent over t reaches 2^1074).
      {"a line with a vertex t from 0, reaching 1e40", Shape{{{{-t, 0}, {1e-19, 1e-19}, {0, 1e40}}}, {}, false}, false},
      {"a square beyond 1e150", Shape{{}, {{{0, 0}, {1e151, 0}, {1e151, 1e151}, {0, 1e151}, {0, 0}}}, false}, false},
  };
}

// A polygon with a hole and a line beside it: the partner of every two-geometry operation.
Coll partner() {
  // The rectangle of the whole partner is X -5 to 15 and Y 0 to 10. It contains the shapes that
  // span 0 to 4, so the pre-tests leave some of their pairs undecided and decide others.
  Coll g(
      veskParseWkt("GEOMETRYCOLLECTION(POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2)),"
                   "LINESTRING(-5 5,5 5,15 6))",
                   -1));
  // Needed before the partner is handed to pretestAnswer, which reads its Min and Max fields.
  veskMbrGeometry(g.get());
  return g;
}

// ---- the operations, as the fuzz target calls them ----

using Predicate = std::function<int(const veskGeomColl *, const veskGeomColl *)>;

// The names are more than labels: pretestAnswer chooses its rule from them. A new entry must start
// with a name known there, optionally after "Prepared", or the test reports a failure. The
// wrappers keep the raw cache pointer, so the list must not outlive the connection.
std::vector<std::pair<const char *, Predicate>> predicates(ConnectionCache *cache) {
  return {
      {"Equals", veskGeomCollEquals},
      {"Intersects", veskGeomCollIntersects},
      {"Disjoint", veskGeomCollDisjoint},
      {"Overlaps", veskGeomCollOverlaps},
      {"Crosses", veskGeomCollCrosses},
      {"Touches", veskGeomCollTouches},
      {"Within", veskGeomCollWithin},
      {"Contains", veskGeomCollContains},
      {"Covers", veskGeomCollCovers},
      {"CoveredBy", veskGeomCollCoveredBy},
      {"Relate", [](const veskGeomColl *a, const veskGeomColl *b) { return veskGeomCollRelate(a, b, "T*F**F***"); }},
      {"Relate 212FF1FF2",
       [](const veskGeomColl *a, const veskGeomColl *b) { return veskGeomCollRelate(a, b, "212FF1FF2"); }},
      {"Equals_r", [cache](const veskGeomColl *a, const veskGeomColl *b) { return veskGeomCollEquals_r(cache, a, b); }},
      {"Intersects_r",
       [cache](const veskGeomColl *a, const veskGeomColl *b) { return veskGeomCollIntersects_r(cache, a, b); }},
      {"Disjoint_r",
       [cache](const veskGeomColl *a, const veskGeomColl *b) { return veskGeomCollDisjoint_r(cache, a, b); }},
      {"Relate_r", [cache](const veskGeomColl *a,
                           const veskGeomColl *b) { return veskGeomCollRelate_r(cache, a, b, "T********"); }},
      {"PreparedIntersects",
       [cache](const veskGeomColl *a, const veskGeomColl *b) {
         // The two operands get different bytes, and PreparedContains uses another pair, so no key
         // is shared between operands or between the two prepared predicates. The same keys are
         // passed again for every geometry.
         static const unsigned char k1[64] = {1}, k2[64] = {2};
         return veskGeomCollPreparedIntersects(cache, a, k1, 64, b, k2, 64);
       }},
      {"PreparedContains",
       [cache](const veskGeomColl *a, const veskGeomColl *b) {
         static const unsigned char k1[64] = {3}, k2[64] = {4};
         return veskGeomCollPreparedContains(cache, a, k1, 64, b, k2, 64);
       }},
  };
}

// What a predicate answers for a pair with a refused input: the answer of its rectangle
// pre-test where that decides, else -1 (relate has no pre-test).
int pretestAnswer(const std::string &name, const veskGeomColl *a, const veskGeomColl *b) {
  // The comparisons are strict, so rectangles that only share an edge or a corner still count as
  // intersecting and leave the predicate undecided.
  const bool intersects = !(b->MinX > a->MaxX || a->MinX > b->MaxX || b->MinY > a->MaxY || a->MinY > b->MaxY);
  // True when a's rectangle holds b's, equal edges included. With the partner as a and a shape
  // spanning 0 to 4 as b it holds; swapped it does not, as -5 lies left of 0.
  const bool contains = !(a->MinX > b->MinX || b->MaxX > a->MaxX || a->MinY > b->MinY || b->MaxY > a->MaxY);
  // The same test with the roles exchanged. For the line reaching 1e40 against the partner it
  // fails on MaxY, since 1e40 is above 10, so Within answers 0 although GEOS cannot take the line.
  const bool within = !(b->MinX > a->MinX || a->MaxX > b->MaxX || b->MinY > a->MinY || a->MaxY > b->MaxY);
  const bool equal = a->MinX == b->MinX && a->MaxX == b->MaxX && a->MinY == b->MinY && a->MaxY == b->MaxY;
  // Matching by prefix lets one rule serve a predicate, its _r variant and its prepared form:
  // "Equals_r" matches "Equals", and "PreparedContains" matches "Contains".
  auto is = [&](const char *n) { return name.rfind(n, 0) == 0 || name.find(std::string("Prepared") + n) == 0; };
  if (is("Relate")) return -1;
  if (is("Equals")) return equal ? -1 : 0;
  // The one predicate for which separate rectangles prove a yes, so the decided answer is 1 and
  // not 0.
  if (is("Disjoint")) return intersects ? -1 : 1;
  // Each of these needs a common point, which separate rectangles rule out.
  if (is("Intersects") || is("Overlaps") || is("Crosses") || is("Touches")) return intersects ? -1 : 0;
  if (is("CoveredBy") || is("Within")) return within ? -1 : 0;
  if (is("Contains") || is("Covers")) return contains ? -1 : 0;
  // An unknown name fails loudly, and -2 is an answer that no rule above gives.
  ADD_FAILURE() << "no pre-test known for " << name;
  return -2;
}

using Measure = std::function<int(const veskGeomColl *, double *)>;

// Brings the measures to one signature: the result is 1 with a value written, or 0 with the double
// left alone. Centroid and PointOnSurface get the same double for both coordinates, which is
// enough here because the test only asks whether anything was written. The other geometry is
// captured as a raw pointer and must outlive the list.
std::vector<std::pair<const char *, Measure>> measures(ConnectionCache *cache, const veskGeomColl *other) {
  return {
      {"Length", veskGeomCollLength},
      {"Length of the lines", [](const veskGeomColl *g, double *d) { return veskGeomCollLengthOrPerimeter(g, 0, d); }},
      {"Perimeter", [](const veskGeomColl *g, double *d) { return veskGeomCollLengthOrPerimeter(g, 1, d); }},
      {"Perimeter_r",
       [cache](const veskGeomColl *g, double *d) { return veskGeomCollLengthOrPerimeter_r(cache, g, 1, d); }},
      {"Area", veskGeomCollArea},
      {"Area_r", [cache](const veskGeomColl *g, double *d) { return veskGeomCollArea_r(cache, g, d); }},
      {"Distance", [other](const veskGeomColl *g, double *d) { return veskGeomCollDistance(g, other, d); }},
      {"Distance to itself", [](const veskGeomColl *g, double *d) { return veskGeomCollDistance(g, g, d); }},
      {"Hausdorff", [other](const veskGeomColl *g, double *d) { return veskHausdorffDistance(g, other, d); }},
      {"Centroid", [](const veskGeomColl *g, double *d) { return veskGeomCollCentroid(g, d, d); }},
      {"PointOnSurface", [](const veskGeomColl *g, double *d) { return veskGetPointOnSurface(g, d, d); }},
  };
}

using Construction = std::function<veskGeomColl *(veskGeomColl *)>;

// Each entry returns a new geometry that the caller must free, or NULL. Difference takes the
// tested geometry as its second operand, whereas the other two-geometry entries take it first, so
// a refusal is checked on both sides. The partner is captured by pointer and must outlive the
// list.
std::vector<std::pair<const char *, Construction>> constructions(const veskGeomColl *other) {
  return {
      {"Boundary", veskBoundary},
      {"ConvexHull", veskConvexHull},
      {"Simplify", [](veskGeomColl *g) { return veskGeomCollSimplify(g, 0.5); }},
      {"SimplifyPreserveTopology", [](veskGeomColl *g) { return veskGeomCollSimplifyPreserveTopology(g, 0.5); }},
      {"LineMerge", veskLineMerge},
      {"Buffer", [](veskGeomColl *g) { return veskGeomCollBuffer(g, 1.0, 4); }},
      {"UnaryUnion", veskUnaryUnion},
      {"Polygonize", [](veskGeomColl *g) { return veskPolygonize(g, 0); }},
      {"DelaunayTriangulation", [](veskGeomColl *g) { return veskDelaunayTriangulation(g, 0, 0); }},
      {"ConcaveHull", [](veskGeomColl *g) { return veskConcaveHull(g, 3, 0, 0); }},
      {"OffsetCurve", [](veskGeomColl *g) { return veskOffsetCurve(g, 1.0, 4, 1); }},
      {"MakeValid", veskMakeValid},
      {"NodeLines", veskNodeLines},
      {"Intersection", [other](veskGeomColl *g) { return veskGeometryIntersection(g, other); }},
      {"Union", [other](veskGeomColl *g) { return veskGeometryUnion(g, other); }},
      {"Difference", [other](veskGeomColl *g) { return veskGeometryDifference(other, g); }},
      {"SymDifference", [other](veskGeomColl *g) { return veskGeometrySymDifference(g, other); }},
      {"SharedPaths", [other](veskGeomColl *g) { return veskSharedPaths(g, other); }},
      {"ShortestLine", [other](veskGeomColl *g) { return veskShortestLine(g, other); }},
      {"Snap", [other](veskGeomColl *g) { return veskSnap(g, other, 0.5); }},
  };
}

// The message handler and the library are set up once for the suite, while each test gets a
// connection of its own for the _r and prepared calls.
class GeosRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GEOS and liblwgeom notices about the control shapes would only fill the log.
    quorvex_set_message_handler([](void *, const char *) {}, nullptr);
    quorvex_initialize();
    veskInitLwGeomHandlers();
  }
  void SetUp() override {
    cache = quorvex_alloc_connection();
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, hence the
    // null check there.
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override {
    if (cache != nullptr) quorvex_cleanup_ex(cache);
  }
  ConnectionCache *cache = nullptr;
};

// Runs each refused shape through each decoder and then through each operation. The decoders must
// accept the shape; the refusal has to come from the operations.
TEST_F(GeosRefusal, EveryGeosOperationRefusesWhatGeosCannotTake) {
  Coll other = partner();
  for (const Case &c : refusedCases(kCrashSide)) {
    for (auto &[decoder, g] : decodedForms(c.shape)) {
      // All shapes share the same assertion lines, so a failure could not be placed without the
      // shape and decoder in the trace.
      SCOPED_TRACE(std::string(c.what) + " through " + decoder);
      ASSERT_TRUE(g) << "the decoder refused the shape";
      // The conversion is checked directly first, with and without a connection, before the
      // operations that answer through GEOS.
      EXPECT_EQ(veskToGeos(g.get()), nullptr);
      EXPECT_EQ(veskToGeos_r(cache, g.get()), nullptr);
      // The rectangle pre-tests answer first; only a pair that passes them is refused.
      for (const auto &[name, p] : predicates(cache)) {
        EXPECT_EQ(p(g.get(), other.get()), pretestAnswer(name, g.get(), other.get())) << name;
        // The expected value is worked out with the operands swapped too, since Contains and
        // Within can be decided in one direction and open in the other.
        EXPECT_EQ(p(other.get(), g.get()), pretestAnswer(name, other.get(), g.get())) << name << ", swapped";
        // A geometry's rectangle equals, intersects and contains itself, so no pre-test can decide
        // and every predicate must answer -1. Even Equals may not answer 1 merely because both
        // operands are the same object.
        EXPECT_EQ(p(g.get(), g.get()), -1) << name << " with itself";
      }
      for (const auto &[name, m] : measures(cache, other.get())) {
        // A marker that shows any write, so an operation that returns 0 but still stores a 0 is
        // caught.
        double v = -42;
        EXPECT_EQ(m(g.get(), &v), 0) << name;
        EXPECT_EQ(v, -42) << name << ": no value is written";
      }
      // Validity: an open ring is invalid without GEOS; anything else has no answer.
      EXPECT_EQ(veskIsValid(g.get()), c.openRing ? 0 : -1);
      EXPECT_EQ(veskIsValid_r(cache, g.get()), c.openRing ? 0 : -1);
      EXPECT_EQ(veskIsSimple(g.get()), -1);
      EXPECT_EQ(veskIsValidDetail(g.get()), nullptr);
      char *reason = veskIsValidReason(g.get());
      // For an open ring the reason may be a text found without GEOS, so nothing is asserted about
      // it. The free below covers both cases, as freeing NULL does nothing.
      if (!c.openRing) {
        EXPECT_EQ(reason, nullptr);
      }
      std::free(reason);
      for (const auto &[name, make] : constructions(other.get())) {
        // Takes ownership at once, so a geometry returned against expectation is still freed after
        // the failure is recorded.
        Coll made(make(g.get()));
        EXPECT_EQ(made.get(), nullptr) << name;
      }
    }
  }
}

// The same shapes with their tiny side at the bound (2^-400) and far above it (1e-100), and the
// square at 1e150, go to GEOS and are answered.
TEST_F(GeosRefusal, SidesGeosTakesAreAnswered) {
  Coll other = partner();
  // The first value tests that the bound itself is accepted, the second that sides well above it
  // are.
  for (double t : {kLeast, 1e-100}) {
    std::vector<Case> cases = refusedCases(t);
    cases.pop_back();  // the square beyond 1e150
    cases.push_back(
        {"a square at 1e150", Shape{{}, {{{0, 0}, {1e150, 0}, {1e150, 1e150}, {0, 1e150}, {0, 0}}}, false}, false});
    for (const Case &c : cases) {
      for (auto &[decoder, g] : decodedForms(c.shape)) {
        SCOPED_TRACE(std::string(c.what) + " through " + decoder + " at " + number(t));
        ASSERT_TRUE(g);
        GEOSGeometry *made = veskToGeos(g.get());
        EXPECT_NE(made, nullptr);
        // The converted geometry belongs to the caller, and GEOS's own function must release it.
        if (made != nullptr) GEOSGeom_destroy(made);
        // Only the presence of an answer is checked here; equality with itself below has to be 1
        // for every shape, open rings included.
        EXPECT_NE(veskGeomCollIntersects(g.get(), g.get()), -1);
        EXPECT_EQ(veskGeomCollEquals(g.get(), g.get()), 1);
        double v = 0;
        EXPECT_EQ(veskGeomCollLength(g.get(), &v), 1);
        // This holds for the shapes made of a single polygon too, so this measure counts rings as
        // well as lines.
        EXPECT_GT(v, 0);
        EXPECT_EQ(veskGeomCollDistance(g.get(), other.get(), &v), 1);
      }
    }
  }
}

// Lengths and perimeters beyond 1e150 have no value, like areas and distances; a selection
// that holds no element of its kind still measures 0.
TEST_F(GeosRefusal, MeasuresBeyondTheRangeHaveNoValue) {
  // The refusal covers the whole geometry, not just the selected kind. The polygon alone has no
  // line, and the collection's line is short, yet asking for the length of the lines (selector 0)
  // gives no value for either.
  const char *huge[] = {"LINESTRING(0 0,1e151 0)", "POLYGON((0 0,1e151 0,1e151 1e151,0 0))",
                        "GEOMETRYCOLLECTION(LINESTRING(0 0,1 1),POLYGON((0 0,1e151 0,1e151 1e151,0 0)))"};
  for (const char *text : huge) {
    SCOPED_TRACE(text);
    Coll g(veskParseWkt(text, -1));
    ASSERT_TRUE(g);
    veskMbrGeometry(g.get());
    double v = -42;
    EXPECT_EQ(veskGeomCollLength(g.get(), &v), 0);
    EXPECT_EQ(veskGeomCollLengthOrPerimeter(g.get(), 0, &v), 0);
    EXPECT_EQ(veskGeomCollLengthOrPerimeter(g.get(), 1, &v), 0);
    EXPECT_EQ(veskGeomCollLengthOrPerimeter_r(cache, g.get(), 1, &v), 0);
    EXPECT_EQ(veskGeomCollArea(g.get(), &v), 0);
    // One check after five calls is enough, because a write by any of them would have replaced the
    // marker.
    EXPECT_EQ(v, -42);
  }
  Coll line(veskParseWkt("LINESTRING(0 0,3 4)", -1));
  double v = -1;
  // A line has no perimeter, yet the call succeeds and writes 0 over the -1, unlike the refusals
  // above, which return 0 and write nothing.
  EXPECT_EQ(veskGeomCollLengthOrPerimeter(line.get(), 1, &v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(veskGeomCollLengthOrPerimeter(line.get(), 0, &v), 1);
  // The sides 3 and 4 give a length of exactly 5.
  EXPECT_EQ(v, 5);
}

}  // namespace
