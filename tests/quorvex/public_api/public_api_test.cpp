// Public functions of Quorvex that the library itself does not call: ring and polygon copies,
// ranges, EWKB body readers, DXF polylines, GEOS conversions back with Z and M, EXIF rationals
// and the GPS flag, the libxml2 version text.
#include <gtest/gtest.h>

#include <libxml/xmlversion.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/geometry/geos_bridge.h"
#include "quorvex/quorvex.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Library calls are checked directly from C++, with small owners that free collections, rings and
// polygons when a test ends early. Ring and polygon tests fill known vertices, run a copy or range
// call and compare exactly. The EWKB and EXIF tests build their input byte by byte, so offsets and
// counts in the helpers must agree with the bytes pushed. DXF output is captured through a
// temporary file, and the GEOS test uses an SQLite connection with its cache.
struct CollFree {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Coll = std::unique_ptr<veskGeomColl, CollFree>;
struct RingFree {
  void operator()(veskRing *r) const { veskFreeRing(r); }
};
using Ring = std::unique_ptr<veskRing, RingFree>;
struct PolygonFree {
  void operator()(veskPolygon *p) const { veskFreePolygon(p); }
};
using Polygon = std::unique_ptr<veskPolygon, PolygonFree>;

struct Vertex {
  double x, y, z, m;
};

// Every slot starts at zero, so an ordinate that is not written for the ring's model reads as 0
// and not as a leftover value. ring must not be null.
std::vector<Vertex> vertices(const veskRing *ring) {
  std::vector<Vertex> out;
  for (int i = 0; i < ring->Points; ++i) {
    Vertex v{};
    veskRingGetPoint(ring, i, &v.x, &v.y, &v.z, &v.m);
    out.push_back(v);
  }
  return out;
}

// Compares without a tolerance, which fits because the tests only copy or reorder values and never
// compute new ones. Lists of different length differ, and checking this first keeps b[i] in range.
bool same(const std::vector<Vertex> &a, const std::vector<Vertex> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].m != b[i].m) return false;
  return true;
}

// A closed ring stays closed when reversed, since its first and last vertices are equal. Only the
// direction changes.
std::vector<Vertex> reversed(std::vector<Vertex> v) { return std::vector<Vertex>(v.rbegin(), v.rend()); }

// A closed ring in the given model from (x, y) pairs; z = 10 * i and m = 100 + i where the
// model has them.
void fill(veskRing *ring, const std::vector<std::pair<double, double>> &xy) {
  // The ring must have been allocated for as many points as xy holds, since the count is not
  // compared here.
  for (int i = 0; i < static_cast<int>(xy.size()); ++i)
    veskRingSetPoint(ring, i, xy[i].first, xy[i].second, 10.0 * i, 100.0 + i);
}

// The signed area is +16, so this runs counter-clockwise. The hole below has area -1 and runs
// clockwise. The orientation test depends on these two directions.
const std::vector<std::pair<double, double>> kCounterClockwise = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
const std::vector<std::pair<double, double>> kHoleClockwise = {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}};

TEST(PublicRings, CopyConvertsModelsAndRefusesOtherCounts) {
  Ring src(veskAllocRingXYZM(5));
  fill(src.get(), kCounterClockwise);
  Ring xyz(veskAllocRingXYZ(5));
  // Source and target have the same count but different models: Z is carried over and M is
  // dropped.
  veskCopyRingCoords(xyz.get(), src.get());
  const auto got = vertices(xyz.get());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].x, kCounterClockwise[i].first);
    EXPECT_EQ(got[i].z, 10.0 * i);
    EXPECT_EQ(got[i].m, 0.0) << "an XYZ ring keeps no M";
  }
  Ring shorter(veskAllocRingXYZ(4));
  // Filled with -1, a value the source does not contain, so that even a partial copy into the
  // shorter ring would be noticed.
  for (int i = 0; i < 4; ++i) veskRingSetPoint(shorter.get(), i, -1, -1, -1, 0);
  veskCopyRingCoords(shorter.get(), src.get());
  EXPECT_EQ(vertices(shorter.get())[1].x, -1.0) << "a ring of another count is left alone";
  // Neither call has a result to check; the test passes this point if both return without touching
  // the null ring.
  veskCopyRingCoords(nullptr, src.get());
  veskCopyRingCoords(xyz.get(), nullptr);

  Ring clone(veskCloneRing(src.get()));
  ASSERT_NE(clone, nullptr);
  // Different coordinate arrays show a deep copy. With a shared array, freeing both rings would
  // free the same memory twice.
  EXPECT_NE(clone->Coords, src->Coords);
  EXPECT_EQ(clone->DimensionModel, VESK_XYZM);
  EXPECT_TRUE(same(vertices(clone.get()), vertices(src.get())));
  EXPECT_EQ(veskCloneRing(nullptr), nullptr);
}

