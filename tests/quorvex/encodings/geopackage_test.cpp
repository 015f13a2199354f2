// GeoPackage geometry BLOBs: header test, readers and the four SQL functions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange_test_util.hpp"
#include "quorvex/runtime/runtime.h"

using namespace enc_test;

namespace {

// The doubles 1, 2 and 3 as little-endian hex, shared by the expected and the input BLOBs below.
const std::string D1 = "000000000000F03F";
const std::string D2 = "0000000000000040";
const std::string D3 = "0000000000000840";
const std::string kPointWkb = "0101000000" + D1 + D2;

// The header is 8 bytes before the envelope: magic, version, flags and the SRS id 4326, written as
// E6100000 in little-endian order. The flags passed in must therefore have their lowest bit set,
// and envelopeDoubles must agree with the envelope code in them.
std::string gpbHeader(const std::string &flags, int envelopeDoubles) {
  std::string h = "475000" + flags + "E6100000";
  for (int i = 0; i < envelopeDoubles; i++) h += "000000000000F0BF";  // never read: -1 everywhere
  return h;
}

GeomPtr readGpb(const std::vector<unsigned char> &b) {
  return own(veskFromGeoPackageGeometryBlob(b.data(), static_cast<int>(b.size())));
}

// The envelope code sits in bits 1 to 3 of the flags, above the byte order bit. Flags 09 are
// binary 1001, so code 4 with 8 doubles, and the WKB starts at byte 8 + 64 = 72. A wrong size for
// any code would make the reader start inside the envelope.
TEST(GeoPackage, EnvelopeCodesZeroToFour) {
  const struct {
    const char *flags;
    int doubles;
  } cases[] = {{"01", 0}, {"03", 4}, {"05", 6}, {"07", 6}, {"09", 8}};
  for (const auto &c : cases) {
    const auto b = unhex(gpbHeader(c.flags, c.doubles) + kPointWkb);
    EXPECT_EQ(describe(readGpb(b).get()), "srid=4326 type=1 model= | P(1 2)") << c.flags;
    EXPECT_EQ(veskIsValidGPB(b.data(), static_cast<int>(b.size())), 1);
  }
  // big-endian header: SRS id in big-endian order; the WKB has its own byte order
  const auto be = unhex("47500002000010E6" + std::string(64, '0') + "00000000013FF00000000000004000000000000000");
  // Flags 02 clear the byte order bit and keep envelope code 1, so the 64 zero digits stand for
  // its 4 doubles.
  EXPECT_EQ(veskGetSridFromGPB(be.data(), static_cast<int>(be.size())), 4326);
  EXPECT_EQ(describe(readGpb(be).get()), "srid=4326 type=1 model= | P(1 2)");
}

TEST(GeoPackage, RefusedHeadersAndTheirMessages) {
  const struct {
    const char *what;
    std::string hex;
    std::string message;
  } cases[] = {
      {"envelope code 5", "4750000BE6100000", "Unsupported geopackage envelope value: 0x5\n"},
      {"envelope code 7", "4750000FE6100000", "Unsupported geopackage envelope value: 0x7\n"},
      {"extended binary", "47500021E6100000", "unsupported geopackage binary type (extended geopackage binary)\n"},
      {"seven bytes", "47500003E61000", ""},
      {"second byte 0x51", "47510003E6100000", ""},
      {"version 1", "47500103E6100000", ""},
  };
  // Every header is followed by padding and a readable point, so a refusal comes from the header
  // and not from a lack of data.
  for (const auto &c : cases) {
    const auto b = unhex(c.hex + std::string(64, '0') + kPointWkb);
    // Only the seven-byte case passes a shortened length: it is one byte less than the fixed
    // header, although more bytes follow in the vector.
    const int n = c.hex.size() / 2 == 7 ? 7 : static_cast<int>(b.size());
    // The messages go to stderr, so the capture has to surround all four calls. Cases with an
    // empty message also prove that those refusals are silent.
    testing::internal::CaptureStderr();
    EXPECT_EQ(veskIsValidGPB(b.data(), n), 0) << c.what;
    EXPECT_EQ(veskGetSridFromGPB(b.data(), n), -1) << c.what;
    EXPECT_EQ(veskIsEmptyGPB(b.data(), n), -1) << c.what;
    EXPECT_EQ(veskFromGeoPackageGeometryBlob(b.data(), n), nullptr) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int i = 0; i < 4; i++) expected += c.message;  // every reader that looks writes it
    EXPECT_EQ(err, expected) << c.what;
  }
  EXPECT_EQ(veskIsValidGPB(nullptr, 0), 0);
  EXPECT_EQ(veskGetSridFromGPB(nullptr, 0), -1);
  EXPECT_EQ(veskIsEmptyGPB(nullptr, 0), -1);
}

