// WKB, hexadecimal EWKB and FGF: byte vectors, reading rules and writer class choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange_test_util.hpp"

using namespace enc_test;

namespace {

// Each constant is one double, 0 to 5, as the hex of its little-endian bytes. 1.0 is
// 3FF0000000000000, so D1 spells it from the last byte backwards: 000000000000F03F. Expected
// encodings are built by joining these to literal headers and counts.
const std::string D0 = "0000000000000000";
const std::string D1 = "000000000000F03F";
const std::string D2 = "0000000000000040";
const std::string D3 = "0000000000000840";
const std::string D4 = "0000000000001040";
const std::string D5 = "0000000000001440";

// The byte vector dies when this returns, while the tests go on using the geometry, so they also
// depend on the reader keeping no pointer into its input. A refusal comes back as an empty
// GeomPtr.
GeomPtr readWkb(const std::string &h) {
  const auto b = unhex(h);
  return own(veskFromWkb(b.data(), static_cast<unsigned>(b.size())));
}

// Srid and DeclaredType stay as the allocator left them; tests that need other values assign them
// afterwards.
GeomPtr pointXY(double x, double y) {
  auto g = own(veskAllocGeomColl());
  veskAddPointToGeomColl(g.get(), x, y);
  return g;
}

// ---------------- WKB ----------------

TEST(Wkb, PointVectorAndHex) {
  auto g = pointXY(1, 2);
  // One order byte, type 1 in four bytes and two doubles make 21 bytes, or 42 hex digits.
  EXPECT_EQ(hex(wkbOf(g.get())), "0101000000" + D1 + D2);
  // The text belongs to the caller and is released with free; holding it here frees it even when
  // the ASSERT below leaves the test early.
  std::unique_ptr<char, decltype(&std::free)> text(veskToHexWkb(g.get()), std::free);
  ASSERT_TRUE(text);
  EXPECT_STREQ(text.get(), "0101000000000000000000F03F0000000000000040");
}

// One row of a reading table, used for both WKB and EWKB. The expected text is what describe gives
// for the result, with "NULL" standing for a refused input.
struct ReadCase {
  const char *what;
  std::string hex;
  std::string expected;
};

// Three outcomes must stay apart: a geometry with elements, a geometry with none (a top-level type
// the reader does not decode gives "type=0 model=" and no element), and NULL for cut or impossible
// input. An unknown type inside a collection is a refusal, unlike at the top. ISO codes add
// thousands to the base type: D1070000 is 2001, an M point, and EA030000 is 1002, a Z line.
// 42420F00 is 1000002, a compressed line whose middle vertex is a pair of 4-byte floats between
// full-width end vertices.
TEST(Wkb, ReadingRules) {
  const std::string D10 = "0000000000002440";
  // A closed 10 by 10 square of five vertices without its count. It serves as a whole exterior
  // ring, so the case using it can fail only at a later ring, after memory for earlier rings has
  // been filled.
  const std::string ring5 = D0 + D0 + D10 + D0 + D10 + D10 + D0 + D10 + D0 + D0;
  // The hex pieces stay as written: header, type, count, values.
  // clang-format off
  const std::vector<ReadCase> cases = {
      {"little-endian point", "0101000000" + D1 + D2, "srid=0 type=1 model= | P(1 2)"},
      {"big-endian point", "00000000013FF00000000000004000000000000000", "srid=0 type=1 model= | P(1 2)"},
      {"order byte 02 is big-endian", "02000000013FF00000000000004000000000000000", "srid=0 type=1 model= | P(1 2)"},
      {"top-bit Z point", "0101000080" + D1 + D2 + D3, "srid=0 type=1 model=Z | PZ(1 2 3)"},
      {"ISO M point", "01D1070000" + D1 + D2 + D3, "srid=0 type=1 model=M | PM(1 2 3)"},
      {"M flag form not decoded", "0101000040" + D1 + D2 + D3, "srid=0 type=0 model="},
      {"SRID flag form not decoded", "0101000020E6100000" + D1 + D2, "srid=0 type=0 model="},
      {"type 0", "0100000000" + D1 + D2, "srid=0 type=0 model="},
      {"type 8", "0108000000" + D1 + D2, "srid=0 type=0 model="},
      {"compressed code at the top", "0142420F00" + D1 + D2, "srid=0 type=0 model="},
      {"five bytes: a point without its vertex", "0101000000", "NULL"},
      {"big-endian member in a little-endian multipoint",
       "010400000001000000" "0000000001" "3FF0000000000000" "4000000000000000", "srid=0 type=4 model= | P(1 2)"},
      {"multipoint whose member is a line", "010400000001000000" "0102000000" "02000000" + D0 + D0 + D1 + D1,
       "srid=0 type=4 model= | L(0 0,1 1)"},
      {"XYZ line member stored in the collection's model",
       "010500000001000000" "01EA030000" "02000000" + D1 + D2 + D3 + D4 + D5 + D1,
       "srid=0 type=5 model= | L(1 2,4 5)"},
      {"XYZ point member keeps its model", "010400000001000000" "01E9030000" + D1 + D2 + D3,
       "srid=0 type=4 model= | PZ(1 2 3)"},
      {"compressed line member", "010500000001000000" "0142420F00" "03000000" + D0 + D0 + "0000803F0000803F" + D2 + D2,
       "srid=0 type=5 model= | L(0 0,1 1,2 2)"},
      {"third ring cut short", "0103000000" "03000000" "05000000" + ring5 + "04000000" + D0 + D0 + D1 + D0 + D1 + D1 + D0 + D0 + "04000000" + D0,
       "NULL"},
      {"ring count beyond the bytes", "0103000000" "FFFFFF7F" "04000000" + D0 + D0, "NULL"},
      // such a count is refused even when the exterior would fit
      {"ring count beyond the bytes, exterior whole", "0103000000" "FFFFFF7F" "01000000" + D1 + D2, "NULL"},
      {"missing last ring", "0103000000" "02000000" "04000000" + D0 + D0 + D1 + D0 + D1 + D1 + D0 + D0, "NULL"},
      {"negative ring count", "0103000000" "FFFFFFFF", "NULL"},
      {"negative vertex count", "0102000000" "FFFFFFFF", "NULL"},
      {"vertex count beyond the bytes", "0102000000" "00000010" + D0 + D0, "NULL"},
      {"member count beyond the bytes", "010400000003000000" "0101000000" + D1 + D2, "NULL"},
      {"unknown member", "010700000002000000" "0101000000" + D1 + D2 + "0108000000", "NULL"},
      {"empty nested collection, members after it kept", "010700000003000000" "0101000000" + D1 + D2 + "010400000000000000" "0101000000" + D1 + D1,
       "srid=0 type=7 model= | P(1 2) | P(1 1)"},
      {"nested collection gives its members in order",
       "010700000003000000" "0101000000" + D1 + D2 + "010700000002000000" "0102000000" "02000000" + D0 + D0 + D1 + D1 +
           "0101000000" + D3 + D4 + "0101000000" + D5 + D5,
       "srid=0 type=7 model= | P(1 2) | P(3 4) | P(5 5) | L(0 0,1 1)"},
      {"member cut short", "010400000002000000" "0101000000" + D1 + D2 + "0101000000" + D1, "NULL"},
  };
  // clang-format on
  for (const auto &c : cases) {
    // describe accepts a null geometry, which lets refusals share the table with successes. EXPECT
    // rather than ASSERT lets the remaining rows run after a mismatch, and the label tells which
    // row it was.
    auto g = readWkb(c.hex);
    EXPECT_EQ(describe(g.get()), c.expected) << c.what;
  }
  // Four bytes cannot hold the order byte and the type, so this input ends inside the header; the
  // five-byte row in the table ends just after it.
  EXPECT_EQ(readWkb("01010000").get(), nullptr) << "four bytes";
  EXPECT_EQ(veskFromWkb(nullptr, 0), nullptr);
}

TEST(Wkb, ReaderRecomputesRectangle) {
  // The vertices are (1,5) and (3,2): X rises while Y falls. Taking the first vertex as the
  // minimum and the last as the maximum would give MinY 5, so each axis has to be compared on its
  // own.
  auto g = readWkb(
      "0102000000"
      "02000000" +
      D1 + D5 + D3 + D2);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->MinX, 1);
  EXPECT_EQ(g->MaxX, 3);
  EXPECT_EQ(g->MinY, 2);
  EXPECT_EQ(g->MaxY, 5);
}