// With five vertices Z runs from 0 to 40 and M from 100 to 104. The line holds the same values, so
// the ring functions are checked against fixed numbers and against their line counterparts.
TEST(PublicRings, ZAndMRangesAgreeWithTheLineForms) {
  Ring ring(veskAllocRingXYZM(5));
  fill(ring.get(), kCounterClockwise);
  std::unique_ptr<veskLinestring, void (*)(veskLinestring *)> line(veskAllocLinestringXYZM(5), veskFreeLinestring);
  for (int i = 0; i < 5; ++i)
    veskLineSetPoint(line.get(), i, kCounterClockwise[i].first, kCounterClockwise[i].second, 10.0 * i, 100.0 + i);
  double min = 0, max = 0, lmin = 0, lmax = 0;
  veskZRangeRing(ring.get(), &min, &max);
  veskZRangeLinestring(line.get(), &lmin, &lmax);
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 40.0);
  EXPECT_EQ(min, lmin);
  EXPECT_EQ(max, lmax);
  veskMRangeRing(ring.get(), &min, &max);
  veskMRangeLinestring(line.get(), &lmin, &lmax);
  EXPECT_EQ(min, 100.0);
  EXPECT_EQ(max, 104.0);
  EXPECT_EQ(min, lmin);
  EXPECT_EQ(max, lmax);
}

// Only VESK_XYM is told apart; any other model gives an XY polygon. Both rings have five vertices,
// and the hole takes slot 0 of the one interior slot allocated.
Polygon polygonWithHole(int model) {
  veskPolygon *p = model == VESK_XYM ? veskAllocPolygonXYM(5, 1) : veskAllocPolygon(5, 1);
  fill(p->Exterior, kCounterClockwise);
  fill(veskAddInteriorRing(p, 0, 5), kHoleClockwise);
  return Polygon(p);
}

TEST(PublicPolygons, MbrAndMRangeCoverEveryRing) {
  Polygon p = polygonWithHole(VESK_XYM);
  veskMbrPolygon(p.get());
  EXPECT_EQ(p->MinX, 0.0);
  EXPECT_EQ(p->MinY, 0.0);
  EXPECT_EQ(p->MaxX, 4.0);
  EXPECT_EQ(p->MaxY, 4.0);
  // Both rings carry M 100..104.
  p->Interiors[0].Coords[2] = 250.0;  // the hole's first M
  // XYM coordinates are stored as x, y, m for each vertex, which is why index 2 above is the first
  // M.
  double min = 0, max = 0;
  veskMRangePolygon(p.get(), &min, &max);
  EXPECT_EQ(min, 100.0);
  // The exterior alone would give 104, so 250 proves that the interior rings are scanned too.
  EXPECT_EQ(max, 250.0);
}

