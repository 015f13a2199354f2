// The SpatialIndex table's plans, name resolution and refusals. The random search over a
// real R*Tree is checked against brute force in check_spatial_index.py.
#include <cmath>
#include <cstring>

#include "metadata_test_util.h"

namespace {

using metadata_test::Connection;

// An internal geometry BLOB of the rectangle as a polygon, SRID 4326.
std::vector<unsigned char> rectangleBlob(double x0, double y0, double x1, double y1) {
  veskGeomColl *g = veskAllocGeomColl();
  g->Srid = 4326;
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 0);
  const double xy[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  std::memcpy(p->Exterior->Coords, xy, sizeof xy);
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(g, &blob, &size);
  veskFreeGeomColl(g);
  std::vector<unsigned char> out(blob, blob + size);
  std::free(blob);
  return out;
}

// A GEOMETRYCOLLECTION without elements: it has no rectangle.
std::vector<unsigned char> emptyCollectionBlob() {
  std::vector<unsigned char> b = {0x00, 0x01, 0xE6, 0x10, 0x00, 0x00};
  b.resize(b.size() + 32, 0);
  b.push_back(0x7C);
  for (unsigned char v : {7, 0, 0, 0, 0, 0, 0, 0}) b.push_back(v);
  b.push_back(0xFE);
  return b;
}

class SpatialIndexTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(c.integer("SELECT InitSpatialMetaData('WGS84')"), 1);
    c.exec(
        "CREATE TABLE roads (id INTEGER PRIMARY KEY, geom BLOB, geom2 BLOB);"
        "INSERT INTO geometry_columns VALUES ('roads', 'geom', 3, 2, 4326, 1);"
        "CREATE VIRTUAL TABLE idx_roads_geom USING rtree(pkid, xmin, xmax, ymin, ymax);"
        "INSERT INTO idx_roads_geom VALUES (1, 0, 1, 0, 1), (2, 10, 11, 10, 11), (3, 0.5, 20, 0.5, 0.6);"
        "CREATE VIEW roads_view AS SELECT id AS rid, geom FROM roads;"
        "INSERT INTO views_geometry_columns VALUES ('roads_view', 'geom', 'rid', 'roads', 'geom', 1);"
        "CREATE VIEW shadow_view AS SELECT id AS ROWID, geom FROM roads;"
        "INSERT INTO views_geometry_columns VALUES ('shadow_view', 'geom', 'rowid', 'roads', 'geom', 1)");
  }

  // The ROWIDs answered for the rectangle, in ascending order.
  std::vector<std::string> search(const std::string &where, const std::vector<unsigned char> &frame) {
    std::string sql = "SELECT ROWID FROM SpatialIndex WHERE " + where + " ORDER BY 1";
    std::vector<std::string> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(c.db);
      return out;
    }
    int frameParam = sqlite3_bind_parameter_index(stmt, ":frame");
    if (frameParam > 0)
      sqlite3_bind_blob(stmt, frameParam, frame.data(), static_cast<int>(frame.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back(std::to_string(sqlite3_column_int64(stmt, 0)));
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(c.db);
    sqlite3_finalize(stmt);
    return out;
  }

  Connection c;
};