// The written class follows from the kinds and number of elements, and DeclaredType changes it
// only when the elements fit the declaration. Each block builds its own geometry, so no state
// passes between them.
TEST(Wkb, WriterClassChoiceAndLayouts) {
  {  // GEOMETRYCOLLECTION of a point and a line: 71 bytes, members POINT and LINESTRING
    auto g = own(veskAllocGeomColl());
    // The line goes in before the point, yet the expected bytes hold the point first: output is
    // ordered by element kind, not by insertion.
    fillLine(veskAddLinestringToGeomColl(g.get(), 2), {0, 0, 1, 1});
    veskAddPointToGeomColl(g.get(), 1, 2);
    const auto b = wkbOf(g.get());
    EXPECT_EQ(b.size(), 71u);
    EXPECT_EQ(hex(b),
              "010700000002000000"
              "0101000000" +
                  D1 + D2 +
                  "0102000000"
                  "02000000" +
                  D0 + D0 + D1 + D1);
  }
  {  // one point declared MULTIPOINT: 30 bytes
    auto g = pointXY(1, 2);
    // Without this the single point would be written as a plain POINT of 21 bytes; the declaration
    // adds the 9-byte collection header, giving 30.
    g->DeclaredType = VESK_MULTIPOINT;
    EXPECT_EQ(hex(wkbOf(g.get())),
              "010400000001000000"
              "0101000000" +
                  D1 + D2);
  }
  {  // two polygons, nothing declared: MULTIPOLYGON; declared MULTIPOINT does not fit and is ignored
    auto g = own(veskAllocGeomColl());
    for (int i = 0; i < 2; i++) fillRing(veskAddPolygonToGeomColl(g.get(), 4, 0)->Exterior, {0, 0, 1, 0, 1, 1, 0, 0});
    // Byte 0 is the byte order, so byte 1 is the low byte of the little-endian type, and 6 is
    // MULTIPOLYGON. Looking at this byte alone is enough because XY types stay below 256.
    EXPECT_EQ(wkbOf(g.get())[1], 6);
    g->DeclaredType = VESK_MULTIPOINT;
    EXPECT_EQ(wkbOf(g.get())[1], 6);
  }
  {  // XYM line: type 2002, vertices X Y M
    // The model is part of the type number: 2000 for M plus 2 for a line is 2002, hex 07D2, stored
    // as D2070000.
    auto g = own(veskAllocGeomCollXYM());
    fillLine(veskAddLinestringToGeomColl(g.get(), 2), {1, 2, 3, 4, 5, 1});
    EXPECT_EQ(hex(wkbOf(g.get())),
              "01D2070000"
              "02000000" +
                  D1 + D2 + D3 + D4 + D5 + D1);
  }
  {  // XYZM polygon: type 3003
    auto g = own(veskAllocGeomCollXYZM());
    fillRing(veskAddPolygonToGeomColl(g.get(), 4, 0)->Exterior, {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0});
    // Ten hex digits cover the order byte and the four type bytes; BB0B0000 is 3003, a polygon
    // with Z and M.
    EXPECT_EQ(hex(wkbOf(g.get())).substr(0, 10), "01BB0B0000");
  }
  {  // elements of another model are written in the collection's model
    auto g = own(veskAllocGeomCollXYZ());
    veskAddPointToGeomColl(g.get(), 1, 2);  // XY point in an XYZ collection: Z written as 0
    // The line is allocated on its own because adding it through the collection would not give it
    // a different model. Once inserted it is left to the collection, and the test does not free
    // it.
    veskLinestring *l = veskAllocLinestringXYM(2);
    fillLine(l, {1, 2, 9, 3, 4, 9});  // M has no place in XYZ
    veskInsertLinestringInGeomColl(g.get(), l);
    EXPECT_EQ(hex(wkbOf(g.get())),
              "01EF03000002000000"
              "01E9030000" +
                  D1 + D2 + D0 +
                  "01EA030000"
                  "02000000" +
                  D1 + D2 + D0 + D3 + D4 + D0);
  }
  {  // nothing to write
    auto g = own(veskAllocGeomColl());
    // The outputs start with values that are neither null nor 0, so the checks below prove that
    // the writer resets both when there is nothing to write.
    unsigned char *p = reinterpret_cast<unsigned char *>(1);
    int n = 7;
    veskToWkb(g.get(), &p, &n);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(veskToHexWkb(g.get()), nullptr);
  }
}

