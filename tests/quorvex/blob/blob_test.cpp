// The internal geometry BLOB: byte vectors, class choice, reader rules and round trips.
#include <cmath>
#include <random>

#include "blob_test_util.h"

using namespace blobtest;

namespace {

// DeclaredType is left as allocated, so a writer given this geometry picks the class from its
// contents: one point gives code 1.
Geom pointGeom(double x, double y, int srid) {
  Geom g(veskAllocGeomColl());
  veskAddPointToGeomColl(g.get(), x, y);
  g->Srid = srid;
  return g;
}

// The number of values must be a multiple of the stride. The line gets size / k vertices while the
// loop stores every value, so 9 values in XYZ make 3 vertices, and a remainder would be written
// past the buffer.
void addLine(veskGeomColl *g, std::initializer_list<double> coords) {
  int k = stride(g->DimensionModel);
  veskLinestring *l = veskAddLinestringToGeomColl(g, static_cast<int>(coords.size()) / k);
  int i = 0;
  for (double c : coords) l->Coords[i++] = c;
}

// 43 header bytes, two 8-byte coordinates and the end marker make 60. The header rectangle of a
// single point is the point itself, hence 1, 2, 1, 2.
TEST(BlobVectors, XYPointIs60Bytes) {
  Geom g = pointGeom(1, 2, 4326);
  Bytes want = Builder().header(4326, 1, 2, 1, 2, 1).f64(1).f64(2).u8(0xFE).b;
  ASSERT_EQ(want.size(), 60u);
  EXPECT_EQ(encode(g.get()), want);
  EXPECT_EQ(encode(g.get(), true), want) << "points are never compressed";
  // The head of the vector spelled out: 00, 01, E6 10 00 00.
  EXPECT_EQ(Bytes(want.begin(), want.begin() + 6), (Bytes{0x00, 0x01, 0xE6, 0x10, 0x00, 0x00}));
}

// Two kinds of element force class 7, where each member carries its own marker and class code: 43
// + 4 for the member count + 21 for the point + 41 for the line + 1 = 110.
TEST(BlobVectors, PointAndLineCollectionIs110Bytes) {
  Geom g = pointGeom(1, 2, 0);
  // The coordinates are stored directly through Coords, so the rectangle (0, 0) to (1, 2) expected
  // in the header has to be worked out when the BLOB is written.
  addLine(g.get(), {0, 0, 1, 1});
  Bytes want = Builder()
                   .header(0, 0, 0, 1, 2, 7)
                   .i32(2)
                   .u8(0x69)
                   .i32(1)
                   .f64(1)
                   .f64(2)
                   .u8(0x69)
                   .i32(2)
                   .i32(2)
                   .f64(0)
                   .f64(0)
                   .f64(1)
                   .f64(1)
                   .u8(0xFE)
                   .b;
  ASSERT_EQ(want.size(), 110u);
  EXPECT_EQ(encode(g.get()), want);
}

// Only the middle vertex shrinks: it is stored as three 4-byte float differences from the vertex
// before it, while the first and last keep their doubles. That is 43 + 4 + 24 + 12 + 24 + 1 = 108
// bytes, 12 fewer than the plain form.
TEST(BlobVectors, CompressedXYZLineIs108Bytes) {
  Geom g(veskAllocGeomCollXYZ());
  addLine(g.get(), {0, 0, 0, 0.1, 0.25, -1, 1, 2, 3});
  Bytes plain = encode(g.get());
  EXPECT_EQ(plain.size(), 120u);
  Bytes want = Builder()
                   .header(0, 0, 0, 1, 2, 1001002)
                   .i32(3)
                   .f64(0)
                   .f64(0)
                   .f64(0)
                   .f32(0.1f)
                   .f32(0.25f)
                   .f32(-1.0f)
                   .f64(1)
                   .f64(2)
                   .f64(3)
                   .u8(0xFE)
                   .b;
  ASSERT_EQ(want.size(), 108u);
  EXPECT_EQ(encode(g.get(), true), want);

  Geom back = decode(want);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->DeclaredType, VESK_LINESTRING);
  EXPECT_EQ(back->DimensionModel, VESK_XYZ);
  const double *c = back->FirstLinestring->Coords;
  // 0.1 has no exact float form, so the expected value goes through the same narrowing. Comparing
  // with the double 0.1 would fail.
  EXPECT_EQ(c[3], static_cast<double>(0.1f)) << "the float nearest to 0.1, widened";
  EXPECT_EQ(c[5], -1.0);
  // Because the last vertex is no difference, rounding in the middle of a line never reaches its
  // end.
  EXPECT_EQ(c[6], 1.0) << "the last vertex is stored in full";
}

