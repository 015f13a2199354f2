// WKT, strict WKT and EWKT: the exact texts of each form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <random>

#include "quorvex/encodings/encodings.h"

namespace {

// Lets the smart pointer release the collection at the end of its scope, together with the parts
// added to it.
struct FreeGeom {
  void operator()(veskGeomColl *g) const { veskFreeGeomColl(g); }
};
using Geom = std::unique_ptr<veskGeomColl, FreeGeom>;

enum class Form { Plain, Strict, Ewkt };

// Runs one writer on a fresh buffer and returns a copy of its text, made before the reset releases
// the original. A writer that appended nothing leaves Text null, which is returned as a marker
// string. Only the strict form uses precision.
std::string text(const veskGeomColl *g, Form form, int precision = 15) {
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  switch (form) {
    case Form::Plain: veskOutWkt(&b, g); break;
    case Form::Strict: veskOutWktStrict(&b, g, precision); break;
    case Form::Ewkt: veskToEWKT(&b, g); break;
  }
  EXPECT_EQ(b.Failed, 0);
  std::string s = b.Text ? b.Text : "<null>";
  veskOutBufferReset(&b);
  return s;
}

// A model other than the three tested for gives an XY collection. Passing 0 as the declared type
// leaves the collection undeclared, which changes the outer form written.
Geom collection(int model, int declared, int srid = 0) {
  Geom g(model == VESK_XYZ    ? veskAllocGeomCollXYZ()
         : model == VESK_XYM  ? veskAllocGeomCollXYM()
         : model == VESK_XYZM ? veskAllocGeomCollXYZM()
                              : veskAllocGeomColl());
  g->DeclaredType = declared;
  g->Srid = srid;
  return g;
}

template <typename Line>
void fill(Line *l, std::initializer_list<double> c) {
  // Works for linestrings and rings alike, since only Coords is used. Nothing checks the size, so
  // the list must not hold more numbers than the element was allocated for.
  int i = 0;
  for (double v : c) l->Coords[i++] = v;
}

// The vertex count is the number of values divided by the model's stride, so six values make two
// XYZ vertices. The list must be a whole multiple of the stride: the division would drop a
// remainder, but fill would still write it.
void line(veskGeomColl *g, std::initializer_list<double> c) {
  int k = g->DimensionModel == VESK_XY ? 2 : g->DimensionModel == VESK_XYZM ? 4 : 3;
  fill(veskAddLinestringToGeomColl(g, static_cast<int>(c.size()) / k), c);
}

// A null strict text means that check skips the strict form.
struct Expect {
  const char *plain, *strict, *ewkt;
};

void check(const veskGeomColl *g, const Expect &e) {
  EXPECT_EQ(text(g, Form::Plain), e.plain);
  if (e.strict) {
    EXPECT_EQ(text(g, Form::Strict), e.strict);
  }
  EXPECT_EQ(text(g, Form::Ewkt), e.ewkt);
}

// The plain form puts the tag after a space and a blank after each comma. The strict form writes
// only X and Y. EWKT leaves Z and ZM untagged, since the count of numbers tells them apart, but
// joins an M to the keyword, because three numbers alone would read as XYZ.
TEST(Wkt, SinglesAndTheirDimensionTags) {
  Geom p = collection(VESK_XY, VESK_POINT, 4326);
  veskAddPointToGeomColl(p.get(), 1.5, 2);
  check(p.get(), {"POINT(1.5 2)", "POINT(1.5 2)", "SRID=4326;POINT(1.5 2)"});

  Geom l = collection(VESK_XYZ, VESK_LINESTRING);
  line(l.get(), {1, 2, 3, 4, 5, 6});
  check(l.get(), {"LINESTRING Z(1 2 3, 4 5 6)", "LINESTRING(1 2,4 5)", "SRID=0;LINESTRING(1 2 3,4 5 6)"});

  Geom m = collection(VESK_XYM, VESK_POINT, 3);
  veskAddPointToGeomCollXYM(m.get(), 1, 2, 3);
  check(m.get(), {"POINT M(1 2 3)", "POINT(1 2)", "SRID=3;POINTM(1 2 3)"});

  Geom zm = collection(VESK_XYZM, VESK_POINT, -1);
  veskAddPointToGeomCollXYZM(zm.get(), 1, 2, 3, 4);
  check(zm.get(), {"POINT ZM(1 2 3 4)", "POINT(1 2)", "SRID=-1;POINT(1 2 3 4)"});

  Geom lm = collection(VESK_XYM, VESK_LINESTRING);
  line(lm.get(), {0, 0, 7, 1, 1, 8});
  check(lm.get(), {"LINESTRING M(0 0 7, 1 1 8)", "LINESTRING(0 0,1 1)", "SRID=0;LINESTRINGM(0 0 7,1 1 8)"});
}

TEST(Wkt, PolygonWithAHole) {
  Geom g = collection(VESK_XY, VESK_POLYGON);
  veskPolygon *p = veskAddPolygonToGeomColl(g.get(), 4, 1);
  fill(p->Exterior, {0, 0, 10, 0, 10, 10, 0, 0});
  // The interior count given above reserved one slot, and this call sizes slot 0 for four
  // vertices.
  fill(veskAddInteriorRing(p, 0, 4), {1, 1, 2, 1, 2, 2, 1, 1});
  check(g.get(),
        {"POLYGON((0 0, 10 0, 10 10, 0 0), (1 1, 2 1, 2 2, 1 1))", "POLYGON((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))",
         "SRID=0;POLYGON((0 0,10 0,10 10,0 0),(1 1,2 1,2 2,1 1))"});

  Geom pm = collection(VESK_XYM, VESK_POLYGON);
  veskPolygon *q = veskAddPolygonToGeomColl(pm.get(), 3, 0);
  // Taken three at a time, these are the vertices 0 0 1, 1 0 2 and 0 0 3, with M as the last
  // value.
  fill(q->Exterior, {0, 0, 1, 1, 0, 2, 0, 0, 3});
  check(pm.get(),
        {"POLYGON M((0 0 1, 1 0 2, 0 0 3))", "POLYGON((0 0,1 0,0 0))", "SRID=0;POLYGONM((0 0 1,1 0 2,0 0 3))"});
}

// Rings of another model than their polygon are read with their own stride and written
// in the polygon's model; a one-vertex ring still closes its parenthesis.
TEST(Wkt, PolygonRingsAreReadInTheirOwnModel) {
  Geom g = collection(VESK_XYZ, VESK_POLYGON);
  veskPolygon *owned = veskAddPolygonToGeomColl(g.get(), 3, 0);
  fill(owned->Exterior, {0, 0, 9, 4, 0, 9, 4, 4, 9});
  // This ring holds only six doubles. Read with the polygon's stride of three it would be overrun;
  // read with its own, the missing Z is written as 0.
  veskRing *xy = veskAllocRing(3);
  fill(xy, {1, 1, 2, 1, 2, 2});
  veskAddRingToPolyg(owned, xy);  // taken over in its own model
  // Of the four values the ring keeps Z = 7, and M = 8 is dropped because the polygon is XYZ. The
  // polygon owns both added rings, so the test frees neither.
  veskRing *one = veskAllocRingXYZM(1);
  fill(one, {3, 3, 7, 8});
  veskAddRingToPolyg(owned, one);
  check(g.get(), {"POLYGON Z((0 0 9, 4 0 9, 4 4 9), (1 1 0, 2 1 0, 2 2 0), (3 3 7))",
                  "POLYGON((0 0,4 0,4 4),(1 1,2 1,2 2),(3 3))",
                  "SRID=0;POLYGON((0 0 9,4 0 9,4 4 9),(1 1 0,2 1 0,2 2 0),(3 3 7))"});

  // The element writers give only what stands inside the outermost parentheses, with no keyword.
  // One buffer serves them all, since a reset makes it ready for use again.
  veskOutBuffer b;
  veskOutBufferInitialize(&b);
  veskOutPolygonZ(&b, owned);
  EXPECT_STREQ(b.Text, "(0 0 9, 4 0 9, 4 4 9), (1 1 0, 2 1 0, 2 2 0), (3 3 7)");
  veskOutBufferReset(&b);
  veskOutEwktPolygonZ(&b, owned);
  EXPECT_STREQ(b.Text, "(0 0 9,4 0 9,4 4 9),(1 1 0,2 1 0,2 2 0),(3 3 7)");
  veskOutBufferReset(&b);
  veskOutPointZ(&b, g->FirstPoint);  // none: NULL appends nothing
  EXPECT_EQ(b.Text, nullptr);

  // The bare XYZ writers read each element in its own model.
  veskPoint *pm = veskAllocPointXYM(1, 2, 3);
  // The point has a measure of 3 but no Z, so the third number is 0 and not the measure.
  veskOutPointZ(&b, pm);
  EXPECT_STREQ(b.Text, "1 2 0");
  veskOutBufferReset(&b);
  veskOutEwktPointZ(&b, pm);
  EXPECT_STREQ(b.Text, "1 2 0");
  veskOutBufferReset(&b);
  // This point belongs to no collection, so it has to be freed by itself.
  veskFreePoint(pm);
  veskLinestring *lzm = veskAllocLinestringXYZM(2);
  // With a stride of four the second vertex starts at the value 3, and both measures of 9 are left
  // out.
  fill(lzm, {0.5, 1, 2, 9, 3, 4, 5, 9});
  veskOutLinestringZ(&b, lzm);
  EXPECT_STREQ(b.Text, "0.5 1 2, 3 4 5");
  veskOutBufferReset(&b);
  veskOutEwktLinestringZ(&b, lzm);
  EXPECT_STREQ(b.Text, "0.5 1 2,3 4 5");
  veskOutBufferReset(&b);
  veskFreeLinestring(lzm);
}

// A bare single form needs one part of the declared type, and a multi form needs a declared multi
// type with parts of that kind only. The other cases here, such as no parts or an undeclared type,
// become a GEOMETRYCOLLECTION.
TEST(Wkt, OuterFormFromContentsAndDeclaredType) {
  Geom empty = collection(VESK_XY, 0);
  check(empty.get(), {"GEOMETRYCOLLECTION()", "GEOMETRYCOLLECTION()", "SRID=0;GEOMETRYCOLLECTION()"});
  Geom emptyz = collection(VESK_XYZ, 0);
  EXPECT_EQ(text(emptyz.get(), Form::Plain), "GEOMETRYCOLLECTION Z()");
  Geom emptym = collection(VESK_XYM, 0);
  EXPECT_EQ(text(emptym.get(), Form::Ewkt), "SRID=0;GEOMETRYCOLLECTIONM()");

  Geom undeclared = collection(VESK_XY, 0);
  veskAddPointToGeomColl(undeclared.get(), 1, 2);
  EXPECT_EQ(text(undeclared.get(), Form::Plain), "GEOMETRYCOLLECTION(POINT(1 2))");

  // A declared multi type holds even for a single part, so one point is still a MULTIPOINT.
  Geom multi1 = collection(VESK_XY, VESK_MULTIPOINT);
  veskAddPointToGeomColl(multi1.get(), 1, 2);
  EXPECT_EQ(text(multi1.get(), Form::Plain), "MULTIPOINT(1 2)");

  Geom two = collection(VESK_XY, VESK_POINT);
  veskAddPointToGeomColl(two.get(), 1, 2);
  veskAddPointToGeomColl(two.get(), 3, 4);
  check(two.get(), {"GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4))", "GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4))",
                    "SRID=0;GEOMETRYCOLLECTION(POINT(1 2),POINT(3 4))"});
  // Only the declared type changes, yet the members lose their own POINT keyword and parentheses.
  two->DeclaredType = VESK_MULTIPOINT;
  check(two.get(), {"MULTIPOINT(1 2, 3 4)", "MULTIPOINT(1 2,3 4)", "SRID=0;MULTIPOINT(1 2,3 4)"});

  Geom mixed = collection(VESK_XY, VESK_MULTIPOINT);
  // The line is added first but written last, because the writers go through points, lines and
  // polygons in that order. Its presence also overrules the declared MULTIPOINT.
  line(mixed.get(), {3, 4, 5, 6});
  veskAddPointToGeomColl(mixed.get(), 1, 2);
  EXPECT_EQ(text(mixed.get(), Form::Plain), "GEOMETRYCOLLECTION(POINT(1 2), LINESTRING(3 4, 5 6))");

  Geom ml = collection(VESK_XYZ, VESK_MULTILINESTRING);
  line(ml.get(), {0, 0, 0, 1, 1, 1});
  line(ml.get(), {2, 2, 2, 3, 3, 3});
  check(ml.get(), {"MULTILINESTRING Z((0 0 0, 1 1 1), (2 2 2, 3 3 3))", "MULTILINESTRING((0 0,1 1),(2 2,3 3))",
                   "SRID=0;MULTILINESTRING((0 0 0,1 1 1),(2 2 2,3 3 3))"});

  Geom mp = collection(VESK_XY, VESK_MULTIPOLYGON);
  // The polygon at offset 0 gets a hole and the one at 5 does not, which shows where the
  // parentheses of rings and of polygons close. The hole has just two vertices and is not closed,
  // and it is written as it stands.
  for (double o : {0.0, 5.0}) {
    veskPolygon *p = veskAddPolygonToGeomColl(mp.get(), 4, o == 0 ? 1 : 0);
    fill(p->Exterior, {o, o, o + 1, o, o + 1, o + 1, o, o});
    if (o == 0) fill(veskAddInteriorRing(p, 0, 2), {0.25, 0.25, 0.5, 0.5});
  }
  check(mp.get(), {"MULTIPOLYGON(((0 0, 1 0, 1 1, 0 0), (0.25 0.25, 0.5 0.5)), ((5 5, 6 5, 6 6, 5 5)))",
                   "MULTIPOLYGON(((0 0,1 0,1 1,0 0),(0.25 0.25,0.5 0.5)),((5 5,6 5,6 6,5 5)))",
                   "SRID=0;MULTIPOLYGON(((0 0,1 0,1 1,0 0),(0.25 0.25,0.5 0.5)),((5 5,6 5,6 6,5 5)))"});

  EXPECT_EQ(text(nullptr, Form::Ewkt), "<null>") << "a null geometry appends nothing, not even the prefix";
}

// Every number is the C library's correctly rounded fixed-point text (trimmed), over the whole
// range of magnitudes: a text read back gives the double it was made from.
TEST(Wkt, NumbersAreCorrectlyRoundedFixedPointText) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  for (int e = -20; e <= 308; e += 7) {
    double v = mantissa(rng) * std::pow(10.0, e);
    if (!std::isfinite(v)) continue;
    Geom g = collection(VESK_XY, VESK_POINT);
    veskAddPointToGeomColl(g.get(), v, 0);
    for (Form form : {Form::Plain, Form::Ewkt}) {
      // The largest exponent reached is 302, so a sign, up to 304 digits, the point and 15
      // decimals fit well within 400 characters.
      std::vector<char> t(400);
      // The expected text is built independently with snprintf, using six decimals for the plain
      // form and fifteen for EWKT, and then trimmed by the shared normaliser.
      std::snprintf(t.data(), t.size(), form == Form::Plain ? "%1.6f" : "%1.15f", v);
      veskNormalizeNumberText(t.data());
      std::string want = std::string(form == Form::Plain ? "POINT(" : "SRID=0;POINT(") + t.data() + " 0)";
      EXPECT_EQ(text(g.get(), form), want) << v;
    }
  }
}

