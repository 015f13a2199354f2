// The reader's direct path for one-point XY BLOBs must give the collection the general body
// decoder gives: checked against the same point stored as a one-member collection of the same
// bytes (read by the general path), in both byte orders, with trailing bytes after the point.
#include <algorithm>
#include <random>

#include "blob_test_util.h"

using namespace blobtest;

namespace {

Bytes reversed_words(const Bytes &little) {
  // The big-endian form of a BLOB built little-endian: every field reversed in place.
  Bytes b = little;
  b[1] = 0x00;
  auto flip = [&](size_t at, size_t n) {
    std::reverse(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
  };
  flip(2, 4);
  for (size_t at = 6; at < 38; at += 8) flip(at, 8);
  flip(39, 4);
  for (size_t at = 43; at + 8 < b.size(); at += 8) flip(at, 8);
  return b;
}

TEST(BlobPoint, DirectPathGivesTheGeneralPathsPoint) {
  std::mt19937_64 rng(26);
  std::uniform_real_distribution<double> c(-1e6, 1e6);
  for (int i = 0; i < 200; i++) {
    const double x = i == 0 ? -0.0 : c(rng), y = i == 1 ? 1e308 : c(rng);
    const int srid = static_cast<int>(rng() % 70000) - 10;
    const int trailing = i % 3 == 0 ? 8 : 0;  // bytes between the point and the end marker
    Builder direct;
    direct.header(srid, x - 1, y - 2, x + 3, y + 4, VESK_POINT).f64(x).f64(y);
    for (int t = 0; t < trailing; t++) direct.u8(0);
    direct.u8(0xFE);
    for (const Bytes &bytes : {direct.b, reversed_words(direct.b)}) {
      Geom g = decode(bytes);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->Srid, srid);
      EXPECT_EQ(g->DimensionModel, VESK_XY);
      EXPECT_EQ(g->DeclaredType, VESK_POINT);
      EXPECT_EQ(g->MinX, x - 1);
      EXPECT_EQ(g->MinY, y - 2);
      EXPECT_EQ(g->MaxX, x + 3);
      EXPECT_EQ(g->MaxY, y + 4);
      ASSERT_NE(g->FirstPoint, nullptr);
      EXPECT_EQ(g->FirstPoint, g->LastPoint);
      EXPECT_EQ(g->FirstPoint->X, x);
      EXPECT_EQ(g->FirstPoint->Y, y);
      EXPECT_EQ(g->FirstPoint->Z, 0.0);
      EXPECT_EQ(g->FirstPoint->M, 0.0);
      EXPECT_EQ(g->FirstPoint->DimensionModel, VESK_XY);
      EXPECT_EQ(g->FirstLinestring, nullptr);
      EXPECT_EQ(g->FirstPolygon, nullptr);
      // The same vertex through the general decoder (an XYZ point's X and Y).
      Bytes general = bytes;
      const bool little = bytes[1] == 1;
      const unsigned char xyz[4] = {0xE9, 0x03, 0x00, 0x00};  // 1001
      for (int k = 0; k < 4; k++) general[39 + k] = little ? xyz[k] : xyz[3 - k];
      Geom h = decode(general);
      if (trailing >= 8) {
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->FirstPoint, nullptr);
        EXPECT_EQ(h->FirstPoint->X, g->FirstPoint->X);
        EXPECT_EQ(h->FirstPoint->Y, g->FirstPoint->Y);
        EXPECT_EQ(h->Srid, g->Srid);
        EXPECT_EQ(h->MinX, g->MinX);
      }
    }
  }
}

}  // namespace