TEST(Wkb, RoundTripKeepsElementsModelAndClass) {
  auto g = own(veskAllocGeomCollXYZ());
  veskAddPointToGeomCollXYZ(g.get(), 1, 2, 3);
  veskAddPointToGeomCollXYZ(g.get(), 4, 5, 6);
  // No class was declared, so two points are written as a MULTIPOINT, and the reader then records
  // that class: type=4 in the description.
  auto back = readWkb(hex(wkbOf(g.get())));
  EXPECT_EQ(describe(back.get()), "srid=0 type=4 model=Z | PZ(1 2 3) | PZ(4 5 6)");

  auto p = own(veskAllocGeomCollXYZM());
  veskPolygon *pg = veskAddPolygonToGeomColl(p.get(), 4, 1);
  fillRing(pg->Exterior, {0, 0, 1, 2, 4, 0, 1, 2, 4, 4, 1, 2, 0, 0, 1, 2});
  fillRing(veskAddInteriorRing(pg, 0, 4), {1, 1, 0, 5, 2, 1, 0, 5, 2, 2, 0, 5, 1, 1, 0, 5});
  // WKB has no field for the SRID, so 4326 is lost on the way and the geometry read back reports
  // srid=0.
  p->Srid = 4326;
  back = readWkb(hex(wkbOf(p.get())));
  EXPECT_EQ(describe(back.get()),
            "srid=0 type=3 model=ZM | GZM((0 0 1 2,4 0 1 2,4 4 1 2,0 0 1 2),(1 1 0 5,2 1 0 5,2 2 0 5,1 1 0 5))");
}

