// DXF writer: the items of the entities, tables, names and handles, precision and set-up
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"

using namespace formats_test;

namespace {

// Runs fn on a writer over a temporary file and returns what was written.
template <typename Fn>
std::string written(int precision, int version, Fn fn) {
  // tmpfile opens its stream in binary update mode, so the CR LF pairs come back byte for byte as
  // the writer sent them.
  std::FILE *f = std::tmpfile();
  veskDxfWriter w;
  // EXPECT does not stop the run, so fn is called on the writer even after a failed Init.
  EXPECT_EQ(veskDxfWriterInit(&w, f, precision, version), 1);
  fn(w);
  // An update stream needs a flush or a seek between writing and reading. The rewind also puts the
  // read position back at the first byte.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The file as its (group code, value) pairs; every line must end in CR LF.
std::vector<std::pair<int, std::string>> pairs(const std::string &s) {
  std::vector<std::pair<int, std::string>> out;
  std::size_t at = 0;
  // Each round consumes two lines: a is the end of the code line, b the end of the value line. For
  // "  0\r\nEOF\r\n" a is 3, b is 8, the pair is (0, "EOF") and the next round starts at 10.
  while (at < s.size()) {
    const std::size_t a = s.find("\r\n", at);
    // When no line end is left, npos is passed on as it is; npos + 2 would wrap round to 1 and
    // search from the start again.
    const std::size_t b = a == std::string::npos ? a : s.find("\r\n", a + 2);
    EXPECT_NE(b, std::string::npos) << "a line without CR LF at " << at;
    // The expectation above only records the failure. Without the break, at would wrap round to 1
    // and the loop would start over.
    if (b == std::string::npos) break;
    // atoi skips the blanks that pad the group code, so "  0" and " 10" become 0 and 10. The value
    // keeps its blanks.
    out.emplace_back(std::atoi(s.substr(at, a - at).c_str()), s.substr(a + 2, b - a - 2));
    at = b + 2;
  }
  return out;
}

using Pairs = std::vector<std::pair<int, std::string>>;

TEST(DxfWriter, PointLinesAndPrecision) {
  // A fresh writer that has written no header gives its first entity the handle 100, which is why
  // the TEXT further down expects 100 too.
  EXPECT_EQ(pairs(written(3, 1000, [](veskDxfWriter &w) { EXPECT_EQ(veskDxfWritePoint(&w, "L", 1, 2, 0), 1); })),
            (Pairs{{0, "POINT"},
                   {5, "100"},
                   {330, "1F"},
                   {100, "AcDbEntity"},
                   {8, "L"},
                   {100, "AcDbPoint"},
                   {10, "1.000"},
                   {20, "2.000"},
                   {30, "0.000"}}));
  // A negative precision is raised to 0, so the coordinates are rounded to whole numbers without a
  // decimal point: 1.6 becomes 2 and -2.4 becomes -2.
  std::string whole = written(-3, 1000, [](veskDxfWriter &w) {
    EXPECT_EQ(w.Precision, 0);
    veskDxfWritePoint(&w, "my layer", 1.6, -2.4, 0);
  });
  EXPECT_NE(whole.find(" 10\r\n2\r\n 20\r\n-2\r\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find("my layer"), std::string::npos);
  // The upper end of the precision range is 10; 15 is cut down to it.
  written(15, 1000, [](veskDxfWriter &w) { EXPECT_EQ(w.Precision, 10); });
  // Code 40 carries the text height 2.5 and code 50 the rotation of 90 degrees. The AcDbText
  // marker is expected twice, before the position and after the rotation.
  EXPECT_EQ(pairs(written(3, 1000, [](veskDxfWriter &w) { veskDxfWriteText(&w, "T", 1, 2, 3, "label", 2.5, 90); })),
            (Pairs{{0, "TEXT"},
                   {5, "100"},
                   {330, "1F"},
                   {100, "AcDbEntity"},
                   {8, "T"},
                   {100, "AcDbText"},
                   {10, "1.000"},
                   {20, "2.000"},
                   {30, "3.000"},
                   {40, "2.500"},
                   {1, "label"},
                   {50, "90.000"},
                   {100, "AcDbText"}}));
}

// One LAYER table holding layer "0" and the caller's layers (a layer "0" of the caller is not
// repeated); the characters DXF forbids in names become '_' in layer names, labels keep them;
// texts stay UTF-8, a byte that is no UTF-8 becomes U+FFFD; every handle is unique.
TEST(DxfWriter, TablesNamesAndHandles) {
  // The order matters: the layers go between WriteTables and the first WriteEndSection, the
  // entities between WriteEntities and the second, and the footer closes the file.
  const std::string s = written(1, 1000, [](veskDxfWriter &w) {
    veskDxfWriteHeader(&w, 0, 0, 0, 1, 1, 0);
    veskDxfWriteTables(&w);
    veskDxfWriteLayer(&w, "roads");
    veskDxfWriteLayer(&w, "0");
    // Thirteen letters with twelve forbidden characters between them, so the expected name has
    // exactly twelve underscores.
    veskDxfWriteLayer(&w, "a;b/c\\d<e>f*g?h\"i=j:k|l`m");
    // The two-byte sequences are valid and must survive. 0xFF cannot occur in UTF-8 and comes out
    // as EF BF BD, the encoding of U+FFFD.
    veskDxfWriteLayer(&w, "caf\xc3\xa9 \xd0\xb1\xff");
    veskDxfWriteEndSection(&w);
    veskDxfWriteEntities(&w);
    veskDxfWriteText(&w, "a;b", 0, 0, 0, "x;y/z \xe2\x82\xac", 1, 0);
    veskDxfWriteEndSection(&w);
    veskDxfWriteFooter(&w);
  });
  const Pairs p = pairs(s);
  std::vector<std::string> layers, handles, sections;
  // The name of a section is the pair after its (0, SECTION), hence the bound i + 1.
  for (std::size_t i = 0; i + 1 < p.size(); i++) {
    if (p[i] == std::make_pair(0, std::string("SECTION"))) sections.push_back(p[i + 1].second);
    // Handles stand under code 5, except in DIMSTYLE records, which carry them under 105.
    if (p[i].first == 5 || p[i].first == 105) handles.push_back(p[i].second);
  }
  // A LAYER record runs up to the next pair of code 0, and its name is under code 2. The head of
  // the table is no match, since its code 0 value is TABLE.
  for (std::size_t i = 0; i < p.size(); i++)
    if (p[i] == std::make_pair(0, std::string("LAYER")))
      for (std::size_t k = i + 1; k < p.size() && p[k].first != 0; k++)
        if (p[k].first == 2) layers.push_back(p[k].second);
  EXPECT_EQ(layers,
            (std::vector<std::string>{"0", "roads", "a_b_c_d_e_f_g_h_i_j_k_l_m", "caf\xc3\xa9 \xd0\xb1\xef\xbf\xbd"}));
  // Four calls produce six sections: CLASSES, BLOCKS and OBJECTS come without a call of their own.
  EXPECT_EQ(sections, (std::vector<std::string>{"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"}));
  // Sorting brings equal handles side by side, where adjacent_find sees them.
  std::vector<std::string> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a handle given twice";
  // An entity's layer name gets the same replacement as a declared layer, otherwise the two would
  // not match.
  EXPECT_NE(s.find("  8\r\na_b\r\n"), std::string::npos);
  EXPECT_NE(s.find("  1\r\nx;y/z \xe2\x82\xac\r\n"), std::string::npos);
  EXPECT_NE(s.find("$ACADVER\r\n  1\r\nAC1021\r\n"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 10), "  0\r\nEOF\r\n");
}

TEST(DxfWriter, SetUpFailuresWriteNothing) {
  EXPECT_EQ(veskDxfWriterInit(nullptr, nullptr, 3, 1000), 0);
  // Init still returns 1 for a version it does not take, as written() expects; the failure is kept
  // in Error, and the later calls return 0 and leave the file empty.
  EXPECT_EQ(written(3, 2000,
                    [](veskDxfWriter &w) {
                      EXPECT_EQ(w.Error, 1);
                      EXPECT_EQ(veskDxfWriteHeader(&w, 0, 0, 0, 1, 1, 1), 0);
                      EXPECT_EQ(veskDxfWritePoint(&w, "L", 1, 2, 0), 0);
                    }),
            "");
  // A missing stream is handled the same way: Init returns 1, Error is set and the footer is
  // refused.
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
    // Each hole is a closed triangle: for h = 0 the points are (1,1), (2,1), (1,2) and (1,1)
    // again; for h = 1 the same moved by one.
    for (int i = 0; i < 4; i++) veskRingSetPoint(r, i, h + 1 + (i == 1), h + 1 + (i == 2), 0, 0);
  }
  int count = 0;
  const std::string s = written(2, 1000, [&](veskDxfWriter &w) {
    EXPECT_EQ(veskDxfWriteGeometry(&w, "G", nullptr, 1, 0, g), 1);
    // The count is copied out here because the writer lives only inside written().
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
  // The flag 9 is 8 for a 3D polyline plus 1 for closed. The open line carries 8 alone.
  EXPECT_EQ(occurrences(" 70\r\n     9\r\n"), 3);  // closed 3D polylines
  EXPECT_EQ(occurrences(" 70\r\n     8\r\n"), 1);
  // The rings lose their repeated last point, as the closed flag stands for it: 5 points become 4
  // and the holes' 4 become 3.
  EXPECT_EQ(occurrences("VERTEX"), 2 + 4 + 3 + 3);
  // No X, Y or Z here is 9, so "9.00" could only come from the M of the line.
  EXPECT_EQ(s.find("9.00"), std::string::npos);  // M is never written
  EXPECT_NE(s.find(" 10\r\n1.00\r\n 20\r\n2.00\r\n 30\r\n0.00\r\n"), std::string::npos);
}

}  // namespace
