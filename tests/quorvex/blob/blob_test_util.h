// Helpers of the BLOB tests: owned geometries and BLOBs, byte builders, comparison.
#ifndef TESTS_BLOB_TEST_UTIL_H
#define TESTS_BLOB_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "quorvex/encodings/encodings.h"

namespace blobtest {

// Lets unique_ptr release a collection through the library's own function instead of delete.
struct FreeGeom {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Geom = std::unique_ptr<veskGeomColl, FreeGeom>;
using Bytes = std::vector<unsigned char>;

// Both outputs start with impossible values, so a writer that leaves them untouched is noticed. An
// empty vector stands for "nothing written", and then the length must be 0 too.
inline Bytes encode(veskGeomColl *g, bool compressed = false) {
  unsigned char *p = reinterpret_cast<unsigned char *>(1);
  int n = -1;
  if (compressed)
    veskToCompressedBlobWkb(g, &p, &n);
  else
    veskToQuorvexBlobWkb(g, &p, &n);
  if (p == nullptr) {
    EXPECT_EQ(n, 0);
    return {};
  }
  // The caller owns the returned buffer, so it is copied and then released with free.
  Bytes b(p, p + n);
  std::free(p);
  return b;
}

// Decodes from a heap block of exactly the BLOB's size, so that any read past it is caught.
inline Geom decode(const Bytes &b) {
  // An empty BLOB still gets one byte, so the reader sees a non-null pointer with size 0. The
  // block is gone on return, so tests use the geometry after its source bytes are freed.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
  return Geom(veskFromQuorvexBlobWkb(exact.get(), static_cast<unsigned int>(b.size())));
}

// Little-endian byte builder.
struct Builder {
  // Each call returns the builder, so fields chain in BLOB order. Numbers are copied in host
  // order, which is little-endian only on such a host.
  Bytes b;
  Builder &u8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Builder &i32(int v) {
    unsigned char t[4];
    std::memcpy(t, &v, 4);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  Builder &f64(double v) {
    unsigned char t[8];
    std::memcpy(t, &v, 8);
    b.insert(b.end(), t, t + 8);
    return *this;
  }
  Builder &f32(float v) {
    unsigned char t[4];
    std::memcpy(t, &v, 4);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  // The 43-byte header.
  Builder &header(int srid, double minx, double miny, double maxx, double maxy, int code) {
    // Offsets: SRID at 2, rectangle at 6 to 37, 0x7C at 38, class code at 39.
    return u8(0).u8(1).i32(srid).f64(minx).f64(miny).f64(maxx).f64(maxy).u8(0x7C).i32(code);
  }
};

inline int stride(int model) { return model == VESK_XYZM ? 4 : model == VESK_XY ? 2 : 3; }

template <typename Line>
std::vector<double> coordsOf(const Line *l) {
  // Widening Points before multiplying keeps the product from overflowing int.
  if (l == nullptr || l->Coords == nullptr) return {};
  return std::vector<double>(l->Coords, l->Coords + static_cast<size_t>(l->Points) * stride(l->DimensionModel));
}

// Structural equality: same lists, models, counts and coordinates (NaN equal to NaN by bits).
inline void expectSameGeometry(const veskGeomColl *a, const veskGeomColl *b) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Rectangles and DeclaredType are not compared here.
  EXPECT_EQ(a->Srid, b->Srid);
  EXPECT_EQ(a->DimensionModel, b->DimensionModel);
  const veskPoint *pa = a->FirstPoint, *pb = b->FirstPoint;
  for (; pa && pb; pa = pa->Next, pb = pb->Next) {
    EXPECT_EQ(pa->DimensionModel, pb->DimensionModel);
    EXPECT_EQ(pa->X, pb->X);
    EXPECT_EQ(pa->Y, pb->Y);
    EXPECT_EQ(pa->Z, pb->Z);
    EXPECT_EQ(pa->M, pb->M);
  }
  // The loop stops at the shorter list, so a leftover node on either side means the counts differ.
  EXPECT_TRUE(pa == nullptr && pb == nullptr) << "point counts differ";
  const veskLinestring *la = a->FirstLinestring, *lb = b->FirstLinestring;
  for (; la && lb; la = la->Next, lb = lb->Next) {
    EXPECT_EQ(la->DimensionModel, lb->DimensionModel);
    EXPECT_EQ(coordsOf(la), coordsOf(lb));
  }
  EXPECT_TRUE(la == nullptr && lb == nullptr) << "line counts differ";
  const veskPolygon *ga = a->FirstPolygon, *gb = b->FirstPolygon;
  for (; ga && gb; ga = ga->Next, gb = gb->Next) {
    EXPECT_EQ(ga->DimensionModel, gb->DimensionModel);
    EXPECT_EQ(coordsOf(ga->Exterior), coordsOf(gb->Exterior));
    // Must hold before the loop, which indexes both arrays by one count.
    ASSERT_EQ(ga->NumInteriors, gb->NumInteriors);
    for (int i = 0; i < ga->NumInteriors; i++) EXPECT_EQ(coordsOf(&ga->Interiors[i]), coordsOf(&gb->Interiors[i]));
  }
  EXPECT_TRUE(ga == nullptr && gb == nullptr) << "polygon counts differ";
}

}  // namespace blobtest

#endif
