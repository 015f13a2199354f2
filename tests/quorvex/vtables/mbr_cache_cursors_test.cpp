// MbrCache scans that stay open while the cache is written, rolled back or loaded again: by
// another statement of the connection stepped between the rows of the scan, by a trigger fired
// from inside the scan, by another connection's commit. The rows such a scan gives are
// SQLite's "undefined" for changes made during a query (a changed row may come twice, a
// deleted one may come), but the scan never reads memory the cache has let go (the sanitizer
// build fails on that), every row it gives was in the table before or during the scan, every
// row left alone comes with its own rectangle, and a scan started afterwards gives exactly
// the base table's rectangles.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/quorvex/quorvex_connection.h"

namespace {

constexpr int kRows = 2500;  // three pages of the cache (1024 cells each)

std::string execResult(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string out = rc == SQLITE_OK ? "" : (err != nullptr ? err : "error " + std::to_string(rc));
  sqlite3_free(err);
  return out;
}

void exec(sqlite3 *db, const std::string &sql) { ASSERT_EQ(execResult(db, sql), "") << sql; }

// rowid -> the polygon text of its rectangle, as the cache's mbr column spells it.
using Rows = std::map<long long, std::string>;

const char *kPolygon =
    "printf('POLYGON((%1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f, %1.2f %1.2f))', MbrMinX(g), MbrMinY(g), "
    "MbrMaxX(g), MbrMinY(g), MbrMaxX(g), MbrMaxY(g), MbrMinX(g), MbrMaxY(g), MbrMinX(g), MbrMinY(g))";

// The plain path: the rectangles of the base table's rows that have one.
Rows baseRows(sqlite3 *db) {
  Rows out;
  sqlite3_stmt *st = nullptr;
  const std::string sql = std::string("SELECT id, ") + kPolygon + " FROM pts WHERE MbrMinX(g) IS NOT NULL";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (sqlite3_step(st) == SQLITE_ROW)
    out[sqlite3_column_int64(st, 0)] = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
  sqlite3_finalize(st);
  return out;
}

// A whole scan of the cache; every rowid once.
Rows cacheRows(sqlite3 *db) {
  Rows out;
  sqlite3_stmt *st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT rowid, mbr FROM cache", -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const bool fresh =
        out.emplace(sqlite3_column_int64(st, 0), reinterpret_cast<const char *>(sqlite3_column_text(st, 1))).second;
    EXPECT_TRUE(fresh) << "rowid " << sqlite3_column_int64(st, 0) << " twice in a quiet scan";
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return out;
}

std::string box(long long id, int shift) {
  const long long x = id % 97 + shift, y = id / 97;
  return "BuildMbr(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(x + 1 + id % 3) + ", " +
         std::to_string(y + 2) + ")";
}

// The base table with its cache and the column's triggers (as the spatial-column code writes
// them), filled so that the cache spans several pages; every 7th row has no geometry.
void fill(sqlite3 *db) {
  exec(db, "CREATE TABLE pts (id INTEGER PRIMARY KEY, g BLOB)");
  exec(db, "CREATE TABLE log (v INTEGER)");
  exec(db, "CREATE VIRTUAL TABLE cache USING MbrCache(pts, g)");
  const std::string filter = "BuildMbrFilter(MbrMinX(NEW.g), MbrMinY(NEW.g), MbrMaxX(NEW.g), MbrMaxY(NEW.g))";
  exec(db,
       "CREATE TRIGGER gci AFTER INSERT ON pts FOR EACH ROW BEGIN DELETE FROM cache WHERE rowid = NEW.ROWID; "
       "INSERT INTO cache (rowid, mbr) SELECT NEW.ROWID, " +
           filter + " WHERE MbrMinX(NEW.g) IS NOT NULL; END");
  exec(db,
       "CREATE TRIGGER gcu AFTER UPDATE ON pts FOR EACH ROW BEGIN "
       "DELETE FROM cache WHERE rowid IN (OLD.ROWID, NEW.ROWID); "
       "INSERT INTO cache (rowid, mbr) SELECT NEW.ROWID, " +
           filter + " WHERE MbrMinX(NEW.g) IS NOT NULL; END");
  exec(db, "CREATE TRIGGER gcd AFTER DELETE ON pts FOR EACH ROW BEGIN DELETE FROM cache WHERE rowid = OLD.ROWID; END");
  exec(db, "BEGIN");
  for (long long id = 1; id <= kRows; id++)
    exec(db, "INSERT INTO pts VALUES (" + std::to_string(id) + ", " + (id % 7 == 0 ? std::string("NULL") : box(id, 0)) +
                 ")");
  exec(db, "COMMIT");
}

// The shared connection, closed here with sqlite3_close so that a statement the scans left
// open fails the test (the base then closes what is left and releases the cache).
struct Connection : quorvex_test::QuorvexConnection {
  explicit Connection(const std::string &path = ":memory:") : QuorvexConnection(path) {}
  ~Connection() {
    const int rc = sqlite3_close(db);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    if (rc == SQLITE_OK) db = nullptr;
  }
};

// The polygon text of the rectangle of a geometry expression.
std::string polygonOf(sqlite3 *db, const std::string &geometry) {
  sqlite3_stmt *st = nullptr;
  const std::string sql = std::string("SELECT ") + kPolygon + " FROM (SELECT " + geometry + " AS g)";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) : "";
  sqlite3_finalize(st);
  return out;
}