// ---------------- hexadecimal EWKB ----------------

std::string ewkbOf(const veskGeomColl *g) {
  // An empty geometry appends nothing to the buffer, and written then gives the text "NULL"; the
  // writer tests compare against that.
  return written([&](veskOutBuffer *b) { veskToEWKB(b, g); });
}

TEST(Ewkb, PointVectorBothWays) {
  auto g = pointXY(1, 2);
  g->Srid = 4326;
  const std::string text = ewkbOf(g.get());
  // The type word is 1 plus the SRID flag 20000000, stored as 01000020. The SRID follows it: 4326
  // is hex 10E6, stored as E6100000.
  EXPECT_EQ(text, "0101000020E6100000000000000000F03F0000000000000040");
  std::string lower = text;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The third text is the same point in big-endian order, so all three inputs must give one
  // description. This reader leaves the declared class at 0, where the WKB reader records 1 for a
  // point.
  for (const std::string &t : {text, lower, std::string("0020000001000010E63FF00000000000004000000000000000")}) {
    auto back = own(veskFromEWKB(t.c_str()));
    EXPECT_EQ(describe(back.get()), "srid=4326 type=0 model= | P(1 2)") << t;
  }
}

// The flags sit in the top byte of the type and add up: 80 for Z with 20 for the SRID gives A0.
// Only the outer header carries an SRID; members have their own order byte and type, with the Z
// flag but no SRID. Unlike FGF below, an empty collection and a polygon without rings are accepted
// and give a geometry with no element.
TEST(Ewkb, Reading) {
  const std::vector<ReadCase> cases = {
      {"SRID -1 stored as 0", "0101000020FFFFFFFF" + D1 + D2, "srid=0 type=0 model= | P(1 2)"},
      {"SRID 0", "010100002000000000" + D1 + D2, "srid=0 type=0 model= | P(1 2)"},
      {"multipoint of one point",
       "0104000020E610000001000000"
       "0101000000" +
           D1 + D2,
       "srid=4326 type=0 model= | P(1 2)"},
      {"without the SRID flag the body follows the type", "0101000000" + D1 + D2, "srid=0 type=0 model= | P(1 2)"},
      {"XYZ without SRID", "0101000080" + D1 + D2 + D3, "srid=0 type=0 model=Z | PZ(1 2 3)"},
      {"member in its own byte order",
       "0104000020E610000001000000"
       "0000000001"
       "3FF0000000000000"
       "4000000000000000",
       "srid=4326 type=0 model= | P(1 2)"},
      {"XYZ multipoint",
       "01040000A0E610000001000000"
       "0101000080" +
           D1 + D2 + D3,
       "srid=4326 type=0 model=Z | PZ(1 2 3)"},
      {"empty collection", "0107000020E610000000000000", "srid=4326 type=0 model="},
      {"polygon of no ring", "0103000020E610000000000000", "srid=4326 type=0 model="},
      {"collection inside a collection gives its members",
       "0107000020E610000002000000"
       "010400000001000000"
       "0101000000" +
           D1 + D2 + "0101000000" + D3 + D4,
       "srid=4326 type=0 model= | P(1 2) | P(3 4)"},
  };
  for (const auto &c : cases) {
    auto g = own(veskFromEWKB(c.hex.c_str()));
    EXPECT_EQ(describe(g.get()), c.expected) << c.what;
  }
  // Each text breaks one rule. FFFFFFFF is a count of -1, and FFFFFF7F is 2147483647, which must
  // be rejected against the bytes left before it is used to size or loop over anything.
  const std::vector<std::pair<const char *, std::string>> refused = {
      {"odd length", "0101000020E6100000000000000000F03F000000000000004"},
      {"not a digit", "0101000020E6100000000000000000F03F000000000000004G"},
      {"fewer than 9 bytes", "0101000020E61000"},
      {"body cut short", "0101000020E6100000" + D1},
      {"negative count", "0102000020E6100000FFFFFFFF"},
      {"count beyond the bytes", "0104000020E6100000FFFFFF7F0101000000"},
      {"unknown type", "0109000020E6100000" + D1 + D2},
  };
  for (const auto &[what, text] : refused) EXPECT_EQ(veskFromEWKB(text.c_str()), nullptr) << what;
  int n = 5;
  // Three digits do not make whole bytes, so the parser gives NULL; the value of n after a failure
  // is not checked.
  EXPECT_EQ(veskParseHexEWKB("abc", &n), nullptr);
  // Upper and lower case digits may be mixed within one text. The returned bytes, three here,
  // belong to the caller and are released with free.
  unsigned char *bytes = veskParseHexEWKB("00fFa0", &n);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(hex(bytes, n), "00FFA0");
  std::free(bytes);
}

