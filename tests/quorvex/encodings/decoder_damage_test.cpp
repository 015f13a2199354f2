// Every decoder against damaged input: each prefix and each single-bit flip of valid
// encodings must give a refusal or a geometry (run under the sanitizers, which report any
// read past the input). Decoded geometries are written again, so the writers see them too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exchange_test_util.hpp"

using namespace enc_test;

namespace {

using Bytes = std::vector<unsigned char>;

// A few geometries covering every element kind and model.
std::vector<GeomPtr> samples() {
  std::vector<GeomPtr> out;
  auto p = own(veskAllocGeomCollXYZ());
  veskAddPointToGeomCollXYZ(p.get(), 1, 2, 3);
  out.push_back(std::move(p));

  auto l = own(veskAllocGeomCollXYM());
  fillLine(veskAddLinestringToGeomColl(l.get(), 3), {0, 0, 1, 1, 1, 2, 2, 2, 3});
  out.push_back(std::move(l));

  auto pg = own(veskAllocGeomColl());
  veskPolygon *poly = veskAddPolygonToGeomColl(pg.get(), 5, 1);
  fillRing(poly->Exterior, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0});
  fillRing(veskAddInteriorRing(poly, 0, 4), {1, 1, 2, 1, 2, 2, 1, 1});
  out.push_back(std::move(pg));

  auto gc = own(veskAllocGeomCollXYZM());
  veskAddPointToGeomCollXYZM(gc.get(), 1, 2, 3, 4);
  fillLine(veskAddLinestringToGeomColl(gc.get(), 2), {0, 0, 0, 0, 1, 1, 1, 1});
  fillRing(veskAddPolygonToGeomColl(gc.get(), 4, 0)->Exterior, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0});
  out.push_back(std::move(gc));

  auto mp = own(veskAllocGeomColl());
  veskAddPointToGeomColl(mp.get(), 5, 6);
  veskAddPointToGeomColl(mp.get(), 7, 8);
  out.push_back(std::move(mp));
  return out;
}

// Writes a decoded geometry in every form, so that odd shapes reach the writers as well.
void exercise(veskGeomColl *g) {
  if (!g) return;
  unsigned char *p = nullptr;
  int n = 0;
  veskToWkb(g, &p, &n);
  std::free(p);
  veskToFgf(g, &p, &n, 3);
  std::free(p);
  veskOutBuffer buf;
  veskOutBufferInitialize(&buf);
  veskToEWKB(&buf, g);
  veskOutSvg(&buf, g, 1, 6);
  veskOutGml(&buf, 3, 6, g);
  veskOutBareKml(&buf, g, 6);
  veskOutGeoJSON(&buf, g, 6, 5);
  veskOutBufferReset(&buf);
  veskFreeGeomColl(g);
}

// Calls decode on every prefix and every single-bit flip of input.
size_t damage(const Bytes &input, const std::function<veskGeomColl *(const Bytes &)> &decode) {
  size_t decoded = 0;
  for (size_t len = 0; len <= input.size(); len++) {
    // a copy of exactly len bytes, so that any over-read lands outside the allocation
    Bytes prefix(input.begin(), input.begin() + static_cast<long>(len));
    veskGeomColl *g = decode(prefix);
    decoded += g != nullptr;
    exercise(g);
  }
  for (size_t i = 0; i < input.size(); i++) {
    for (int bit = 0; bit < 8; bit++) {
      Bytes flipped = input;
      flipped[i] = static_cast<unsigned char>(flipped[i] ^ (1u << bit));
      veskGeomColl *g = decode(flipped);
      decoded += g != nullptr;
      exercise(g);
    }
  }
  return decoded;
}

const unsigned char *dataOrNull(const Bytes &b) { return b.empty() ? nullptr : b.data(); }

TEST(DecoderDamage, Wkb) {
  for (auto &g : samples()) {
    const Bytes wkb = wkbOf(g.get());
    EXPECT_GT(damage(wkb, [](const Bytes &b) { return veskFromWkb(dataOrNull(b), static_cast<unsigned>(b.size())); }),
              0u);
  }
}

TEST(DecoderDamage, Ewkb) {
  for (auto &g : samples()) {
    g->Srid = 4326;
    const std::string text = written([&](veskOutBuffer *b) { veskToEWKB(b, g.get()); });
    const Bytes bytes = unhex(text);
    EXPECT_GT(damage(bytes,
                     [](const Bytes &b) {
                       const std::string t = hex(b);
                       return veskFromEWKB(t.c_str());
                     }),
              0u);
    // prefixes of the text itself, odd lengths included
    for (size_t len = 0; len <= text.size(); len++) exercise(veskFromEWKB(text.substr(0, len).c_str()));
  }
}

TEST(DecoderDamage, Fgf) {
  for (auto &g : samples()) {
    for (int code = 0; code <= 3; code++) {
      unsigned char *p = nullptr;
      int n = 0;
      veskToFgf(g.get(), &p, &n, code);
      const Bytes fgf(p, p + n);
      std::free(p);
      EXPECT_GT(damage(fgf, [](const Bytes &b) { return veskFromFgf(dataOrNull(b), static_cast<unsigned>(b.size())); }),
                0u);
    }
  }
}

TEST(DecoderDamage, GeoPackage) {
  for (auto &g : samples()) {
    const Bytes wkb = wkbOf(g.get());
    for (const char *header : {"47500003E6100000", "47500001E6100000", "47500008000010E6"}) {
      Bytes gpb = unhex(header);
      const int code = (gpb[3] >> 1) & 7;
      gpb.resize(gpb.size() + (code == 0 ? 0 : code == 1 ? 32 : 64), 0);
      gpb.insert(gpb.end(), wkb.begin(), wkb.end());
      testing::internal::CaptureStderr();  // flips into envelope codes 5 to 7 report on stderr
      EXPECT_GT(damage(gpb,
                       [](const Bytes &b) {
                         const unsigned char *p = dataOrNull(b);
                         const int n = static_cast<int>(b.size());
                         veskIsValidGPB(p, n);
                         veskGetSridFromGPB(p, n);
                         veskIsEmptyGPB(p, n);
                         double v[8];
                         int hz, hm;
                         veskGetEnvelopeFromGPB(p, n, &v[0], &v[1], &v[2], &v[3], &hz, &v[4], &v[5], &hm, &v[6], &v[7]);
                         std::free(veskGetGeometryTypeFromGPB(p, n));
                         return veskFromGeoPackageGeometryBlob(p, n);
                       }),
                0u);
      testing::internal::GetCapturedStderr();
    }
  }
}

}  // namespace