// Lines of one or two vertices have no vertex between the first and the last, so nothing can be
// turned into differences and compression saves no bytes.
TEST(BlobVectors, CompressedShortLines) {
  for (int model : {VESK_XY, VESK_XYZ, VESK_XYM, VESK_XYZM}) {
    SCOPED_TRACE(model);
    int k = stride(model);
    int v = 8 * k;
    // One vertex: 44 + 4 + V, in full.
    Geom one(model == VESK_XY    ? veskAllocGeomColl()
             : model == VESK_XYZ ? veskAllocGeomCollXYZ()
             : model == VESK_XYM ? veskAllocGeomCollXYM()
                                 : veskAllocGeomCollXYZM());
    veskLinestring *l = veskAddLinestringToGeomColl(one.get(), 1);
    for (int i = 0; i < k; i++) l->Coords[i] = 0.1 * (i + 1);
    Bytes b = encode(one.get(), true);
    // The size is asserted first because back() on an empty vector is undefined.
    ASSERT_EQ(b.size(), static_cast<size_t>(48 + v));
    EXPECT_EQ(b.back(), 0xFE);
    expectSameGeometry(decode(b).get(), one.get());

    // Two vertices: the plain length, only the class code differs.
    veskLinestring *two = veskAllocLinestring(2);
    // DimensionModel decides how many doubles a vertex takes, so the buffer has to change with it:
    // the new block holds 2 * k zeros, which is 8 doubles for XYZM. It comes from calloc because
    // the old one is released with free.
    two->DimensionModel = model;
    std::free(two->Coords);
    two->Coords = static_cast<double *>(std::calloc(2 * k, sizeof(double)));
    Geom g(veskAllocGeomColl());
    g->DimensionModel = model;
    // From here the line belongs to the collection and is released with it; the test must not free
    // it.
    veskInsertLinestringInGeomColl(g.get(), two);
    Bytes plain = encode(g.get()), packed = encode(g.get(), true);
    ASSERT_EQ(plain.size(), packed.size());
    // Bytes 39 to 42 hold the class code, 1002 against 1001002 for an XYZ line, and are left out
    // of the comparison.
    for (size_t i = 0; i < plain.size(); i++)
      if (i < 39 || i >= 43) {
        EXPECT_EQ(plain[i], packed[i]) << i;
      }
  }

  // (0, 0), (1, 1), (2, 2) decodes exactly.
  Geom g(veskAllocGeomColl());
  // The middle difference (1, 1) is exact as a float, so the result can be compared without any
  // tolerance.
  addLine(g.get(), {0, 0, 1, 1, 2, 2});
  expectSameGeometry(decode(encode(g.get(), true)).get(), g.get());
}

