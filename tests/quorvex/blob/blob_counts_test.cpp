// Declared counts that the bytes do not meet, in every binary geometry form: a ring, vertex or
// member count raised above what the encoding holds must make the decoder refuse the whole
// geometry, and the operations that take it must answer NULL (run under the sanitizers,
// which report any use of a half-filled element).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blob_test_util.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/quorvex.h"

using namespace blobtest;

namespace {

// Builds a valid geometry, writes it in one of six binary forms, overwrites one count in the bytes
// and checks that both the C decoder and the SQL functions refuse the result. For each case
// makeShape feeds encodeIn, countOffset finds the count, and the changed bytes go to decodeIn and
// answersNull. The offsets hold only for the layouts these shapes produce, so a new shape or form
// needs countOffset and the tables changed together. A second test does the same to BLOBs that SQL
// itself wrote.
enum class Shape { Polygon, Line, MultiLine, MultiPolygon, Collection };
enum class Form { Internal, Compressed, Wkb, Ewkb, Fgf, GeoPackage };
enum class Count { Top, FirstMember };

const char *formName(Form f) {
  switch (f) {
    case Form::Internal: return "internal";
    case Form::Compressed: return "compressed";
    case Form::Wkb: return "WKB";
    case Form::Ewkb: return "EWKB";
    case Form::Fgf: return "FGF";
    case Form::GeoPackage: return "GeoPackage";
  }
  return "?";
}

// The model is used directly as an index, so it must lie between 0 and 3 in the order of this
// list.
const char *modelName(int model) {
  static const char *names[] = {"XY", "XYZ", "XYM", "XYZM"};
  return names[model];
}

veskGeomColl *allocIn(int model) {
  switch (model) {
    case VESK_XYZ: return veskAllocGeomCollXYZ();
    case VESK_XYM: return veskAllocGeomCollXYM();
    case VESK_XYZM: return veskAllocGeomCollXYZM();
    default: return veskAllocGeomColl();
  }
}

// Takes x and y in turn, so values 4 and 5 set vertex 2. The line must already have xy.size() / 2
// vertices. Z and M are passed for every model as 1.5 and 2.5.
void fillLine(veskLinestring *l, const std::vector<double> &xy) {
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    veskLineSetPoint(l, static_cast<int>(i / 2), xy[i], xy[i + 1], 1.5, 2.5);
}
void fillRing(veskRing *r, const std::vector<double> &xy) {
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    veskRingSetPoint(r, static_cast<int>(i / 2), xy[i], xy[i + 1], 1.5, 2.5);
}

// The sizes 5 and 1 reserve the exterior vertices and one hole, and must match the lists below.
// The polygon has two rings in all, the count that kRaises expects to find.
void addHoledPolygon(veskGeomColl *g, double dx) {
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 1);
  fillRing(p->Exterior, {dx, 0, dx + 10, 0, dx + 10, 10, dx, 10, dx, 0});
  fillRing(veskAddInteriorRing(p, 0, 4), {dx + 2, 2, dx + 3, 2, dx + 3, 3, dx + 2, 2});
}

Geom makeShape(Shape s, int model) {
  Geom g(allocIn(model));
  g->Srid = 4326;
  switch (s) {
    case Shape::Polygon: addHoledPolygon(g.get(), 0); break;
    case Shape::Line: fillLine(veskAddLinestringToGeomColl(g.get(), 3), {0, 0, 5, 5, 10, 0}); break;
    case Shape::MultiLine:
      fillLine(veskAddLinestringToGeomColl(g.get(), 3), {0, 0, 5, 5, 10, 0});
      fillLine(veskAddLinestringToGeomColl(g.get(), 2), {0, 1, 9, 9});
      g->DeclaredType = VESK_MULTILINESTRING;
      break;
    case Shape::MultiPolygon:
      addHoledPolygon(g.get(), 0);
      // With one polygon inside, the declared type is what makes this a multipolygon. Written as a
      // plain polygon it would have no member whose ring count could be raised.
      g->DeclaredType = VESK_MULTIPOLYGON;
      break;
    case Shape::Collection:
      veskAddPointToGeomCollXYZM(g.get(), 1, 2, 1.5, 2.5);
      // The point is added with all four coordinates whatever the model, then labelled with the
      // collection's model so that the two agree.
      g->FirstPoint->DimensionModel = model;
      fillLine(veskAddLinestringToGeomColl(g.get(), 2), {0, 0, 3, 3});
      break;
  }
  return g;
}