// The validity test and the SRID reader need only the 8 header bytes, while the geometry reader
// also needs a WKB body. A result of 1 from veskIsValidGPB therefore doesn't promise that a
// geometry can be read.
TEST(GeoPackage, HeaderAloneIsValidButHasNoGeometry) {
  const auto b = unhex("47500003E6100000");
  EXPECT_EQ(veskIsValidGPB(b.data(), 8), 1);
  EXPECT_EQ(veskGetSridFromGPB(b.data(), 8), 4326);
  EXPECT_EQ(readGpb(b).get(), nullptr);
  const auto shortBody = unhex(gpbHeader("03", 4) + "01010000");
  EXPECT_EQ(readGpb(shortBody).get(), nullptr) << "a WKB body of 4 bytes";
}

TEST(GeoPackage, EmptyFlagEnvelopeAndTypeName) {
  // Flags 13 are 03 plus the empty bit 0x10. Both BLOBs carry the same point, so the answer comes
  // from the flag and not from the body.
  auto flags13 = unhex(gpbHeader("13", 4) + kPointWkb);
  auto flags03 = unhex(gpbHeader("03", 4) + kPointWkb);
  EXPECT_EQ(veskIsEmptyGPB(flags13.data(), static_cast<int>(flags13.size())), 1);
  EXPECT_EQ(veskIsEmptyGPB(flags03.data(), static_cast<int>(flags03.size())), 0);

  // XYM line (1 2 3, 4 5 1): the stored envelope (all -1) is not used
  const auto xym = unhex(gpbHeader("03", 4) +
                         "01D2070000"
                         "02000000" +
                         D1 + D2 + D3 +
                         "0000000000001040"
                         "0000000000001440" +
                         D1);
  // The start values are ones the call would not produce for this line, so an output that is
  // written, or left alone, can be told apart: 7 for the Z range and -1 for the two flags.
  double minx = 0, maxx = 0, miny = 0, maxy = 0, minz = 7, maxz = 7, minm = 0, maxm = 0;
  int hasZ = -1, hasM = -1;
  ASSERT_EQ(veskGetEnvelopeFromGPB(xym.data(), static_cast<int>(xym.size()), &minx, &maxx, &miny, &maxy, &hasZ, &minz,
                                   &maxz, &hasM, &minm, &maxm),
            1);
  // X runs from 1 to 4 and Y from 2 to 5. The third ordinate is M, whose values 3 and 1 give the
  // range 1 to 3, so the minimum comes from the last vertex.
  EXPECT_EQ(std::vector<double>({minx, maxx, miny, maxy, minm, maxm}), std::vector<double>({1, 4, 2, 5, 1, 3}));
  EXPECT_EQ(hasZ, 0);
  EXPECT_EQ(hasM, 1);
  EXPECT_EQ(minz, 7) << "Z range left untouched";
  EXPECT_EQ(veskGetEnvelopeFromGPB(nullptr, 0, &minx, &maxx, &miny, &maxy, &hasZ, &minz, &maxz, &hasM, &minm, &maxm),
            0);

  // The names carry no dimension suffix: the bodies with Z give plain names. A multipoint with one
  // point keeps its own name, and a line with zero points is still a LINESTRING, unlike the
  // collection with zero elements in the last row.
  const struct {
    std::string wkb;
    const char *name;
  } names[] = {
      {kPointWkb, "POINT"},
      {"01EF03000001000000"
       "01E9030000" +
           D1 + D2 + D3,
       "GEOMCOLLECTION"},
      {"01EC03000001000000"
       "01E9030000" +
           D1 + D2 + D3,
       "MULTIPOINT"},
      {"0102000000"
       "00000000",
       "LINESTRING"},
      {"010700000000000000", nullptr},
  };
  for (const auto &n : names) {
    const auto b = unhex(gpbHeader("01", 0) + n.wkb);
    // The returned name is heap memory that the caller releases with free.
    std::unique_ptr<char, decltype(&std::free)> name(veskGetGeometryTypeFromGPB(b.data(), static_cast<int>(b.size())),
                                                     std::free);
    if (!n.name) {
      EXPECT_EQ(name.get(), nullptr) << "a geometry without elements has no type name";
    } else {
      ASSERT_TRUE(name);
      EXPECT_STREQ(name.get(), n.name);
    }
  }
}

// Each test gets its own in-memory database and connection cache, so the SQL functions run through
// real SQLite calls with no state carried over.
class GeoPackageSql : public testing::Test {
 protected:
  void SetUp() override {
    // the functions as every connection gets them
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // The cache must exist before quorvex_init_ex, which receives it together with the connection.
    cache_ = quorvex_alloc_connection();
    ASSERT_NE(cache_, nullptr);
    quorvex_init_ex(db_, cache_, 0);
  }
  void TearDown() override {
    // The connection is closed before the cache is cleaned up, so no SQL function of this
    // connection can still run when the cache goes.
    sqlite3_close(db_);
    quorvex_cleanup_ex(cache_);
  }