// Class chosen by the writers from contents and declared type, with the resulting size.
TEST(BlobClassChoice, Table) {
  // The sizes add up from fixed parts. 48 is the header, one count and the end marker; a point
  // member takes 21 bytes; a line member has 5 bytes of marker and code before its vertex count; a
  // polygon member has 9, as its ring count is included. The declared type is honoured only where
  // it fits the contents: a lone point declared 4 stays a multipoint, but declared 5 it is written
  // as class 1, and a point with a line is class 7 even when declared 4.
  enum Part { Pt, Ln, Pg };
  struct Case {
    std::vector<Part> parts;
    int declared;
    int code;
    size_t size;
  } cases[] = {
      {{Pt}, 4, 4, 69},
      {{Pt}, 7, 7, 69},
      {{Pt}, 0, 1, 60},
      {{Pt}, 5, 1, 60},
      {{Pt, Pt}, 0, 4, 90},
      {{Pt, Pt}, 7, 7, 90},
      {{Ln}, 5, 5, 5 + 48 + 4 + 32},
      {{Ln}, 4, 2, 44 + 4 + 32},
      {{Ln, Ln}, 0, 5, 48 + 2 * (5 + 4 + 32)},
      {{Pg}, 6, 6, 48 + 9 + 4 + 64},
      {{Pg}, 0, 3, 48 + 4 + 64},
      {{Pg, Pg}, 4, 6, 48 + 2 * (9 + 4 + 64)},
      {{Pt, Ln}, 4, 7, 48 + 21 + 5 + 4 + 32},
      {{Ln, Pg}, 2, 7, 48 + 5 + 4 + 32 + 9 + 4 + 64},
  };
  for (const Case &c : cases) {
    Geom g(veskAllocGeomColl());
    g->DeclaredType = c.declared;
    for (Part p : c.parts) {
      if (p == Pt) veskAddPointToGeomColl(g.get(), 1, 1);
      if (p == Ln) addLine(g.get(), {0, 0, 1, 1});
      if (p == Pg) {
        veskPolygon *poly = veskAddPolygonToGeomColl(g.get(), 4, 0);
        // Indexes 2 and 5 are the X of the second vertex and the Y of the third, which gives the
        // closed triangle (0, 0), (1, 0), (0, 1), (0, 0).
        for (int i = 0; i < 8; i++) poly->Exterior->Coords[i] = (i == 2 || i == 5) ? 1 : 0;
      }
    }
    Bytes b = encode(g.get());
    SCOPED_TRACE(testing::Message() << "declared " << c.declared << " parts " << c.parts.size());
    // This must stop the test on a wrong size, since the code is then copied from offset 39
    // without a further check.
    ASSERT_EQ(b.size(), c.size);
    int code;
    // The four bytes are taken in host order, so the value is right only on a little-endian
    // machine, as with Builder.
    std::memcpy(&code, &b[39], 4);
    EXPECT_EQ(code, c.code);
    Geom back = decode(b);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->DeclaredType, c.code);
  }

  Geom empty(veskAllocGeomColl());
  // The outputs start with values no writer would return, so the checks show that an empty
  // geometry makes the writer set both to null and 0 rather than leave them alone.
  unsigned char *p = reinterpret_cast<unsigned char *>(1);
  int n = 5;
  veskToQuorvexBlobWkb(empty.get(), &p, &n);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0);
  veskToCompressedBlobWkb(empty.get(), &p, &n);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(n, 0);
}

TEST(BlobReader, HeaderTests) {
  // The temporary geometry lives until the end of the full expression, so encode still has a valid
  // pointer.
  Bytes good = encode(pointGeom(1, 2, 3).get());
  ASSERT_NE(decode(good), nullptr);
  // Each case spoils one byte of a 60-byte point BLOB that is otherwise accepted. Offset 38
  // follows the four rectangle doubles, and 59 is the last byte.
  struct Case {
    const char *what;
    size_t at;
    unsigned char value;
  } cases[] = {{"start marker", 0, 0x01},
               {"byte order 2", 1, 0x02},
               {"rectangle end", 38, 0x7D},
               {"end marker", 59, 0x00}};
  for (const Case &c : cases) {
    Bytes b = good;
    b[c.at] = c.value;
    EXPECT_EQ(decode(b), nullptr) << c.what;
    // The rectangle-only reader applies the same header tests. Wrapping its result in Geom frees
    // it should one be returned.
    EXPECT_EQ(Geom(veskFromQuorvexBlobMbr(b.data(), static_cast<unsigned>(b.size()))), nullptr) << c.what;
  }
  // The header is well formed, but a point class with no coordinate bytes behind it is refused.
  Bytes bare = Builder().header(0, 0, 0, 0, 0, 1).u8(0xFE).b;
  ASSERT_EQ(bare.size(), 44u);
  EXPECT_EQ(decode(bare), nullptr);
  EXPECT_EQ(veskFromQuorvexBlobWkb(nullptr, 0), nullptr);
}