TEST_F(SpatialIndexTable, ResolvesTablesViewsAndColumns) {
  using V = std::vector<std::string>;
  const auto frame = rectangleBlob(0.2, 0.2, 0.8, 0.8);
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", frame), (V{"1", "3"}));
  EXPECT_EQ(search("search_frame = :frame AND f_table_name = 'ROADS'", frame), (V{"1", "3"}));
  EXPECT_EQ(search("f_table_name = 'roads' AND f_geometry_column = 'GEOM' AND search_frame = :frame", frame),
            (V{"1", "3"}));
  EXPECT_EQ(search("f_table_name = 'roads_view' AND search_frame = :frame", frame), (V{"1", "3"}));
  EXPECT_EQ(search("f_table_name = 'roads_view' AND f_geometry_column = 'geom' AND search_frame = :frame", frame),
            (V{"1", "3"}));
  // A view whose ROWID column hides the real one cannot be searched by column.
  EXPECT_EQ(search("f_table_name = 'shadow_view' AND f_geometry_column = 'geom' AND search_frame = :frame", frame),
            V{});
  // Edges count as overlap.
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", rectangleBlob(11, 11, 12, 12)), V{"2"});
  // "DB=" without a dot is a plain table name, here none.
  EXPECT_EQ(search("f_table_name = 'DB=roads' AND search_frame = :frame", frame), V{});
  EXPECT_EQ(search("f_table_name = 'db=main.roads' AND search_frame = :frame", frame), (V{"1", "3"}));

  // Two indexed columns: only the column names one.
  c.exec(
      "INSERT INTO geometry_columns VALUES ('roads', 'geom2', 3, 2, 4326, 1);"
      "CREATE VIRTUAL TABLE idx_roads_geom2 USING rtree(pkid, xmin, xmax, ymin, ymax);"
      "INSERT INTO idx_roads_geom2 VALUES (7, 0, 1, 0, 1)");
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", frame), V{});
  EXPECT_EQ(search("f_table_name = 'roads' AND f_geometry_column = 'geom2' AND search_frame = :frame", frame), V{"7"});
  // Kind 2 (MBR cache) and kind 0 are no R*Tree.
  c.exec("UPDATE geometry_columns SET spatial_index_enabled = 2 WHERE f_geometry_column = 'geom2'");
  EXPECT_EQ(search("f_table_name = 'roads' AND f_geometry_column = 'geom2' AND search_frame = :frame", frame), V{});
}

TEST_F(SpatialIndexTable, FramesThatAnswerNothing) {
  using V = std::vector<std::string>;
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", {0x00, 0x01, 0x02}), V{});
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = x'00'", {}), V{});
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = 'text'", {}), V{});
  EXPECT_EQ(search("f_table_name = 42 AND search_frame = :frame", rectangleBlob(0, 0, 1, 1)), V{});
  EXPECT_EQ(search("f_table_name = 'nowhere' AND search_frame = :frame", rectangleBlob(0, 0, 1, 1)), V{});
  EXPECT_EQ(search("1", {}), V{});
  EXPECT_EQ(search("f_table_name = 'roads'", {}), V{});
  // A constraint that is no search argument is left to SQLite on the search's rows.
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame AND ROWID > 1", rectangleBlob(0, 0, 1, 1)),
            V{"3"});
  // The index table itself is gone: no rows, no error.
  c.exec("DROP TABLE idx_roads_geom");
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", rectangleBlob(0, 0, 1, 1)), V{});
}

TEST_F(SpatialIndexTable, DamagedNodesBelowTheRootAreRefused) {
  // Enough rectangles for a root above leaves; the frame meets them all, so every node is read.
  c.exec(
      "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 1009) "
      "INSERT INTO idx_roads_geom SELECT i, i % 50, i % 50 + 1, i / 50, i / 50 + 1 FROM n");
  ASSERT_NE(c.rows("SELECT hex(substr(data, 1, 2)) FROM idx_roads_geom_node WHERE nodeno = 1"),
            std::vector<std::string>{"0000"});
  const std::string all =
      "SELECT count(*) FROM SpatialIndex WHERE f_table_name = 'roads' AND search_frame = BuildMbr(-1, -1, 100, 100)";
  ASSERT_EQ(c.integer(all), 1003);
  const std::string node = " WHERE nodeno = (SELECT max(nodeno) FROM idx_roads_geom_node)";
  for (const std::string damage :
       {"DELETE FROM idx_roads_geom_node", "UPDATE idx_roads_geom_node SET data = NULL",
        "UPDATE idx_roads_geom_node SET data = 42", "UPDATE idx_roads_geom_node SET data = x'0000'",
        "UPDATE idx_roads_geom_node SET data = x'00000fff' || zeroblob(100)"}) {
    c.exec("BEGIN");
    c.exec(damage + node);
    const std::string message = c.error(all);
    EXPECT_NE(message.find("is damaged"), std::string::npos) << damage << ": " << message;
    c.exec("ROLLBACK");
    EXPECT_EQ(c.integer(all), 1003) << "after " << damage;
  }
}

