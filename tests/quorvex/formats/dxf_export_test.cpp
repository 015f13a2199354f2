// DXF export of a query over an in-memory database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvex/encodings/encodings.h"
#include "test_support.hpp"

using namespace formats_test;

namespace {

// Exports rows of an in-memory SQLite table as DXF and searches the resulting text for the
// expected group codes and values. Each test fills the table first, then runs a query through a
// helper that writes to a temporary file and reads it back whole. The return value counts the
// exported geometries and is 0 on failure. The export makes the layer list and the extent from the
// rows the query selects, so the WHERE clause decides what appears in them.
struct Db {
  sqlite3 *db = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    // h and r have no declared type, so SQLite stores what it is given: '12' stays a text and 12 a
    // number, which the height test relies on.
    sqlite3_exec(db, "CREATE TABLE t(id INTEGER, layer TEXT, geom BLOB, label TEXT, h, r)", nullptr, nullptr, nullptr);
  }
  ~Db() { sqlite3_close(db); }
  // Takes over g and frees it. h and r are pieces of SQL put into the statement as they are, such
  // as "'12'", "12" or "NULL".
  void add(int id, const char *layer, veskGeomColl *g, const char *label, const char *h, const char *r) {
    unsigned char *blob = nullptr;
    int size = 0;
    veskToQuorvexBlobWkb(g, &blob, &size);
    veskFreeGeomColl(g);
    const std::string sql = "INSERT INTO t VALUES(?, ?, ?, ?, " + std::string(h) + ", " + r + ")";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    sqlite3_bind_text(st, 2, layer, -1, SQLITE_TRANSIENT);
    // SQLite takes over the blob and releases it with free, so it must not be freed here.
    if (blob)
      sqlite3_bind_blob(st, 3, blob, size, free);
    else
      sqlite3_bind_null(st, 3);
    if (label) sqlite3_bind_text(st, 4, label, -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
};

veskGeomColl *point(double x, double y) {
  veskGeomColl *g = veskAllocGeomColl();
  veskAddPointToGeomColl(g, x, y);
  return g;
}

veskGeomColl *square(double x, double y, double side, bool hole) {
  veskGeomColl *g = veskAllocGeomColl();
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, hole ? 1 : 0);
  // The unit square as a closed ring, its first point repeated at the end, scaled by side and
  // moved to (x, y).
  const double c[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, x + side * c[i][0], y + side * c[i][1], 0, 0);
  if (hole) {
    veskRing *r = veskAddInteriorRing(p, 0, 4);
    // A closed triangle inside the square: for side 10 at the origin (2,2), (3,2), (2,3), (2,2).
    for (int i = 0; i < 4; i++) veskRingSetPoint(r, i, x + 0.2 * side + (i == 1), y + 0.2 * side + (i == 2), 0, 0);
  }
  return g;
}

struct Export {
  int result;
  std::string text;
};

// The default "GEOM" differs in case from the column geom, so column names have to match
// regardless of case.
Export run(Db &db, const char *sql, const char *geomCol = "GEOM", const char *label = "label",
           const veskGeomColl *filter = nullptr) {
  std::FILE *f = std::tmpfile();
  veskDxfWriter w;
  veskDxfWriterInit(&w, f, 1, 1000);
  Export e;
  e.result = veskExportDxf(&w, db.db, sql, "layer", geomCol, label, "h", "r", filter);
  std::fflush(f);
  // C requires a flush or a repositioning between writing to a stream and reading from it.
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) e.text.append(buf, n);
  std::fclose(f);
  return e;
}

