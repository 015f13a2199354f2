// DXF writer: exact lines of the entities, precision and set-up failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.hpp"

using namespace formats_test;

namespace {

// Runs fn on a writer over a temporary file and returns what was written.
template <typename Fn>
std::string written(int precision, int version, Fn fn) {
  std::FILE *f = std::tmpfile();
  veskDxfWriter w;
  EXPECT_EQ(veskDxfWriterInit(&w, f, precision, version), 1);
  fn(w);
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

TEST(DxfWriter, PointLinesAndPrecision) {
  EXPECT_EQ(written(3, 1000, [](veskDxfWriter &w) { EXPECT_EQ(veskDxfWritePoint(&w, "L", 1, 2, 0), 1); }),
            "  0\r\nPOINT\r\n  8\r\nL\r\n 10\r\n1.000\r\n 20\r\n2.000\r\n 30\r\n0.000\r\n");
  std::string whole = written(-3, 1000, [](veskDxfWriter &w) {
    EXPECT_EQ(w.Precision, 0);
    veskDxfWritePoint(&w, "my layer", 1.6, -2.4, 0);
  });
  EXPECT_NE(whole.find(" 10\r\n2\r\n 20\r\n-2\r\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find("my layer"), std::string::npos);
  written(15, 1000, [](veskDxfWriter &w) { EXPECT_EQ(w.Precision, 10); });
  EXPECT_EQ(written(3, 1000, [](veskDxfWriter &w) { veskDxfWriteText(&w, "T", 1, 2, 3, "label", 2.5, 90); }),
            "  0\r\nTEXT\r\n  8\r\nT\r\n 10\r\n1.000\r\n 20\r\n2.000\r\n 30\r\n3.000\r\n"
            " 40\r\n2.500\r\n 50\r\n90.000\r\n  1\r\nlabel\r\n");
  EXPECT_EQ(
      written(1, 1000,
              [](veskDxfWriter &w) {
                veskDxfWriteTables(&w);
                veskDxfWriteLayer(&w, "roads");
                veskDxfWriteEndSection(&w);
                veskDxfWriteFooter(&w);
              }),
      "  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nTABLE\r\n  2\r\nLAYER\r\n 70\r\n  1\r\n  0\r\nLAYER\r\n  2\r\nroads\r\n"
      " 70\r\n64\r\n 62\r\n7\r\n  6\r\nCONTINUOUS\r\n  0\r\nENDTAB\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
}

TEST(DxfWriter, SetUpFailuresWriteNothing) {
  EXPECT_EQ(veskDxfWriterInit(nullptr, nullptr, 3, 1000), 0);
  EXPECT_EQ(written(3, 2000,
                    [](veskDxfWriter &w) {
                      EXPECT_EQ(w.Error, 1);
                      EXPECT_EQ(veskDxfWriteHeader(&w, 0, 0, 0, 1, 1, 1), 0);
                      EXPECT_EQ(veskDxfWritePoint(&w, "L", 1, 2, 0), 0);
                    }),
            "");
  veskDxfWriter w;
  EXPECT_EQ(veskDxfWriterInit(&w, nullptr, 3, 1000), 1);
  EXPECT_EQ(w.Error, 1);
  EXPECT_EQ(veskDxfWriteFooter(&w), 0);
  EXPECT_EQ(veskDxfWriteFooter(nullptr), 0);
}

TEST(DxfWriter, GeometriesAsEntities) {
  veskGeomColl *g = veskAllocGeomCollXYM();
  veskLinestring *l = veskAddLinestringToGeomColl(g, 2);
  veskLineSetPoint(l, 0, 1, 2, 0, 9);
  veskLineSetPoint(l, 1, 3, 4, 0, 9);
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 2);
  const double sq[5][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, sq[i][0], sq[i][1], 0, 0);
  for (int h = 0; h < 2; h++) {
    veskRing *r = veskAddInteriorRing(p, h, 4);
    for (int i = 0; i < 4; i++) veskRingSetPoint(r, i, h + 1 + (i == 1), h + 1 + (i == 2), 0, 0);
  }
  int count = 0;
  const std::string s = written(2, 1000, [&](veskDxfWriter &w) {
    EXPECT_EQ(veskDxfWriteGeometry(&w, "G", nullptr, 1, 0, g), 1);
    count = w.Count;
  });
  veskFreeGeomColl(g);
  EXPECT_EQ(count, 4);  // one line, three rings
  auto occurrences = [&](const std::string &what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(occurrences("POLYLINE"), 4);
  EXPECT_EQ(occurrences(" 70\r\n     1\r\n"), 3);
  EXPECT_EQ(occurrences(" 70\r\n     0\r\n"), 1);
  EXPECT_EQ(occurrences("VERTEX"), 2 + 4 + 3 + 3);
  EXPECT_EQ(s.find("9.00"), std::string::npos);  // M is never written
  EXPECT_NE(s.find(" 10\r\n1.00\r\n 20\r\n2.00\r\n 30\r\n0.00\r\n"), std::string::npos);
}

}  // namespace