TEST(Ewkb, WriterHeadersAndOrder) {
  auto g = pointXY(1, 2);
  // The SRID flag and field are written even for SRID 0, so a reader always finds four SRID bytes
  // after the type.
  EXPECT_EQ(ewkbOf(g.get()), "010100002000000000" + D1 + D2) << "SRID 0 written as held";
  g->DeclaredType = VESK_MULTIPOINT;
  // The SRID goes into the outer header alone; the member point is expected with a plain type 1.
  g->Srid = 4326;
  EXPECT_EQ(ewkbOf(g.get()),
            "0104000020E610000001000000"
            "0101000000" +
                D1 + D2);

  auto z = own(veskAllocGeomCollXYZ());
  veskAddPointToGeomCollXYZ(z.get(), 1, 2, 3);
  veskAddPointToGeomCollXYZ(z.get(), 1, 2, 3);
  // A0 in the outer type joins the Z and SRID flags; each member repeats the Z flag as 80, since
  // its coordinates are read by its own header.
  EXPECT_EQ(ewkbOf(z.get()),
            "01040000A00000000002000000"
            "0101000080" +
                D1 + D2 + D3 + "0101000080" + D1 + D2 + D3);

  auto m = own(veskAllocGeomCollXYM());
  veskAddPointToGeomCollXYM(m.get(), 1, 2, 3);
  // 60 joins the M flag 40 with the SRID flag 20.
  EXPECT_EQ(ewkbOf(m.get()), "010100006000000000" + D1 + D2 + D3);

  // a polygon, a line and a point added in that order are written point, line, polygon
  auto c = own(veskAllocGeomColl());
  fillRing(veskAddPolygonToGeomColl(c.get(), 4, 0)->Exterior, {0, 0, 1, 0, 1, 1, 0, 0});
  fillLine(veskAddLinestringToGeomColl(c.get(), 2), {0, 0, 1, 1});
  veskAddPointToGeomColl(c.get(), 1, 2);
  EXPECT_EQ(ewkbOf(c.get()),
            "01070000200000000003000000"
            "0101000000" +
                D1 + D2 +
                "0102000000"
                "02000000" +
                D0 + D0 + D1 + D1 +
                "0103000000"
                "01000000"
                "04000000" +
                D0 + D0 + D1 + D0 + D1 + D1 + D0 + D0);

  auto empty = own(veskAllocGeomColl());
  EXPECT_EQ(ewkbOf(empty.get()), "NULL") << "an empty geometry appends nothing";
}

