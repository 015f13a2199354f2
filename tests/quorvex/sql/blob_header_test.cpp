// The one reader of the geometry BLOB header against an independent byte-by-byte reading, the
// full decoder and the SQL functions that look at headers (IsGeometryBlob, GeometryConstraints,
// SRID, Transform's point path), over generated BLOBs: valid points and lines in both byte
// orders, cut short, with a wrong mark, and with bytes changed at random.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/quorvex.h"
#include "tests/quorvex/quorvex_connection.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes &b, uint32_t v, bool little) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(v >> (little ? 8 * i : 8 * (3 - i))));
}
void putDouble(Bytes &b, double d, bool little) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; i++) b.push_back(static_cast<unsigned char>(v >> (little ? 8 * i : 8 * (7 - i))));
}
uint32_t get32(const Bytes &b, size_t at, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(b[at + i]) << (little ? 8 * i : 8 * (3 - i));
  return v;
}
double getDouble(const Bytes &b, size_t at, bool little) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(b[at + i]) << (little ? 8 * i : 8 * (7 - i));
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// A point (XY or XYZ) or a line BLOB written out field by field.
Bytes makeBlob(std::mt19937 &rng, bool little) {
  std::uniform_real_distribution<double> coord(-1000, 1000);
  const int srid = std::uniform_int_distribution<int>(-5, 40000)(rng);
  const bool line = rng() % 2 == 0;
  const bool z = rng() % 2 == 0;
  const int n = line ? 2 + static_cast<int>(rng() % 5) : 1;
  std::vector<double> v;
  for (int i = 0; i < n * (z ? 3 : 2); i++) v.push_back(coord(rng));
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int i = 0; i < n; i++) {
    const double x = v[i * (z ? 3 : 2)], y = v[i * (z ? 3 : 2) + 1];
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  Bytes b{VESK_BLOB_START, static_cast<unsigned char>(little ? 0x01 : 0x00)};
  put32(b, static_cast<uint32_t>(srid), little);
  for (double d : {minX, minY, maxX, maxY}) putDouble(b, d, little);
  b.push_back(VESK_BLOB_MBR_END);
  put32(b, (line ? VESK_LINESTRING : VESK_POINT) + (z ? VESK_CLASS_Z : 0), little);
  if (line) put32(b, static_cast<uint32_t>(n), little);
  for (double d : v) putDouble(b, d, little);
  b.push_back(VESK_BLOB_END);
  return b;
}

// What the header says, read here byte by byte; false when the frame is not the BLOB's.
bool independentHeader(const Bytes &b, quorvex::blob::Header *h) {
  if (b.size() < 45 || b[0] != 0x00 || b[38] != 0x7C || b.back() != 0xFE || b[1] > 1) return false;
  const bool little = b[1] == 1;
  h->littleEndian = little;
  h->srid = static_cast<int>(get32(b, 2, little));
  h->minX = getDouble(b, 6, little);
  h->minY = getDouble(b, 14, little);
  h->maxX = getDouble(b, 22, little);
  h->maxY = getDouble(b, 30, little);
  h->geometryClass = static_cast<int>(get32(b, 39, little));
  return true;
}

Bytes mutate(Bytes b, std::mt19937 &rng) {
  switch (rng() % 5) {
    case 0: return b;
    case 1: b.resize(rng() % b.size()); return b;  // cut
    case 2: {                                      // a wrong mark
      // The value is drawn before the place, as C++17 sequences an assignment's sides; spelled
      // out so that no reader has to know that.
      const size_t marks[] = {0, 1, 38, b.size() - 1};
      const auto flip = static_cast<unsigned char>(1 + rng() % 255);
      b[marks[rng() % 4]] ^= flip;
      return b;
    }
    case 3: b.push_back(static_cast<unsigned char>(rng())); return b;  // a byte after the end
    default: {
      const auto value = static_cast<unsigned char>(rng());
      b[rng() % b.size()] = value;
      return b;
    }
  }
}