TEST(BlobReader, BigEndianBlobIsRead) {
  // The second byte, 0x00, selects big-endian; the next four are 0x000010E6, which is 4326.
  Bytes b{0x00, 0x00, 0x00, 0x00, 0x10, 0xE6};
  auto be64 = [&](double d) {
    unsigned char t[8];
    std::memcpy(t, &d, 8);
    // Bytes are appended from the last to the first, which gives big-endian output on a
    // little-endian host.
    for (int i = 7; i >= 0; i--) b.push_back(t[i]);
  };
  for (double d : {1.0, 2.0, 1.0, 2.0}) be64(d);
  b.push_back(0x7C);
  for (unsigned char c : {0x00, 0x00, 0x03, 0xE9}) b.push_back(c);  // 1001, XYZ point
  for (double d : {1.0, 2.0, 3.0}) be64(d);
  b.push_back(0xFE);
  Geom g = decode(b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Srid, 4326);
  EXPECT_EQ(g->DimensionModel, VESK_XYZ);
  ASSERT_NE(g->FirstPoint, nullptr);
  EXPECT_EQ(g->FirstPoint->Z, 3.0);
  EXPECT_EQ(g->FirstPoint->DimensionModel, VESK_XYZ);
}

TEST(BlobReader, RulesOfTheBody) {
  // Header rectangle as stored, even when it does not enclose the vertices; element
  // rectangles empty; bytes before the end marker ignored.
  Bytes b = Builder().header(7, 10, 20, 30, 40, 2).i32(2).f64(0).f64(0).f64(1).f64(1).u8(0).u8(0).u8(0xFE).b;
  Geom g = decode(b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->MinX, 10);
  EXPECT_EQ(g->MaxY, 40);
  // The reader does not work out rectangles for the elements, so this one still has its empty
  // starting value.
  EXPECT_EQ(g->FirstLinestring->MinX, VESK_LARGEST_DOUBLE);
  EXPECT_EQ(g->Srid, 7);

  // Unknown class: a collection with nothing in it, XY, declared 0.
  Geom unknown = decode(Builder().header(5, 0, 0, 0, 0, 99).i32(0).u8(0xFE).b);
  // An unknown class is not a failure: the header is valid, so the SRID survives in an empty
  // collection.
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->FirstPoint, nullptr);
  EXPECT_EQ(unknown->DeclaredType, 0);
  EXPECT_EQ(unknown->Srid, 5);

  // Entity markers are not checked; member codes are not checked against the collection's;
  // a point member keeps its own model; a line member of another model is converted.
  Bytes members = Builder()
                      .header(0, 0, 0, 0, 0, 4)  // MULTIPOINT
                      .i32(3)
                      .u8(0x00)
                      .i32(1001)
                      .f64(1)
                      .f64(2)
                      .f64(3)
                      .u8(0x42)
                      .i32(3002)
                      .i32(1)
                      .f64(4)
                      .f64(5)
                      .f64(6)
                      .f64(7)
                      .u8(0x69)
                      .i32(static_cast<int>(0x80000001u))
                      .f64(8)
                      .f64(9)
                      .f64(10)
                      .u8(0xFE)
                      .b;
  // The collection is XY, yet its members are an XYZ point, an XYZM line and a point whose Z is
  // flagged by the top bit of the code.
  Geom m = decode(members);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->DeclaredType, VESK_MULTIPOINT);
  ASSERT_NE(m->FirstPoint, nullptr);
  EXPECT_EQ(m->FirstPoint->DimensionModel, VESK_XYZ);
  EXPECT_EQ(m->FirstPoint->Z, 3);
  ASSERT_NE(m->FirstLinestring, nullptr);
  EXPECT_EQ(m->FirstLinestring->DimensionModel, VESK_XY);
  // Conversion to XY keeps 4 and 5 of the vertex (4, 5, 6, 7).
  EXPECT_EQ(coordsOf(m->FirstLinestring), (std::vector<double>{4, 5}));
  ASSERT_NE(m->LastPoint, m->FirstPoint);
  EXPECT_EQ(m->LastPoint->Z, 10) << "top-bit Z member read as XYZ";

  // A polygon of three rings whose third ring is cut short is refused whole.
  Bytes poly = Builder()
                   .header(0, 0, 0, 0, 0, 3)
                   .i32(3)
                   .i32(1)
                   .f64(0)
                   .f64(0)
                   .i32(1)
                   .f64(1)
                   .f64(1)
                   .i32(5)
                   .f64(2)
                   .f64(2)
                   .u8(0xFE)
                   .b;
  // The third ring claims 5 vertices, 80 bytes, but only 32 bytes of coordinates remain. The two
  // complete rings are not returned either.
  EXPECT_EQ(decode(poly), nullptr);
}