TEST(Ewkb, LongGeometryCrossesTheChunk) {
  auto g = own(veskAllocGeomColl());
  veskLinestring *l = veskAddLinestringToGeomColl(g.get(), 500);
  // X and Y alternate, so vertex i is (2i, 2i + 1) and the last is (998, 999). Distinct values
  // make a lost or repeated stretch of output show up.
  for (int i = 0; i < 1000; i++) l->Coords[i] = i;
  const std::string text = ewkbOf(g.get());
  // 9 bytes of order, type and SRID, 4 of vertex count and 8000 of coordinates, with two digits
  // for each byte: 16026 characters.
  ASSERT_EQ(text.size(), 2u * (9 + 4 + 500 * 16));
  auto back = own(veskFromEWKB(text.c_str()));
  ASSERT_TRUE(back && back->FirstLinestring);
  EXPECT_EQ(back->FirstLinestring->Points, 500);
  EXPECT_EQ(back->FirstLinestring->Coords[999], 999);
}

TEST(Ewkb, ManyEmptyRings) {
  auto g = own(veskAllocGeomColl());
  veskPolygon *pg = veskAddPolygonToGeomColl(g.get(), 4, 300);
  fillRing(pg->Exterior, {0, 0, 1, 0, 1, 1, 0, 0});
  // An interior ring of no vertex takes just the 4 bytes of its count. A reader that wanted room
  // for at least one vertex per ring would refuse this valid input, as 300 rings occupy only 1200
  // bytes.
  for (int i = 0; i < 300; i++) veskAddInteriorRing(pg, i, 0);
  const std::string text = ewkbOf(g.get());
  ASSERT_EQ(text.size(), 2u * (9 + 4 + 4 + 4 * 16 + 300 * 4));
  auto back = own(veskFromEWKB(text.c_str()));
  ASSERT_TRUE(back && back->FirstPolygon);
  EXPECT_EQ(back->FirstPolygon->NumInteriors, 300);
}

// ---------------- FGF ----------------

std::vector<unsigned char> fgfOf(veskGeomColl *g, int code) {
  // Starting from null and 0 means a writer that produces nothing yields an empty vector, which is
  // how the tests recognise both an empty geometry and a refused dimension code. The bytes are
  // copied before being freed.
  unsigned char *p = nullptr;
  int n = 0;
  veskToFgf(g, &p, &n, code);
  std::vector<unsigned char> v(p, p + n);
  std::free(p);
  return v;
}