TEST_F(SpatialIndexTable, RolledBackRegistrationsAreNotRemembered) {
  // A second indexed column makes the table ambiguous without a column name: no rows. Inside a
  // transaction that drops its registration the table answers from geom; once that is rolled
  // back (the change counter and data version do not move back) it is ambiguous again.
  c.exec(
      "INSERT INTO geometry_columns VALUES ('roads', 'geom2', 3, 2, 4326, 1);"
      "CREATE VIRTUAL TABLE idx_roads_geom2 USING rtree(pkid, xmin, xmax, ymin, ymax);"
      "INSERT INTO idx_roads_geom2 VALUES (1, 50, 51, 50, 51)");
  const std::string where = "f_table_name = 'roads' AND search_frame = :frame";
  const std::vector<unsigned char> frame = rectangleBlob(0, 0, 1, 1);
  const std::vector<std::string> none, first = {"1", "3"};
  const std::string drop = "DELETE FROM geometry_columns WHERE f_geometry_column = 'geom2'";
  struct Case {
    const char *begin, *undo;
  };
  for (const Case k : {Case{"BEGIN", "ROLLBACK"}, Case{"SAVEPOINT s", "ROLLBACK TO s; RELEASE s"},
                       Case{"BEGIN; SAVEPOINT s", "ROLLBACK TO s"}}) {
    ASSERT_EQ(search(where, frame), none) << k.begin;
    c.exec(k.begin);
    c.exec(drop);
    EXPECT_EQ(search(where, frame), first) << k.begin;
    c.exec(k.undo);
    EXPECT_EQ(search(where, frame), none) << "after " << k.undo;
    if (sqlite3_get_autocommit(c.db) == 0) c.exec("COMMIT");
  }
}

// The frame is widened by the shared tolerance: twice the largest distance between a bound and
// its nearest float32, 0 when every bound is one. A bound beyond float32 and a frame without
// any element (whose bounds are the largest doubles, reversed) make it infinite: every entry.
TEST_F(SpatialIndexTable, FrameTolerance) {
  using V = std::vector<std::string>;
  const double justAbove = static_cast<double>(std::nextafterf(1.5f, 2.0f));
  c.exec("DELETE FROM idx_roads_geom");
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "INSERT INTO idx_roads_geom VALUES (?, ?, ?, ?, ?)", -1, &stmt, nullptr),
            SQLITE_OK);
  const struct {
    int pkid;
    double x, y;
  } points[] = {{1, 1.25, 1.25}, {2, justAbove, 1.25}, {3, 1.25, justAbove}, {4, 3.0, 3.0}, {5, 1e20, 1e20}};
  for (const auto &p : points) {
    sqlite3_bind_int(stmt, 1, p.pkid);
    for (int i = 0; i < 2; i++) sqlite3_bind_double(stmt, 2 + i, p.x);
    for (int i = 0; i < 2; i++) sqlite3_bind_double(stmt, 4 + i, p.y);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  // The R*Tree keeps a float32 as it is: the point above 1.5 stays above it.
  ASSERT_EQ(c.integer("SELECT count(*) FROM idx_roads_geom WHERE pkid = 2 AND xmin > 1.5"), 1);
  const double quarterStep = std::ldexp(1.0, -25);  // a float32 step at 1.5 is 2^-23
  struct Case {
    const char *what;
    std::vector<double> frame;  // x0, y0, x1, y1
    V expect;
  } cases[] = {
      {"exact bounds: no tolerance", {0, 0, 1.5, 1.5}, V{"1"}},
      {"exact bounds reaching the float above 1.5", {0, 0, justAbove, justAbove}, V{"1", "2", "3"}},
      {"0.1 is no float: twice its distance, short of a float step", {0.1, 0.1, 1.5, 1.5}, V{"1"}},
      {"a bound a quarter float step off: widened by half a step", {0, 0, 1.5 + quarterStep, 1.5}, V{"1"}},
      {"a bound three quarters off: widened past the float above", {0, 0, 1.5 + 3 * quarterStep, 1.5}, V{"1", "2"}},
      {"beyond float32: every entry", {0, 0, 1e300, 1.5}, V{"1", "2", "3", "4", "5"}},
      {"far from everything, exact", {100, 100, 200, 200}, V{}},
      {"a single exact point", {3, 3, 3, 3}, V{"4"}},
  };
  for (const Case &k : cases)
    EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame",
                     rectangleBlob(k.frame[0], k.frame[1], k.frame[2], k.frame[3])),
              k.expect)
        << k.what;
  EXPECT_EQ(search("f_table_name = 'roads' AND search_frame = :frame", emptyCollectionBlob()),
            (V{"1", "2", "3", "4", "5"}))
      << "a frame without any element";
}