TEST(PublicPolygons, SpecialClonesReverseOrOrientRings) {
  Polygon p = polygonWithHole(VESK_XY);
  const auto exterior = vertices(p->Exterior);
  const auto hole = vertices(&p->Interiors[0]);

  // Mode 0 keeps every ring in its order, -1 reverses every ring, and -2 turns only the rings that
  // do not yet have the wanted direction.
  Polygon plain(veskClonePolygonSpecial(p.get(), 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(same(vertices(plain->Exterior), exterior));
  EXPECT_TRUE(same(vertices(&plain->Interiors[0]), hole));

  Polygon reversedAll(veskClonePolygonSpecial(p.get(), -1));
  ASSERT_NE(reversedAll, nullptr);
  // Checked fatally because the lines below read Interiors[0].
  ASSERT_EQ(reversedAll->NumInteriors, 1);
  EXPECT_TRUE(same(vertices(reversedAll->Exterior), reversed(exterior)));
  EXPECT_TRUE(same(vertices(&reversedAll->Interiors[0]), reversed(hole)));

  // Left-hand rule: the counter-clockwise exterior turns, the clockwise hole turns too.
  Polygon oriented(veskClonePolygonSpecial(p.get(), -2));
  ASSERT_NE(oriented, nullptr);
  EXPECT_TRUE(same(vertices(oriented->Exterior), reversed(exterior)));
  EXPECT_TRUE(same(vertices(&oriented->Interiors[0]), reversed(hole)));
  // Already oriented that way, a second pass keeps the order.
  Polygon again(veskClonePolygonSpecial(oriented.get(), -2));
  // This pass is what separates -2 from -1. On the first polygon both modes reverse both rings,
  // but a second -1 would turn them back, while -2 must leave them alone.
  EXPECT_TRUE(same(vertices(again->Exterior), vertices(oriented->Exterior)));
  EXPECT_TRUE(same(vertices(&again->Interiors[0]), vertices(&oriented->Interiors[0])));
}

// ---- EWKB bodies: little-endian doubles and counts, read from an offset ----

void put32(Bytes &b, unsigned v) {
  // Pushes the lowest byte first, so 4 becomes 04 00 00 00 whatever the byte order of the machine.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Copies the bytes as they lie in memory, so the output is little-endian only on a little-endian
// machine, unlike put32.
void putDouble(Bytes &b, double d) {
  unsigned char raw[8];
  std::memcpy(raw, &d, 8);
  b.insert(b.end(), raw, raw + 8);
}

// The reader's integers are, in order, the offset, the size, the byte order of the data, that of
// the machine, and the dimension model. The counts say what the collection must hold afterwards.
struct EwkbCase {
  const char *what;
  int (*read)(veskGeomColl *, const unsigned char *, int, int, int, int, int);
  Bytes body;
  int dims;
  int points, lines, polygons;
  double lastX;
};

TEST(PublicEwkb, BodyReadersAppendAndReturnTheOffsetPast) {
  const int arch = 1;    // the tests run on little-endian machines only
  Bytes point = {0xAA};  // one byte before the body: the offset is honoured
  putDouble(point, 1.5);
  putDouble(point, -2.5);
  Bytes pointZ = {0xAA};
  for (double d : {1.0, 2.0, 3.0}) putDouble(pointZ, d);
  Bytes line = {0xAA};
  put32(line, 3);
  for (double d : {0.0, 0.0, 1.0, 1.0, 2.0, 0.0}) putDouble(line, d);
  Bytes polygon = {0xAA};
  // A polygon body starts with its number of rings, and each ring starts with its number of
  // points: one ring of four points here.
  put32(polygon, 1);
  put32(polygon, 4);
  for (double d : {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 0.0}) putDouble(polygon, d);
  Bytes multi = {0xAA};
  put32(multi, 2);
  for (double x : {5.0, 6.0}) {
    // Unlike the outer body, each member carries its own header: a byte order mark of 1 for
    // little-endian and type 1 for a point.
    multi.push_back(1);
    put32(multi, 1);
    putDouble(multi, x);
    putDouble(multi, 9.0);
  }
  const EwkbCase cases[] = {
      {"point", veskEwkbGetPoint, point, VESK_XY, 1, 0, 0, 1.5},
      {"point z", veskEwkbGetPoint, pointZ, VESK_XYZ, 1, 0, 0, 1.0},
      {"linestring", veskEwkbGetLinestring, line, VESK_XY, 0, 1, 0, 2.0},
      {"polygon", veskEwkbGetPolygon, polygon, VESK_XY, 0, 0, 1, 0.0},
      {"multipoint", veskEwkbGetMultiGeometry, multi, VESK_XY, 2, 0, 0, 6.0},
  };
  for (const EwkbCase &c : cases) {
    Coll g(veskAllocGeomColl());
    const int size = static_cast<int>(c.body.size());
    // Returning the offset just past the body lets a caller go on reading there. For "point" that
    // is 1 + 2 * 8 = 17, the full size.
    EXPECT_EQ(c.read(g.get(), c.body.data(), 1, size, 1, arch, c.dims), size) << c.what;
    int points = 0, lines = 0, polygons = 0;
    double lastX = -1;
    for (veskPoint *p = g->FirstPoint; p; p = p->Next, ++points) lastX = p->X;
    // The factor 2 holds because the line case is XY. With three points the index is 4, the X of
    // the last vertex.
    for (veskLinestring *l = g->FirstLinestring; l; l = l->Next, ++lines) lastX = l->Coords[(l->Points - 1) * 2];
    // For a polygon the X of the first exterior vertex is taken, so the polygon row expects 0.0.
    for (veskPolygon *p = g->FirstPolygon; p; p = p->Next, ++polygons) lastX = p->Exterior->Coords[0];
    EXPECT_EQ(points, c.points) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(polygons, c.polygons) << c.what;
    EXPECT_EQ(lastX, c.lastX) << c.what;
    if (c.dims == VESK_XYZ) {
      EXPECT_EQ(g->FirstPoint->Z, 3.0);
    }
    // Every body cut short by one byte is refused.
    Coll cut(veskAllocGeomColl());
    EXPECT_EQ(c.read(cut.get(), c.body.data(), 1, size - 1, 1, arch, c.dims), -1) << c.what;
  }
  // A count that promises more than the bytes hold.
  Bytes huge = {0xAA};
  // 0x10000000 points of 16 bytes are 2^32 bytes, which wraps to 0 in 32-bit arithmetic. A length
  // check must not be fooled by that, as only 8 bytes follow.
  put32(huge, 0x10000000);
  putDouble(huge, 1.0);
  Coll g(veskAllocGeomColl());
  EXPECT_EQ(veskEwkbGetLinestring(g.get(), huge.data(), 1, static_cast<int>(huge.size()), 1, arch, VESK_XY), -1);
}

// ---- DXF polylines: the same entity as the geometry writer's ----

template <typename Fn>
std::string dxf(Fn fn) {
  std::FILE *f = std::tmpfile();
  veskDxfWriter w;
  EXPECT_EQ(veskDxfWriterInit(&w, f, 3, 1000), 1);
  fn(&w);
  // A stream that was written must be flushed or repositioned before it is read, and the rewind
  // makes the read start at the first byte.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  // Closing also deletes the temporary file.
  std::fclose(f);
  return s;
}

TEST(PublicDxf, LineAndRingWriteWhatTheGeometryWriterWrites) {
  Coll lineGeom(veskAllocGeomColl());
  veskLinestring *line = veskAddLinestringToGeomColl(lineGeom.get(), 3);
  // The points are (0,0), (1,1) and (2,4). The last Y is what appears as "4.000" with three
  // decimals.
  for (int i = 0; i < 3; ++i) veskLineSetPoint(line, i, i, i * i, 0, 0);
  const std::string viaLine = dxf([&](veskDxfWriter *w) { EXPECT_EQ(veskDxfWriteLine(w, "roads", line), 1); });
  // Comparing the whole output means the single-entity call must match the geometry writer byte
  // for byte, layer name included.
  EXPECT_EQ(viaLine, dxf([&](veskDxfWriter *w) { veskDxfWriteGeometry(w, "roads", nullptr, 0, 0, lineGeom.get()); }));
  EXPECT_NE(viaLine.find("roads"), std::string::npos);
  EXPECT_NE(viaLine.find("4.000"), std::string::npos) << viaLine;

  Coll polyGeom(veskAllocGeomColl());
  veskPolygon *poly = veskAddPolygonToGeomColl(polyGeom.get(), 5, 0);
  fill(poly->Exterior, kCounterClockwise);
  const std::string viaRing =
      dxf([&](veskDxfWriter *w) { EXPECT_EQ(veskDxfWriteRing(w, "parcels", poly->Exterior), 1); });
  EXPECT_EQ(viaRing, dxf([&](veskDxfWriter *w) { veskDxfWriteGeometry(w, "parcels", nullptr, 0, 0, polyGeom.get()); }));
  // Four vertices: the closing one is not repeated.
  std::size_t vertices = 0;
  // The line ends on both sides make this match whole lines only, so a longer word containing
  // VERTEX is not counted. Starting again at at + 1 moves past the match just found.
  for (std::size_t at = viaRing.find("\r\nVERTEX\r\n"); at != std::string::npos;
       at = viaRing.find("\r\nVERTEX\r\n", at + 1))
    ++vertices;
  EXPECT_EQ(vertices, 4u) << viaRing;
}

// ---- GEOS and back, on the connection's context ----

struct Connection {
  sqlite3 *db = nullptr;
  // Initialised before the constructor body runs, so the cache exists when quorvex_init_ex ties it
  // to the opened database.
  ConnectionCache *cache = quorvex_alloc_connection();
  Connection() {
    sqlite3_open(":memory:", &db);
    quorvex_init_ex(db, cache, 0);
  }
  ~Connection() {
    // The cache is cleaned up while the database is still open, the reverse of the order of setup.
    quorvex_cleanup_ex(cache);
    sqlite3_close(db);
  }
};

TEST(PublicGeos, ConversionsBackKeepZAndGiveMZero) {
  Connection c;
  // A GEOS context of the test's own builds the input, while the conversions are given the
  // connection's cache.
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSWKTReader *reader = GEOSWKTReader_create_r(h);
  GEOSGeometry *geos =
      GEOSWKTReader_read_r(h, reader, "GEOMETRYCOLLECTION Z (POINT Z (1 2 3), LINESTRING Z (0 0 5, 1 1 7))");
  GEOSWKTReader_destroy_r(h, reader);
  ASSERT_NE(geos, nullptr);
  Coll xyz(veskFromGeos_XYZ_r(c.cache, geos));
  Coll xyzm(veskFromGeos_XYZM_r(c.cache, geos));
  ASSERT_NE(xyz, nullptr);
  ASSERT_NE(xyzm, nullptr);
  EXPECT_EQ(xyz->DimensionModel, VESK_XYZ);
  EXPECT_EQ(xyzm->DimensionModel, VESK_XYZM);
  ASSERT_NE(xyz->FirstPoint, nullptr);
  EXPECT_EQ(xyz->FirstPoint->Z, 3.0);
  ASSERT_NE(xyzm->FirstPoint, nullptr);
  EXPECT_EQ(xyzm->FirstPoint->Z, 3.0);
  // The WKT has Z but no M, so the XYZM result must fill M with 0 and not leave it unset.
  EXPECT_EQ(xyzm->FirstPoint->M, 0.0);
  ASSERT_NE(xyzm->FirstLinestring, nullptr);
  double x, y, z, m;
  veskLineGetPoint(xyzm->FirstLinestring, 1, &x, &y, &z, &m);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(z, 7.0);
  EXPECT_EQ(m, 0.0);
  // A null cache or a null geometry gives a null result, so a caller can test the return value
  // alone.
  EXPECT_EQ(veskFromGeos_XYZ_r(nullptr, geos), nullptr);
  EXPECT_EQ(veskFromGeos_XYZM_r(nullptr, geos), nullptr);
  EXPECT_EQ(veskFromGeos_XYZ_r(c.cache, nullptr), nullptr);
  // The geometry was made through h, so it has to be destroyed before the context is finished.
  GEOSGeom_destroy_r(h, geos);
  GEOS_finish_r(h);
}

// ---- EXIF rationals and the GPS flag ----

// A little-endian EXIF JPEG whose IFD0 holds one unsigned and one signed rational pair and
// points to a GPS IFD with one tag.
Bytes exifJpeg() {
  // The header is the little-endian mark, the number 42 and the offset 8 of the first directory.
  // Later offsets count from the start of t, not from the start of the JPEG.
  Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](unsigned v) {
    t.push_back(static_cast<unsigned char>(v));
    t.push_back(static_cast<unsigned char>(v >> 8));
  };
  // This is 8 + 2 + 36 + 4 = 50. The four rationals take 32 bytes, so the GPS directory starts at
  // 82. Adding an entry to IFD0 means changing the 3 here and the count pushed below.
  const unsigned ifd0Data = 8 + 2 + 3 * 12 + 4;  // two rationals of 2 values each, then the GPS IFD
  const unsigned gpsAt = ifd0Data + 32;
  put16(3);
  put16(0x011A), put16(5), put32(t, 2), put32(t, ifd0Data);        // XResolution: 2 rationals
  put16(0x9204), put16(10), put32(t, 2), put32(t, ifd0Data + 16);  // ExposureBias: 2 signed rationals
  put16(0x8825), put16(4), put32(t, 1), put32(t, gpsAt);
  put32(t, 0);
  // Gives 72/1 and 300/0; the zero denominator is deliberate input for the test. The next line
  // adds -1/3 and 5/-2 in two's complement.
  for (unsigned v : {72u, 1u, 300u, 0u}) put32(t, v);
  for (int v : {-1, 3, 5, -2}) put32(t, static_cast<unsigned>(v));
  put16(1);
  // The value lies just past this directory, at 82 + 2 + 12 + 4 = 100, where 1234/10 is pushed
  // last.
  put16(0x0006), put16(5), put32(t, 1), put32(t, gpsAt + 2 + 12 + 4);  // GPSAltitude
  put32(t, 0);
  put32(t, 1234), put32(t, 10);
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
  // The segment length counts its own two bytes and the six of the Exif mark: 108 + 8 = 116. It is
  // written high byte first, as JPEG requires, although the data inside is little-endian.
  const unsigned len = static_cast<unsigned>(t.size()) + 8;
  b.push_back(static_cast<unsigned char>(len >> 8));
  b.push_back(static_cast<unsigned char>(len));
  // The explicit length 6 keeps the two zero bytes, which a plain C string would cut off.
  for (char c : std::string("Exif\0\0", 6)) b.push_back(static_cast<unsigned char>(c));
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

TEST(PublicExif, RationalPartsAndTheGpsFlag) {
  const Bytes jpeg = exifJpeg();
  veskExifTagList *list = veskGetExifTags(jpeg.data(), static_cast<int>(jpeg.size()));
  ASSERT_NE(list, nullptr);
  // Starts at a value the getters are not expected to set, so a call that leaves ok untouched
  // cannot pass as success or failure.
  int ok = -1;
  const veskExifTag *res = veskGetExifTagById(list, 0x011A);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(veskExifTagGetRational1Value(res, 0, &ok), 72u);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(veskExifTagGetRational2Value(res, 0, &ok), 1u);
  EXPECT_EQ(veskExifTagGetRational1Value(res, 1, &ok), 300u);
  EXPECT_EQ(veskExifTagGetRational2Value(res, 1, &ok), 0u) << "the parts are read even with a zero denominator";
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(veskExifTagGetRational1Value(res, 2, &ok), 0u);
  EXPECT_EQ(ok, 0) << "index out of range";
  EXPECT_EQ(veskExifTagGetSignedRational1Value(res, 0, &ok), 0);
  EXPECT_EQ(ok, 0) << "an unsigned rational is not a signed one";

  const veskExifTag *bias = veskGetExifTagById(list, 0x9204);
  ASSERT_NE(bias, nullptr);
  EXPECT_EQ(veskExifTagGetSignedRational1Value(bias, 0, &ok), -1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(veskExifTagGetSignedRational2Value(bias, 0, &ok), 3);
  EXPECT_EQ(veskExifTagGetSignedRational1Value(bias, 1, &ok), 5);
  EXPECT_EQ(veskExifTagGetSignedRational2Value(bias, 1, &ok), -2);
  EXPECT_EQ(veskExifTagGetSignedRational2Value(bias, 2, &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(veskExifTagGetRational2Value(bias, 0, &ok), 0u);
  EXPECT_EQ(ok, 0) << "a signed rational is not an unsigned one";

  // The flag tells which directory a tag came from: 0 for one from IFD0 and 1 for the altitude tag
  // found through the GPS lookup.
  EXPECT_EQ(veskIsExifGpsTag(res), 0);
  const veskExifTag *altitude = veskGetExifGpsTagById(list, 0x0006);
  ASSERT_NE(altitude, nullptr);
  EXPECT_EQ(veskIsExifGpsTag(altitude), 1);
  EXPECT_EQ(veskExifTagGetRational1Value(altitude, 0, &ok), 1234u);
  // Only the list is freed, and only after the last use of the tags looked up in it.
  veskExifTagsFree(list);
}

TEST(PublicVersions, Libxml2VersionIsAFreshCopy) {
  char *a = vesk_libxml2_version();
  char *b = vesk_libxml2_version();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, LIBXML_DOTTED_VERSION) << "the version of the libxml2 in use";
  // Each call must return memory of its own, because the caller releases each result with free.
  EXPECT_NE(a, b);
  std::free(a);
  std::free(b);
}

TEST(PublicMessages, LwGeomWarningIsACopyUntilReset) {
  // The messages outlive a single call, so the test clears them first and again at the end to stay
  // independent of other tests.
  veskResetLwGeomMsg();
  EXPECT_EQ(veskGetLwGeomWarningMsg(), nullptr);
  std::string text = "self-intersection at 1 2";
  veskSetLwGeomWarningMsg(text.c_str());
  // Changing the caller's buffer after the call shows that the stored message is a copy.
  text[0] = 'X';
  ASSERT_NE(veskGetLwGeomWarningMsg(), nullptr);
  EXPECT_STREQ(veskGetLwGeomWarningMsg(), "self-intersection at 1 2");
  EXPECT_EQ(veskGetLwGeomErrorMsg(), nullptr) << "the warning slot is its own";
  veskSetLwGeomWarningMsg(veskGetLwGeomWarningMsg());  // its own text: copied before freed
  EXPECT_STREQ(veskGetLwGeomWarningMsg(), "self-intersection at 1 2");
  veskSetLwGeomWarningMsg(nullptr);
  EXPECT_EQ(veskGetLwGeomWarningMsg(), nullptr);
  veskResetLwGeomMsg();
}

}  // namespace