GeomPtr readFgf(const std::vector<unsigned char> &b) {
  return own(veskFromFgf(b.data(), static_cast<unsigned>(b.size())));
}

TEST(Fgf, PointVectorsAndReadBack) {
  auto g = pointXY(1, 2);
  EXPECT_EQ(hex(fgfOf(g.get(), 0)), "0100000000000000" + D1 + D2);
  const auto zm = fgfOf(g.get(), 3);
  // Code 3 asks for XYZM, so the XY point is padded with Z and M of 0. The dimension code is a
  // separate word after the type, not part of the type number as in WKB.
  EXPECT_EQ(hex(zm), "0100000003000000" + D1 + D2 + D0 + D0);
  EXPECT_EQ(describe(readFgf(zm).get()), "srid=0 type=1 model=ZM | PZM(1 2 0 0)");

  auto z = own(veskAllocGeomCollXYZ());
  veskAddPointToGeomCollXYZ(z.get(), 1, 2, 3);
  EXPECT_EQ(describe(readFgf(fgfOf(z.get(), 1)).get()), "srid=0 type=1 model=Z | PZ(1 2 3)");
}

TEST(Fgf, CollectionsAndModels) {
  auto mp = own(veskAllocGeomColl());
  for (int i = 0; i < 3; i++) veskAddPointToGeomColl(mp.get(), i, i);
  const auto b = fgfOf(mp.get(), 0);
  // A collection header is type and count, 8 bytes, without a dimension code; each point brings
  // its own type and code plus two doubles, 24 bytes. 8 + 3 * 24 is 80.
  EXPECT_EQ(b.size(), 80u);
  EXPECT_EQ(describe(readFgf(b).get()), "srid=0 type=4 model= | P(0 0) | P(1 1) | P(2 2)");

  auto gc = own(veskAllocGeomColl());
  veskAddPointToGeomColl(gc.get(), 1, 2);
  fillLine(veskAddLinestringToGeomColl(gc.get(), 2), {0, 0, 1, 1});
  EXPECT_EQ(describe(readFgf(fgfOf(gc.get(), 0)).get()), "srid=0 type=7 model= | P(1 2) | L(0 0,1 1)");

  auto poly = own(veskAllocGeomCollXYZ());
  veskPolygon *pg = veskAddPolygonToGeomColl(poly.get(), 4, 1);
  fillRing(pg->Exterior, {0, 0, 1, 4, 0, 2, 4, 4, 3, 0, 0, 1});
  fillRing(veskAddInteriorRing(pg, 0, 4), {1, 1, 5, 2, 1, 5, 2, 2, 5, 1, 1, 5});
  EXPECT_EQ(describe(readFgf(fgfOf(poly.get(), 1)).get()),
            "srid=0 type=3 model=Z | GZ((0 0 1,4 0 2,4 4 3,0 0 1),(1 1 5,2 1 5,2 2 5,1 1 5))");

  auto one = pointXY(1, 2);
  // As in WKB, the declaration makes a single point a collection of one element.
  one->DeclaredType = VESK_MULTIPOINT;
  EXPECT_EQ(hex(fgfOf(one.get(), 0)),
            "0400000001000000"
            "0100000000000000" +
                D1 + D2);

  auto m = own(veskAllocGeomCollXYM());
  fillLine(veskAddLinestringToGeomColl(m.get(), 2), {1, 2, 3, 4, 5, 1});
  // Code 1 asks for XYZ while the line has only M: the measures 3 and 1 are dropped and Z is
  // written as 0, not filled from M.
  EXPECT_EQ(hex(fgfOf(m.get(), 1)),
            "0200000001000000"
            "02000000" +
                D1 + D2 + D0 + D4 + D5 + D0);
  EXPECT_EQ(hex(fgfOf(m.get(), 2)),
            "0200000002000000"
            "02000000" +
                D1 + D2 + D3 + D4 + D5 + D1);

  auto empty = own(veskAllocGeomColl());
  EXPECT_TRUE(fgfOf(empty.get(), 0).empty());
}