// The encoding of g in a form, as bytes (EWKB: the bytes its hexadecimal text stands for).
Bytes encodeIn(Form f, veskGeomColl *g, int model) {
  unsigned char *p = nullptr;
  int n = 0;
  switch (f) {
    case Form::Internal: return encode(g, false);
    case Form::Compressed: return encode(g, true);
    case Form::Wkb:
    case Form::GeoPackage: veskToWkb(g, &p, &n); break;
    case Form::Fgf: veskToFgf(g, &p, &n, model); break;
    case Form::Ewkb: {
      // This writer gives text, two hexadecimal digits to a byte, so "E6" becomes 230. Turning it
      // into bytes lets the count be changed in the same way as in the other forms.
      veskOutBuffer buf;
      veskOutBufferInitialize(&buf);
      veskToEWKB(&buf, g);
      Bytes out;
      for (int i = 0; i + 1 < buf.Length; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(buf.Text + i, 2), nullptr, 16)));
      veskOutBufferReset(&buf);
      return out;
    }
  }
  // If a writer produced nothing, p is null and n is 0, which gives an empty vector that the test
  // rejects before using it.
  Bytes out(p, p + n);
  std::free(p);
  if (f == Form::GeoPackage) {
    // "GP", version 0, flags 0x03 (little-endian, XY envelope), SRS id, then a 32-byte envelope
    Bytes gpb = {0x47, 0x50, 0x00, 0x03, 0xE6, 0x10, 0x00, 0x00};
    // The 8 header bytes and the 32 of the envelope make 40, the amount countOffset adds for this
    // form. The envelope stays all zeros; the body after it is plain WKB.
    gpb.resize(40, 0);
    gpb.insert(gpb.end(), out.begin(), out.end());
    return gpb;
  }
  return out;
}

// Offset of the count a case raises: the body's first count, or the first member's.
size_t countOffset(Form f, bool collection, Count which) {
  size_t top = 0, member = 0;  // member: the first member's body, after its introduction
  switch (f) {
    case Form::Internal:
    // The first count follows 43 bytes. A member's own count comes after that count (4 bytes) and
    // the member's introduction (5 bytes), at 52.
    case Form::Compressed: top = 43, member = 43 + 4 + 5; break;
    // One byte for the byte order and four for the type put the count at 5; a member repeats that
    // introduction after the count, so its own count is at 5 + 4 + 5 = 14. EWKB adds a 4-byte SRID
    // at the top only, which moves both by 4.
    case Form::Wkb: top = 5, member = 5 + 4 + 5; break;
    case Form::Ewkb: top = 9, member = 9 + 4 + 5; break;
    case Form::GeoPackage: top = 40 + 5, member = 40 + 5 + 4 + 5; break;
    // A single geometry has a type and a dimension word before its count, a collection only the
    // type. A member's count is thus at 16: type, count, then the member's type and dimension.
    case Form::Fgf: top = collection ? 4 : 8, member = 4 + 4 + 8; break;
  }
  return which == Count::Top ? top : member;
}