// A scan of the cache stepped by hand, with something done between two of its rows.
struct OpenScan {
  sqlite3_stmt *st = nullptr;
  std::multimap<long long, std::string> rows;
  explicit OpenScan(sqlite3 *db, const char *sql = "SELECT rowid, mbr FROM cache") {
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  ~OpenScan() { sqlite3_finalize(st); }
  // SQLITE_ROW after n rows, or what the scan ended with.
  int step(int n) {
    int rc = SQLITE_ROW;
    for (int i = 0; (n < 0 || i < n) && (rc = sqlite3_step(st)) == SQLITE_ROW; i++)
      rows.emplace(sqlite3_column_int64(st, 0), reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    return rc;
  }
};

// What a scan open across changes may give: rows that were in the table before or after the
// changes (or were written in between, listed in `between`), each with a rectangle it had;
// every row that no change touched exactly once, with its rectangle.
void expectScanRows(const OpenScan &scan, const Rows &before, const Rows &after, const std::set<long long> &touched,
                    const Rows &between = {}) {
  for (const auto &[id, text] : scan.rows) {
    const auto b = before.find(id), a = after.find(id), w = between.find(id);
    const bool known = (b != before.end() && b->second == text) || (a != after.end() && a->second == text) ||
                       (w != between.end() && w->second == text);
    EXPECT_TRUE(known) << "rowid " << id << " with " << text << " was never in the table";
  }
  for (const auto &[id, text] : before) {
    if (touched.count(id) != 0) continue;
    EXPECT_EQ(scan.rows.count(id), 1u) << "untouched rowid " << id;
    const auto s = scan.rows.find(id);
    if (s != scan.rows.end()) {
      EXPECT_EQ(s->second, text) << "untouched rowid " << id;
    }
  }
}

class MbrCacheCursors : public testing::Test {
 protected:
  void SetUp() override {
    fill(con.db);
    before = baseRows(con.db);
    ASSERT_EQ(cacheRows(con.db), before);
  }
  // The cache again as the base table is, for a scan started now.
  void expectCacheCurrent() { EXPECT_EQ(cacheRows(con.db), baseRows(con.db)); }

  Connection con;
  Rows before;
};

std::set<long long> range(long long from, long long to) {
  std::set<long long> out;
  for (long long i = from; i <= to; i++) out.insert(i);
  return out;
}

// A write of another statement fails in a stored trigger: SQLite rolls that statement back
// (and the cache drops what it held) while the scan is on its first page.
TEST_F(MbrCacheCursors, StatementRollbackOfAnotherStatement) {
  exec(con.db,
       "CREATE TRIGGER hostile AFTER INSERT ON log FOR EACH ROW BEGIN "
       "UPDATE pts SET g = BuildMbr(500, 500, 501, 501) WHERE id = NEW.v; "
       "SELECT RAISE(ABORT, 'refused') WHERE NEW.v = 40; END");
  OpenScan scan(con.db);
  ASSERT_EQ(scan.step(10), SQLITE_ROW);
  EXPECT_NE(execResult(con.db, "INSERT INTO log SELECT id FROM pts WHERE id BETWEEN 30 AND 50"), "");
  EXPECT_EQ(scan.step(-1), SQLITE_DONE) << sqlite3_errmsg(con.db);
  const Rows after = baseRows(con.db);
  EXPECT_EQ(after, before);
  Rows between;
  for (long long id = 30; id <= 40; id++) between[id] = polygonOf(con.db, "BuildMbr(500, 500, 501, 501)");
  expectScanRows(scan, before, after, range(30, 40), between);
  expectCacheCurrent();
}

// ROLLBACK of the transaction (pending reads are allowed to go on) while a scan is open.
TEST_F(MbrCacheCursors, TransactionRollbackUnderAnOpenScan) {
  exec(con.db, "BEGIN");
  OpenScan scan(con.db);
  ASSERT_EQ(scan.step(1100), SQLITE_ROW);
  exec(con.db, "DELETE FROM pts WHERE id BETWEEN 1000 AND 1500");
  exec(con.db, "INSERT INTO pts VALUES (9001, " + box(9001, 0) + ")");
  exec(con.db, "ROLLBACK");
  const int rc = scan.step(-1);
  // SQLite may end the pending query itself; it must not read a cache that is gone.
  EXPECT_TRUE(rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_ABORT) << sqlite3_errmsg(con.db);
  const Rows after = baseRows(con.db);
  EXPECT_EQ(after, before);
  if (rc == SQLITE_DONE) {
    std::set<long long> touched = range(1000, 1500);
    touched.insert(9001);
    expectScanRows(scan, before, after, touched, {{9001, polygonOf(con.db, box(9001, 0))}});
  }
  expectCacheCurrent();
}

// ROLLBACK TO a savepoint while two scans of the cache (a join of two cursors) are open: the
// inner one, filtered again for every outer row, finds the rows the rollback left alone.
TEST_F(MbrCacheCursors, RollbackToUnderTwoCursors) {
  exec(con.db, "SAVEPOINT s");
  OpenScan scan(con.db, "SELECT a.rowid, a.mbr FROM cache a, cache b WHERE b.rowid = a.rowid");
  ASSERT_EQ(scan.step(700), SQLITE_ROW);
  exec(con.db, "UPDATE pts SET g = " + box(3, 40) + " WHERE id BETWEEN 1 AND 2000");
  exec(con.db, "ROLLBACK TO s");
  const int rc = scan.step(-1);
  EXPECT_TRUE(rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_ABORT) << sqlite3_errmsg(con.db);
  exec(con.db, "RELEASE s");
  const Rows after = baseRows(con.db);
  EXPECT_EQ(after, before);
  Rows between;
  for (long long id = 1; id <= 2000; id++) between[id] = polygonOf(con.db, box(3, 40));
  if (rc == SQLITE_DONE) expectScanRows(scan, before, after, range(1, 2000), between);
  expectCacheCurrent();
}

// One statement alone: a scan of the cache feeds a table whose stored trigger deletes from
// the cache, moves rows of the base table and fails now and then in a savepoint of its own.
TEST_F(MbrCacheCursors, TriggerFiredFromInsideTheScan) {
  exec(con.db,
       "CREATE TRIGGER hostile AFTER INSERT ON log FOR EACH ROW BEGIN "
       "DELETE FROM cache WHERE rowid = NEW.v + 1; "
       "UPDATE pts SET g = BuildMbr(NEW.v, 0, NEW.v + 1, 1) WHERE id = NEW.v + 2000; "
       "DELETE FROM pts WHERE id = NEW.v + 1500; "
       "INSERT OR IGNORE INTO pts VALUES (NEW.v + 10000, BuildMbr(1, 1, 2, 2)); END");
  exec(con.db, "INSERT INTO log SELECT a.rowid FROM cache a JOIN cache b ON b.rowid = a.rowid WHERE a.rowid <= 400");
  exec(con.db, "INSERT INTO log SELECT rowid FROM cache");
  // The cache lost the rows the trigger deleted from it; the base table still has them.
  Rows cached = cacheRows(con.db), base = baseRows(con.db);
  for (const auto &[id, text] : cached) {
    const auto b = base.find(id);
    EXPECT_TRUE(b != base.end() && b->second == text) << "rowid " << id << " cached as it never was";
  }
  // Rebuilt from a committed change the cache is the table again.
  exec(con.db, "DELETE FROM cache");
  exec(con.db, "UPDATE pts SET g = g");
  expectCacheCurrent();
}

// Another connection commits (write-ahead log, so the scan's snapshot stays) between two rows
// of a scan, and a second scan opens afterwards on the first connection.
TEST(MbrCacheCursorsElsewhere, CommitOfAnotherConnectionDuringAScan) {
  const char *dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/mbr_cursors_" +
                           std::to_string(static_cast<long>(::getpid())) + ".sqlite";
  std::remove(path.c_str());
  {
    Connection a(path), b(path);
    exec(a.db, "PRAGMA journal_mode = WAL");
    fill(a.db);
    const Rows before = baseRows(a.db);
    {
      OpenScan first(a.db);
      ASSERT_EQ(first.step(5), SQLITE_ROW);
      exec(b.db, "UPDATE pts SET g = " + box(5, 60) + " WHERE id <= 1500");
      exec(b.db, "DELETE FROM pts WHERE id > 2000");
      OpenScan second(a.db);
      EXPECT_EQ(second.step(-1), SQLITE_DONE) << sqlite3_errmsg(a.db);
      EXPECT_EQ(first.step(-1), SQLITE_DONE) << sqlite3_errmsg(a.db);
      // Both scans read inside the snapshot of the query open first.
      expectScanRows(first, before, before, {});
      expectScanRows(second, before, before, {});
    }
    const Rows after = baseRows(a.db);
    EXPECT_NE(after, before);
    EXPECT_EQ(cacheRows(a.db), after);
  }
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
}

}  // namespace