TEST(Fgf, WriterReadsEachElementInItsOwnModel) {
  // an XYZ line held by an XY collection keeps its Z values and its stride
  auto g = own(veskAllocGeomColl());
  // The third vertex exposes a wrong stride. Read two values at a time, this array gives (0,0),
  // (1,1), (1,2), while the right stride of three ends in (2,2); the second vertex looks correct
  // either way.
  veskLinestring *l = veskAllocLinestringXYZ(3);
  fillLine(l, {0, 0, 1, 1, 1, 2, 2, 2, 3});
  veskInsertLinestringInGeomColl(g.get(), l);
  EXPECT_EQ(describe(readFgf(fgfOf(g.get(), 1)).get()), "srid=0 type=2 model=Z | LZ(0 0 1,1 1 2,2 2 3)");
  EXPECT_EQ(describe(readFgf(fgfOf(g.get(), 0)).get()), "srid=0 type=2 model= | L(0 0,1 1,2 2)");
}

// Each FGF element states its own dimension code, but the result has one model, that of the last
// element. With the XY line last, the Z values of the first are dropped; with the XYZ line last,
// the earlier XY line gains Z 0.
TEST(Fgf, MixedMemberModelsAreStoredInTheLastOne) {
  const std::string xyzLine =
      "0200000001000000"
      "02000000" +
      D0 + D0 + D1 + D1 + D1 + D2;
  const std::string xyLine =
      "0200000000000000"
      "02000000" +
      D2 + D2 + D3 + D3;
  EXPECT_EQ(describe(readFgf(unhex("0700000002000000" + xyzLine + xyLine)).get()),
            "srid=0 type=7 model= | L(0 0,1 1) | L(2 2,3 3)");
  EXPECT_EQ(describe(readFgf(unhex("0500000002000000" + xyLine + xyzLine)).get()),
            "srid=0 type=5 model=Z | LZ(2 2 0,3 3 0) | LZ(0 0 1,1 1 2)");
}

TEST(Fgf, Refusals) {
  // The ring is closed, (0,0), (1,0), (0,0), so its refusal comes from having fewer than four
  // vertices and not from an open end.
  const std::string ring3 = "03000000" + D0 + D0 + D1 + D0 + D0 + D0;
  // This reader is stricter than the EWKB one: a polygon needs a ring, a collection needs an
  // element, a line needs two vertices, and a multipoint may hold nothing but points.
  const std::vector<std::pair<const char *, std::string>> refused = {
      {"three bytes", "010000"},
      {"unknown type",
       "08000000"
       "00000000" +
           D1 + D2},
      {"dimension code 4", "0100000004000000" + D1 + D2 + D0 + D0 + D0},
      {"line of one vertex",
       "0200000000000000"
       "01000000" +
           D1 + D2},
      {"ring of three vertices",
       "0300000000000000"
       "01000000" +
           ring3},
      {"polygon of no ring",
       "0300000000000000"
       "00000000"},
      {"collection of no element", "0400000000000000"},
      {"multipoint with a line element",
       "0400000001000000"
       "0200000000000000"
       "02000000" +
           D0 + D0 + D1 + D1},
      {"point cut short", "0100000000000000" + D1},
      {"element count beyond the bytes",
       "04000000FFFFFF7F"
       "0100000000000000" +
           D1 + D2},
      {"negative vertex count",
       "0200000000000000"
       "FFFFFFFF"},
  };
  for (const auto &[what, h] : refused) EXPECT_EQ(readFgf(unhex(h)).get(), nullptr) << what;
  auto g = pointXY(1, 2);
  // Codes run from 0 to 3, so 4 is the first value past the range; the reader refuses the same
  // code in the table above.
  EXPECT_TRUE(fgfOf(g.get(), 4).empty()) << "dimension code outside 0 to 3";
}

}  // namespace