// Copies the bytes because offsets such as 43 are not aligned for an integer. The value is read in
// the host's byte order, so the encoding must use that order too.
std::int32_t get32(const Bytes &b, size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void set32(Bytes &b, size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::string hexOf(const Bytes &b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Decodes with the form's own reader, from a heap block of exactly the input's size.
Geom decodeIn(Form f, const Bytes &b) {
  // With no spare capacity behind the data, a read one byte too far leaves the block and the
  // sanitizer can report it. Empty input still gets one byte allocated, but its length is passed
  // as 0.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[b.size() ? b.size() : 1]);
  if (!b.empty()) std::memcpy(exact.get(), b.data(), b.size());
  const auto n = static_cast<unsigned>(b.size());
  switch (f) {
    case Form::Internal:
    case Form::Compressed: return Geom(veskFromQuorvexBlobWkb(exact.get(), n));
    case Form::Wkb: return Geom(veskFromWkb(exact.get(), n));
    // EWKB is read as text, so the changed bytes are turned back into hexadecimal first.
    case Form::Ewkb: return Geom(veskFromEWKB(hexOf(b).c_str()));
    case Form::Fgf: return Geom(veskFromFgf(exact.get(), n));
    case Form::GeoPackage: return Geom(veskFromGeoPackageGeometryBlob(exact.get(), static_cast<int>(n)));
  }
  return nullptr;
}

// The SQL expression that turns parameter ?1 of a form into an internal geometry BLOB.
const char *sqlDecoder(Form f) {
  switch (f) {
    case Form::Internal:
    case Form::Compressed: return "?1";
    case Form::Wkb: return "GeomFromWKB(?1)";
    case Form::Ewkb: return "GeomFromEWKB(?1)";
    case Form::Fgf: return "GeomFromFGF(?1)";
    case Form::GeoPackage: return "GeomFromGPB(?1)";
  }
  return "?1";
}

struct Raise {
  const char *what;
  Shape shape;
  Count which;
  std::int32_t before;  // the count as written, which shows the offset is the right one
  std::int32_t after;   // 0: one more than before
};

// The expected counts come from makeShape: a polygon has an exterior and a hole, the line three
// vertices, the multiline two lines, and the collection a point and a line. Adding one asks for a
// single element past the end; 253 asks for far more.
const Raise kRaises[] = {
    {"polygon rings +1", Shape::Polygon, Count::Top, 2, 0},
    {"polygon rings 253", Shape::Polygon, Count::Top, 2, 253},
    {"line points +1", Shape::Line, Count::Top, 3, 0},
    {"multi members +1", Shape::MultiLine, Count::Top, 2, 0},
    {"multipolygon member rings +1", Shape::MultiPolygon, Count::FirstMember, 2, 0},
    {"multipolygon member rings 253", Shape::MultiPolygon, Count::FirstMember, 2, 253},
    {"collection members +1", Shape::Collection, Count::Top, 2, 0},
};

const Form kForms[] = {Form::Internal, Form::Compressed, Form::Wkb, Form::Ewkb, Form::Fgf, Form::GeoPackage};

// Gives each test a fresh in-memory database. A test must fill good before it runs SQL that uses
// ?2.
class DeclaredCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
  }
  void TearDown() override {
    // The connection closes before the cache it was initialised with is released.
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }

  // Runs sql with ?1 bound to the input (EWKB as its text) and ?2 to a good polygon; true
  // when the one result is SQL NULL. An SQL error counts as a refusal too.
  bool answersNull(const std::string &sql, Form f, const Bytes &input, std::string *got) {
    sqlite3_stmt *st = nullptr;
    // A statement that does not prepare is a mistake in the SQL, not a refused geometry, so it
    // answers false and fails the check.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      *got = std::string("prepare: ") + sqlite3_errmsg(db);
      return false;
    }
    const std::string text = hexOf(input);
    if (f == Form::Ewkb)
      sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_blob(st, 1, input.data(), static_cast<int>(input.size()), SQLITE_TRANSIENT);
    // Many statements have no ?2; SQLite then returns a range error from this bind, which is
    // ignored, and the statement runs as usual.
    sqlite3_bind_blob(st, 2, good.data(), static_cast<int>(good.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // The column is looked at only when there is a row; an error while stepping counts as null.
    bool null = rc != SQLITE_ROW || sqlite3_column_type(st, 0) == SQLITE_NULL;
    // Copied before the statement is finalized, because SQLite's text pointer is not valid
    // afterwards.
    if (!null)
      *got = sqlite3_column_type(st, 0) == SQLITE_TEXT ? reinterpret_cast<const char *>(sqlite3_column_text(st, 0))
                                                       : "a value";
    sqlite3_finalize(st);
    return null;
  }

  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  Bytes good;
};

TEST_F(DeclaredCounts, EveryFormRefusesCountsTheBytesDoNotMeet) {
  {
    Geom g = makeShape(Shape::Polygon, VESK_XYZ);
    good = encode(g.get());
  }
  // %1 stands for the damaged geometry, decoded from its form, and ?2 for the good polygon, so
  // some two-argument functions meet the damage on one side only.
  const char *operations[] = {"SharedPaths(%1, %1)",      "SharedPaths(%1, ?2)",
                              "ST_3DDistance(%1, %1)",    "ST_3DDistance(?2, %1)",
                              "ST_MaxDistance(%1, %1)",   "ST_MaxDistance(%1, ?2)",
                              "ST_3DMaxDistance(%1, %1)", "Intersection(%1, %1)",
                              "Intersection(?2, %1)",     "AsText(%1)",
                              "NumInteriorRings(%1)",     "AsBinary(%1)"};
  int cases = 0;
  for (Form f : kForms) {
    for (const Raise &r : kRaises) {
      for (int model = VESK_XY; model <= VESK_XYZM; model++) {
        const std::string name = std::string(formName(f)) + " " + modelName(model) + " " + r.what;
        Geom g = makeShape(r.shape, model);
        Bytes bytes = encodeIn(f, g.get(), model);
        ASSERT_FALSE(bytes.empty()) << name;
        // The unchanged bytes must decode, so that a refusal further down can come only from the
        // raised count.
        ASSERT_NE(decodeIn(f, bytes), nullptr) << name << ": the written form decodes";
        const bool collection = r.shape != Shape::Polygon && r.shape != Shape::Line;
        const size_t at = countOffset(f, collection, r.which);
        // Catches a wrong offset, which would otherwise damage some other field and still be
        // refused.
        ASSERT_EQ(get32(bytes, at), r.before) << name << ": the count sits at " << at;
        // A zero in after means one more than before, so 2 becomes 3; otherwise the given number,
        // such as 253, is written.
        set32(bytes, at, r.after != 0 ? r.after : r.before + 1);

        EXPECT_EQ(decodeIn(f, bytes), nullptr) << name;
        for (const char *op : operations) {
          std::string sql = "SELECT ";
          for (const char *c = op; *c != '\0'; c++) {
            // For WKB, "SharedPaths(%1, ?2)" becomes "SELECT SharedPaths(GeomFromWKB(?1), ?2)".
            // The extra step skips the digit, and looking one character ahead at worst meets the
            // closing NUL.
            if (c[0] == '%' && c[1] == '1') {
              sql += sqlDecoder(f);
              c++;
            } else {
              sql += *c;
            }
          }
          std::string got;
          EXPECT_TRUE(answersNull(sql, f, bytes, &got)) << name << ": " << sql << " gave " << got;
        }
        cases++;
      }
    }
  }
  // Six forms, seven raises and four models give 168 cases, each run through twelve operations. A
  // change to kForms or kRaises must change these factors.
  EXPECT_EQ(cases, 6 * 7 * 4);
}

// The internal BLOB as it comes from the SQL writer: byte 43 (the ring count) of a polygon with
// one interior ring set to 253, plain, XYZ and compressed.
TEST_F(DeclaredCounts, RingCountByteOfAStoredPolygon) {
  const char *sources[] = {
      "GeomFromText('POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))',4326)",
      "GeomFromText('POLYGONZ((0 0 1,10 0 1,10 10 1,0 10 1,0 0 1),(2 2 1,3 2 1,3 3 1,2 2 1))',4326)",
      "CompressGeometry(GeomFromText('POLYGON((0 0,10 0,10 10,0 10,0 0),(2 2,3 2,3 3,2 2))',4326))",
  };
  for (const char *src : sources) {
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("SELECT ") + src).c_str(), -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The bytes are copied out before the statement is finalized, since the column's memory goes
    // with it.
    Bytes b(static_cast<const unsigned char *>(sqlite3_column_blob(st, 0)),
            static_cast<const unsigned char *>(sqlite3_column_blob(st, 0)) + sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    ASSERT_GT(b.size(), 44u) << src;
    // One exterior and one interior ring make 2, which confirms that byte 43 is the ring count
    // before it is overwritten.
    ASSERT_EQ(b[43], 2) << src;
    b[43] = 253;
    good = b;
    for (const char *sql :
         {"SELECT NumInteriorRings(?1)", "SELECT SharedPaths(?1, ?1)", "SELECT ST_3DDistance(?1, ?1)",
          "SELECT ST_MaxDistance(?1, ?1)", "SELECT ST_3DMaxDistance(?1, ?1)", "SELECT AsBinary(?1)"}) {
      std::string got;
      // Form::Internal serves the compressed source as well, because answersNull uses the form
      // only to choose between binding text and binding a BLOB.
      EXPECT_TRUE(answersNull(sql, Form::Internal, b, &got)) << src << ": " << sql << " gave " << got;
    }
  }
}

}  // namespace