// The outer tag follows the collection's model and a member's tag follows the member's own, so an
// untagged XY collection can hold a POINT Z and a POINT M.
TEST(Wkt, CollectionMembersKeepTheirOwnTags) {
  Geom g = collection(VESK_XY, VESK_GEOMETRYCOLLECTION);
  veskAddPointToGeomCollXYZ(g.get(), 1, 2, 3);
  veskAddPointToGeomCollXYM(g.get(), 4, 5, 6);
  check(g.get(), {"GEOMETRYCOLLECTION(POINT Z(1 2 3), POINT M(4 5 6))", "GEOMETRYCOLLECTION(POINT(1 2),POINT(4 5))",
                  "SRID=0;GEOMETRYCOLLECTION(POINT(1 2 3),POINTM(4 5 6))"});
  Geom zm = collection(VESK_XYZM, VESK_GEOMETRYCOLLECTION);
  veskAddPointToGeomCollXYZM(zm.get(), 1, 2, 3, 4);
  EXPECT_EQ(text(zm.get(), Form::Ewkt), "SRID=0;GEOMETRYCOLLECTION(POINT(1 2 3 4))");
  EXPECT_EQ(text(zm.get(), Form::Plain), "GEOMETRYCOLLECTION ZM(POINT ZM(1 2 3 4))");
}