  // The value of "SELECT <sql>" with ?1 bound to a BLOB: hex of a BLOB, the integer, or NULL.
  std::string eval(const char *sql, const std::vector<unsigned char> *blob = nullptr) {
    // Failures return words such as "PREPARE" or "NOROW", which differ from any expected value, so
    // a missing function shows up as a failed comparison instead of a crash.
    sqlite3_stmt *st = nullptr;
    const std::string q = std::string("SELECT ") + sql;
    if (sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr) != SQLITE_OK) return "PREPARE";
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    if (blob) sqlite3_bind_blob(st, 1, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
    std::string out = "NOROW";
    if (sqlite3_step(st) == SQLITE_ROW) {
      switch (sqlite3_column_type(st, 0)) {
        case SQLITE_BLOB:
          out = hex(static_cast<const unsigned char *>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
          break;
        case SQLITE_INTEGER: out = std::to_string(sqlite3_column_int(st, 0)); break;
        case SQLITE_NULL: out = "NULL"; break;
        default: out = "OTHER";
      }
    }
    // The column's memory belongs to the statement, so out is filled before this call. A statement
    // left open would also keep sqlite3_close from closing the connection.
    sqlite3_finalize(st);
    return out;
  }

  sqlite3 *db_ = nullptr;
  ConnectionCache *cache_ = nullptr;
};

std::vector<unsigned char> blobOf(veskGeomColl *g) { return encoded(g, veskToQuorvexBlobWkb); }

TEST_F(GeoPackageSql, AsGpbOfAPointAndBack) {
  auto g = own(veskAllocGeomColl());
  veskAddPointToGeomColl(g.get(), 1, 2);
  g->Srid = 4326;
  const auto blob = blobOf(g.get());
  const std::string gpb = eval("AsGPB(?1)", &blob);
  // The envelope is stored as min x, max x, min y, max y, which for the point (1 2) is 1 1 2 2.
  EXPECT_EQ(gpb, "47500003E6100000" + D1 + D1 + D2 + D2 + kPointWkb);
  // 8 header bytes, 32 envelope bytes and 21 WKB bytes make 61, with two hex digits for each.
  EXPECT_EQ(gpb.size(), 2u * 61);
  const auto gpbBytes = unhex(gpb);
  // Comparing whole internal BLOBs shows that the SRID survives the round trip as well as the
  // coordinates.
  EXPECT_EQ(eval("GeomFromGPB(?1)", &gpbBytes), hex(blob));
  EXPECT_EQ(eval("IsValidGPB(?1)", &gpbBytes), "1");
}

// The two converters answer NULL for an argument of the wrong type or an unreadable BLOB, whereas
// IsValidGPB answers 0. The bare 8-byte header is valid for IsValidGPB and still NULL for
// GeomFromGPB.
TEST_F(GeoPackageSql, ArgumentsThatGiveNullOrZero) {
  EXPECT_EQ(eval("AsGPB('text')"), "NULL");
  EXPECT_EQ(eval("AsGPB(x'00010203')"), "NULL");
  EXPECT_EQ(eval("GeomFromGPB(42)"), "NULL");
  EXPECT_EQ(eval("GeomFromGPB(x'47500003E6100000')"), "NULL");
  EXPECT_EQ(eval("IsValidGPB('GP')"), "0");
  EXPECT_EQ(eval("IsValidGPB(x'47500003E6100000')"), "1");
  // an internal BLOB of an empty collection: no WKB body, so no GeoPackage BLOB either
  const auto empty = unhex("0001E6100000" + std::string(64, '0') +
                           "7C"
                           "07000000"
                           "00000000"
                           "FE");
  EXPECT_EQ(eval("AsGPB(?1)", &empty), "NULL");
}

// The first argument is the expected type and the second the actual one. Case is ignored, a type
// accepts itself, and a multi type accepts its single form but not the reverse. GEOMETRY accepts
// even a name that is no geometry type, while GEOMCOLLECTION refuses POINT. An argument that isn't
// text gives 0, not NULL.
TEST_F(GeoPackageSql, IsAssignable) {
  const struct {
    const char *sql;
    const char *expected;
  } cases[] = {
      {"GPKG_IsAssignable('multipoint', 'Point')", "1"},
      {"GPKG_IsAssignable('POINT', 'MULTIPOINT')", "0"},
      {"GPKG_IsAssignable('GEOMETRY', 'anything')", "1"},
      {"GPKG_IsAssignable('geometry', 'POLYGON')", "1"},
      {"GPKG_IsAssignable('GEOMCOLLECTION', 'POINT')", "0"},
      {"GPKG_IsAssignable('MultiLineString', 'linestring')", "1"},
      {"GPKG_IsAssignable('MULTIPOLYGON', 'Polygon')", "1"},
      {"GPKG_IsAssignable('Polygon', 'polygon')", "1"},
      {"GPKG_IsAssignable(NULL, 'POINT')", "0"},
      {"GPKG_IsAssignable('POINT', 1)", "0"},
  };
  for (const auto &c : cases) EXPECT_EQ(eval(c.sql), c.expected) << c.sql;
}

}  // namespace