struct Db : quorvex_test::QuorvexConnection {
  // The first column of SELECT <expr> with the BLOB bound as ?1, as text ("NULL" for NULL).
  std::string value(const std::string &expr, const Bytes &b) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, ("SELECT " + expr).c_str(), -1, &stmt, nullptr);
    sqlite3_bind_blob(stmt, 1, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
    std::string out = "error";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *t = sqlite3_column_text(stmt, 0);
      out = t != nullptr ? reinterpret_cast<const char *>(t) : "NULL";
    }
    sqlite3_finalize(stmt);
    return out;
  }
};

TEST(BlobHeader, OneReaderAgreesWithEveryReading) {
  std::mt19937 rng(20261229);
  Db db;
  int accepted = 0, refused = 0, decoded = 0;
  for (int round = 0; round < 3000; round++) {
    const bool little = round % 2 == 0;
    const Bytes valid = makeBlob(rng, little);
    const Bytes b = mutate(valid, rng);
    SCOPED_TRACE("round " + std::to_string(round));
    quorvex::blob::Header ours, theirs;
    const bool read = quorvex::blob::readHeader(b.empty() ? nullptr : b.data(), b.size(), &ours);
    ASSERT_EQ(read, independentHeader(b, &theirs));
    if (read) {
      accepted++;
      EXPECT_EQ(ours.littleEndian, theirs.littleEndian);
      EXPECT_EQ(ours.srid, theirs.srid);
      EXPECT_EQ(ours.geometryClass, theirs.geometryClass);
      EXPECT_EQ(std::memcmp(&ours.minX, &theirs.minX, 8) | std::memcmp(&ours.maxY, &theirs.maxY, 8), 0);
    } else {
      refused++;
    }
    veskGeomColl *g = b.empty() ? nullptr : veskFromQuorvexBlobWkb(b.data(), static_cast<unsigned int>(b.size()));
    if (g != nullptr) {
      decoded++;
      EXPECT_TRUE(read) << "the decoder took a BLOB whose header the reader refuses";
      EXPECT_EQ(g->Srid, ours.srid);
      veskFreeGeomColl(g);
    }
    if (b.empty()) continue;
    // IsGeometryBlob asks the reader; GeometryConstraints answers -1 exactly for a refused one.
    EXPECT_EQ(db.value("IsGeometryBlob(?1)", b), read ? "1" : "0");
    EXPECT_EQ(db.value("GeometryConstraints(?1, 'GEOMETRY', " + std::to_string(read ? ours.srid : 0) + ")", b),
              read ? "1" : "-1");
    if (g != nullptr) {
      EXPECT_EQ(db.value("SRID(?1)", b), std::to_string(ours.srid));
    }
  }
  EXPECT_GT(accepted, 500);
  EXPECT_GT(refused, 500);
  EXPECT_GT(decoded, 300);
}

// Transform's point path reads both byte orders as the general path does.
TEST(BlobHeader, TransformedPointsInBothByteOrders) {
  Db db;
  sqlite3_exec(db.db, "SELECT InitSpatialMetaData(1)", nullptr, nullptr, nullptr);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> lon(-170, 170), lat(-80, 80);
  for (int round = 0; round < 40; round++) {
    const double x = lon(rng), y = lat(rng);
    const auto point = [&](bool little) {
      Bytes b{VESK_BLOB_START, static_cast<unsigned char>(little ? 0x01 : 0x00)};
      put32(b, 4326, little);
      for (double d : {x, y, x, y}) putDouble(b, d, little);
      b.push_back(VESK_BLOB_MBR_END);
      put32(b, VESK_POINT, little);
      putDouble(b, x, little);
      putDouble(b, y, little);
      b.push_back(VESK_BLOB_END);
      return b;
    };
    const std::string expr = "AsText(Transform(?1, 3857))";
    const std::string want = db.value(expr, point(true));
    EXPECT_NE(want, "NULL");
    EXPECT_EQ(db.value(expr, point(false)), want) << "round " << round;
  }
}

}  // namespace