// The two columns differ where six decimals are too few: 0.1234567 is rounded to 0.123457, and
// -0.0000001 is rounded to a negative zero that loses its sign, while EWKT keeps both values.
TEST(Wkt, Numbers) {
  struct Case {
    double v;
    const char *plain, *ewkt;
  } cases[] = {
      {1.0, "1", "1"},
      {0.1234567, "0.123457", "0.1234567"},
      {-0.0000001, "0", "-0.0000001"},
      {-0.0, "0", "0"},
      {NAN, "nan", "nan"},
      {100, "100", "100"},
      {-2.5, "-2.5", "-2.5"},
      {123456789.125, "123456789.125", "123456789.125"},
      // Long numbers make SQLite's formatter allocate: it must work before any connection.
      {1e20, "100000000000000000000", "100000000000000000000"},
      {-1e-20, "0", "0"},
  };
  for (const Case &c : cases) {
    Geom g = collection(VESK_XY, VESK_POINT);
    veskAddPointToGeomColl(g.get(), c.v, 0);
    EXPECT_EQ(text(g.get(), Form::Plain), std::string("POINT(") + c.plain + " 0)") << c.v;
    EXPECT_EQ(text(g.get(), Form::Ewkt), std::string("SRID=0;POINT(") + c.ewkt + " 0)") << c.v;
  }

  Geom big = collection(VESK_XY, VESK_POINT);
  veskAddPointToGeomColl(big.get(), 1.7976931348623157e308, 0);
  std::string huge = text(big.get(), Form::Strict, 18);
  // The largest double has 309 digits before the point, and its decimals are all zeros that are
  // trimmed away together with the point.
  EXPECT_EQ(huge.size(), std::string("POINT( 0)").size() + 309) << huge;
  EXPECT_EQ(huge.substr(0, 21), "POINT(179769313486231");

  Geom g = collection(VESK_XY, VESK_POINT);
  // Precision 0 prints no decimal point, so the two zeros of 100 must not be trimmed as if they
  // were decimals, while 0.25 is rounded down to 0.
  veskAddPointToGeomColl(g.get(), 100, 0.25);
  EXPECT_EQ(text(g.get(), Form::Strict, 0), "POINT(100 0)") << "precision 0 keeps whole numbers";
  g->FirstPoint->X = 1.0 / 3.0;
  // Precision above 18 is taken as 18; each precision gives the exact decimal digits of the
  // double, as the C library prints them.
  EXPECT_EQ(text(g.get(), Form::Strict, 25), text(g.get(), Form::Strict, 18));
  // The double nearest to one third is 0.3333333333333333148..., so eighteen decimals end in 315,
  // while fifteen show only threes.
  EXPECT_EQ(text(g.get(), Form::Strict, 18), "POINT(0.333333333333333315 0.25)");
  EXPECT_EQ(text(g.get(), Form::Strict, 15), "POINT(0.333333333333333 0.25)");
  EXPECT_EQ(text(g.get(), Form::Strict, 2), "POINT(0.33 0.25)");
}

}  // namespace