TEST(BlobReader, MbrOnlyReader) {
  Bytes b = Builder().header(4326, 0, 0, 10, 5, 1).f64(3).f64(3).u8(0xFE).b;
  Geom g(veskFromQuorvexBlobMbr(b.data(), static_cast<unsigned>(b.size())));
  ASSERT_NE(g, nullptr);
  // The SRID 4326 and the class in the header are not carried over; only the rectangle is used.
  EXPECT_EQ(g->Srid, 0);
  EXPECT_EQ(g->DeclaredType, 0);
  ASSERT_NE(g->FirstPolygon, nullptr);
  // The rectangle (0, 0) to (10, 5) becomes a closed ring of five vertices, starting and ending at
  // the minimum corner. The stored point (3, 3) plays no part.
  EXPECT_EQ(coordsOf(g->FirstPolygon->Exterior), (std::vector<double>{0, 0, 10, 0, 10, 5, 0, 5, 0, 0}));
  EXPECT_EQ(g->FirstPolygon->MinX, VESK_LARGEST_DOUBLE);
}

// Members of another model are written in the collection's model.
TEST(BlobWriter, MembersAreConvertedToTheCollectionModel) {
  Geom g(veskAllocGeomCollXYZM());
  veskAddPointToGeomColl(g.get(), 1, 2);  // XY point: Z and M written as 0
  veskLinestring *l = veskAllocLinestringXYM(1);
  l->Coords[0] = 3;
  l->Coords[1] = 4;
  // In XYM the third slot is M, while in XYZM it is Z. Conversion has to move the 5 to the fourth
  // slot and put 0 in the third, giving 3, 4, 0, 5.
  l->Coords[2] = 5;  // M
  veskInsertLinestringInGeomColl(g.get(), l);
  Geom back = decode(encode(g.get()));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->DimensionModel, VESK_XYZM);
  EXPECT_EQ(back->FirstPoint->DimensionModel, VESK_XYZM);
  EXPECT_EQ(back->FirstPoint->Z, 0);
  EXPECT_EQ(back->FirstPoint->M, 0);
  EXPECT_EQ(coordsOf(back->FirstLinestring), (std::vector<double>{3, 4, 0, 5}));
}

// Random geometries in every model come back identical from the plain form; from the
// compressed form, as the float differences predict.
Geom randomGeometry(std::mt19937_64 &rng, int model) {
  std::uniform_real_distribution<double> coord(-1e6, 1e6);
  // Zero is a possible draw for both, so empty lines, empty rings and wholly empty geometries turn
  // up as well.
  std::uniform_int_distribution<int> small(0, 3), verts(0, 12);
  Geom g(veskAllocGeomColl());
  // The model has to be set before any element is added, because the lines and rings below are
  // filled with n * k doubles for it.
  g->DimensionModel = model;
  g->Srid = static_cast<int>(rng() % 100000);
  // Values 0 to 7 are drawn without regard to the contents, so many declared types do not fit
  // them.
  g->DeclaredType = static_cast<int>(rng() % 8);
  int k = stride(model);
  for (int i = small(rng); i > 0; i--) {
    double x = coord(rng), y = coord(rng), z = coord(rng), m = coord(rng);
    switch (model) {
      case VESK_XY: veskAddPointToGeomColl(g.get(), x, y); break;
      case VESK_XYZ: veskAddPointToGeomCollXYZ(g.get(), x, y, z); break;
      case VESK_XYM: veskAddPointToGeomCollXYM(g.get(), x, y, m); break;
      default: veskAddPointToGeomCollXYZM(g.get(), x, y, z, m); break;
    }
  }
  for (int i = small(rng); i > 0; i--) {
    int n = verts(rng);
    veskLinestring *l = veskAddLinestringToGeomColl(g.get(), n);
    for (int j = 0; j < n * k; j++) l->Coords[j] = coord(rng);
  }
  for (int i = small(rng); i > 0; i--) {
    int holes = small(rng);
    int n = verts(rng);
    veskPolygon *p = veskAddPolygonToGeomColl(g.get(), n, holes);
    for (int j = 0; j < n * k; j++) p->Exterior->Coords[j] = coord(rng);
    for (int h = 0; h < holes; h++) {
      int hn = verts(rng);
      veskRing *r = veskAddInteriorRing(p, h, hn);
      for (int j = 0; j < hn * k; j++) r->Coords[j] = coord(rng);
    }
  }
  return g;
}