int count(const std::string &s, const std::string &what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(DxfExport, LayersExtentLabelsAndHeights) {
  Db db;
  db.add(1, "Roads", square(0, 0, 10, true), nullptr, "NULL", "NULL");
  db.add(2, "ROADS", point(-5, 3), "a", "'12'", "30.5");
  db.add(3, "Rivers", point(20, 40), nullptr, "12", "NULL");
  db.add(4, "Rivers", point(99, 99), "b", "12.5", "NULL");
  db.add(5, "Lakes", nullptr, "c", "1", "1");  // no geometry: neither layer nor extent
  // Leaves out row 4, whose point (99,99) would otherwise move the upper extent.
  const Export e = run(db, "SELECT * FROM t WHERE id < 4 ORDER BY id");
  EXPECT_EQ(e.result, 4);                           // two rings and two points
  // Roads and ROADS are one layer in the list, under the spelling met first, though the entity of
  // row 2 keeps its own.
  EXPECT_EQ(count(e.text, "  0\r\nLAYER\r\n"), 3);  // layer 0 and the two of the rows
  EXPECT_LT(e.text.find("\r\nRoads\r\n"), e.text.find("\r\nRivers\r\n"));
  EXPECT_EQ(e.text.find("Lakes"), std::string::npos);
  // The extent joins the rows: x -5 comes from row 2, y 0 from the square, and the upper corner
  // (20,40) from row 3.
  EXPECT_NE(e.text.find("$EXTMIN\r\n 10\r\n-5.0\r\n 20\r\n0.0\r\n 30\r\n0.0\r\n"), std::string::npos) << e.text;
  EXPECT_NE(e.text.find("$EXTMAX\r\n 10\r\n20.0\r\n 20\r\n40.0\r\n 30\r\n0.0\r\n"), std::string::npos);
  // Row 2: a TEXT on layer ROADS, height left at 10 (a text value), rotation 30.5.
  EXPECT_NE(e.text.find("  8\r\nROADS\r\n100\r\nAcDbText\r\n 10\r\n-5.0\r\n 20\r\n3.0\r\n 30\r\n0.0\r\n"
                        " 40\r\n10.0\r\n  1\r\na\r\n 50\r\n30.5\r\n"),
            std::string::npos);
  EXPECT_EQ(count(e.text, "  0\r\nPOINT\r\n"), 1);  // row 3 has no label
  EXPECT_EQ(e.text.substr(e.text.size() - 23), "  0\r\nENDSEC\r\n  0\r\nEOF\r\n");

  const Export heights = run(db, "SELECT * FROM t WHERE id = 4");
  // A numeric height is used as it is, and the NULL rotation becomes 0.0.
  EXPECT_NE(heights.text.find(" 40\r\n12.5\r\n  1\r\nb\r\n 50\r\n0.0\r\n"), std::string::npos);
}

TEST(DxfExport, ParametersAndFailures) {
  Db db;
  db.add(1, "A", point(1, 1), nullptr, "NULL", "NULL");
  db.add(2, "A", point(50, 50), nullptr, "NULL", "NULL");
  veskGeomColl *filter = square(0, 0, 10, false);
  // Both parameters receive the filter geometry.
  const Export both =
      run(db, "SELECT * FROM t WHERE length(?1) > 0 AND length(?2) = length(?1)", "geom", nullptr, filter);
  // The filter is merely bound to the parameters: the point (50,50) lies outside the square and is
  // still exported, as the SQL does not test for it.
  EXPECT_EQ(both.result, 2);
  const Export unbound = run(db, "SELECT * FROM t WHERE ?1 IS NULL AND ?2 IS NULL", "geom", nullptr, nullptr);
  EXPECT_EQ(unbound.result, 2);
  // A geometry without parts is bound as NULL, just like no filter at all.
  veskGeomColl *empty = veskAllocGeomColl();
  const Export nulls = run(db, "SELECT * FROM t WHERE ?1 IS NULL", "geom", nullptr, empty);
  EXPECT_EQ(nulls.result, 2);
  veskFreeGeomColl(empty);
  veskFreeGeomColl(filter);

  // Without the geometry column in the result, or with SQL that does not compile, nothing is
  // written, not even a header.
  const Export noGeom = run(db, "SELECT layer, label FROM t", "geom");
  EXPECT_EQ(noGeom.result, 0);
  EXPECT_EQ(noGeom.text, "");
  const Export badSql = run(db, "SELECT FROM nowhere", "geom");
  EXPECT_EQ(badSql.result, 0);
  EXPECT_EQ(badSql.text, "");
  veskDxfWriter w;
  // A writer without an output file makes the export return 0.
  veskDxfWriterInit(&w, nullptr, 3, 1000);
  EXPECT_EQ(veskExportDxf(&w, db.db, "SELECT * FROM t", "layer", "geom", nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