TEST_F(SpatialIndexTable, CreationColumnsAndWrites) {
  EXPECT_EQ(c.error("CREATE VIRTUAL TABLE other USING VirtualSpatialIndex(a)"),
            "[VirtualSpatialIndex module] CREATE VIRTUAL: illegal arg list {void}\n");
  EXPECT_EQ(c.error("CREATE VIRTUAL TABLE \"we\"\"ird\" USING VirtualSpatialIndex()"), "");
  EXPECT_EQ(c.rows("SELECT name FROM pragma_table_info('we\"ird')"),
            (std::vector<std::string>{"f_table_name", "f_geometry_column", "search_frame"}));
  EXPECT_EQ(c.error("DROP TABLE \"we\"\"ird\""), "");
  auto frame = rectangleBlob(0, 0, 1, 1);
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db,
                               "SELECT f_table_name, f_geometry_column, search_frame FROM SpatialIndex WHERE "
                               "f_table_name = 'roads' AND search_frame = ?",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(stmt, 1, frame.data(), static_cast<int>(frame.size()), SQLITE_STATIC);
  int rowsSeen = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < 3; i++) EXPECT_EQ(sqlite3_column_type(stmt, i), SQLITE_NULL);
    rowsSeen++;
  }
  sqlite3_finalize(stmt);
  EXPECT_EQ(rowsSeen, 2);
  EXPECT_EQ(c.error("INSERT INTO SpatialIndex VALUES ('a', 'b', NULL)"), "attempt to write a readonly database");
  EXPECT_EQ(c.error("DELETE FROM SpatialIndex"), "");  // nothing to delete: no row is ever visited
}

TEST_F(SpatialIndexTable, InnerSideOfAJoinStartsOverForEachRow) {
  sqlite3_stmt *stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(c.db, "INSERT INTO roads (id, geom) VALUES (?, ?)", -1, &stmt, nullptr), SQLITE_OK);
  const double frames[3][4] = {{0.2, 0.2, 0.4, 0.4}, {10.5, 10.5, 30, 30}, {100, 100, 101, 101}};
  for (int i = 0; i < 3; i++) {
    auto blob = rectangleBlob(frames[i][0], frames[i][1], frames[i][2], frames[i][3]);
    sqlite3_bind_int(stmt, 1, i + 1);
    sqlite3_bind_blob(stmt, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  EXPECT_EQ(c.rows("SELECT r.id, group_concat(s.ROWID) FROM roads AS r, SpatialIndex AS s WHERE "
                   "s.f_table_name = 'roads' AND s.search_frame = r.geom GROUP BY r.id ORDER BY r.id"),
            (std::vector<std::string>{"1|1", "2|2"}));
  // The usual form: the table's own rows whose rectangles the frame may meet.
  EXPECT_EQ(c.rows("SELECT id FROM roads WHERE ROWID IN (SELECT ROWID FROM SpatialIndex WHERE f_table_name = "
                   "'roads' AND search_frame = (SELECT geom FROM roads WHERE id = 2))"),
            std::vector<std::string>{"2"});
}

}  // namespace