// What the compressed form gives back for one line: float differences added up.
std::vector<double> afterCompression(const std::vector<double> &c, int model) {
  // Each difference is taken between source vertices but added to the vertex already rebuilt, so
  // float rounding accumulates along the line. For X values 0, 0.1, 1 the middle one becomes 0 +
  // 0.1f widened to double.
  int k = stride(model);
  size_t n = c.size() / k;
  std::vector<double> out(c);
  // M is never stored as a difference, so in XYM and XYZM it keeps the exact value copied into
  // out.
  int diffs = model == VESK_XYZ || model == VESK_XYZM ? 3 : 2;
  // The first and last vertices are skipped. The test is i + 1 < n because n is unsigned: n - 1
  // would wrap for an empty line.
  for (size_t i = 1; i + 1 < n; i++)
    for (int j = 0; j < diffs; j++)
      out[i * k + j] = out[(i - 1) * k + j] +
                       static_cast<double>(static_cast<float>(c[i * k + j] - c[(i - 1) * k + j]));
  return out;
}

template <typename Line>
void compressLine(Line *l) {
  // Overwrites the line in place with what decoding should return. It is a template because
  // linestrings and rings both have Coords, Points and DimensionModel.
  std::vector<double> v = afterCompression(coordsOf(l), l->DimensionModel);
  if (!v.empty()) std::memcpy(l->Coords, v.data(), v.size() * sizeof(double));
}

TEST(BlobRoundTrip, RandomGeometriesInEveryModel) {
  // The fixed seed makes every run produce the same geometries, so a failing round can be
  // repeated.
  std::mt19937_64 rng(20261228);
  for (int round = 0; round < 400; round++) {
    int model = round % 4;
    Geom g = randomGeometry(rng, model);
    Bytes plain = encode(g.get());
    if (veskIsEmpty(g.get())) {
      EXPECT_TRUE(plain.empty());
      continue;
    }
    SCOPED_TRACE(round);
    Geom back = decode(plain);
    expectSameGeometry(back.get(), g.get());
    EXPECT_EQ(back->MinX, g->MinX);
    EXPECT_EQ(back->MaxY, g->MaxY);
    // The decoded type comes from the class code in the BLOB, so it is compared with the type
    // derived from g and not with the random DeclaredType.
    EXPECT_EQ(back->DeclaredType, veskGeometryAliasType(g.get()));

    Bytes packed = encode(g.get(), true);
    // Equality is allowed, since points and lines of fewer than three vertices gain nothing.
    EXPECT_LE(packed.size(), plain.size());
    Geom unpacked = decode(packed);
    // This changes g itself, so it has to come after the plain comparison and after packed is
    // encoded. Points need no change, as they are stored in full.
    for (veskLinestring *l = g->FirstLinestring; l; l = l->Next) compressLine(l);
    for (veskPolygon *p = g->FirstPolygon; p; p = p->Next) {
      compressLine(p->Exterior);
      for (int i = 0; i < p->NumInteriors; i++) compressLine(&p->Interiors[i]);
    }
    expectSameGeometry(unpacked.get(), g.get());
  }
}

}  // namespace
