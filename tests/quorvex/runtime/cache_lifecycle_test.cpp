// A host that releases the connection cache while the connection still has the SQL functions
// that take it: every later call fails with an error and reads nothing freed (the suite runs
// under ASan), a released cache is never registered again, and releasing twice does nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "quorvex/quorvex.h"
#include "quorvex/runtime/connection_cache.h"

namespace {

struct Answer {
  int rc;
  std::string text;  // the value as text, or the error message
};

Answer run(sqlite3 *db, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return {SQLITE_ERROR, sqlite3_errmsg(db)};
  const int rc = sqlite3_step(stmt);
  Answer a{rc, ""};
  if (rc == SQLITE_ROW) {
    const unsigned char *t = sqlite3_column_text(stmt, 0);
    a.text = t != nullptr ? reinterpret_cast<const char *>(t) : "NULL";
  } else {
    a.text = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return a;
}

// Calls that use the cache (GEOS, the prepared-geometry cache, PROJ, the XML schema cache) and
// a call that does not.
const struct {
  const char *sql, *released;
} kCalls[] = {
    {"SELECT AsText(Buffer(MakePoint(0, 0), 1))", "Buffer() error: the connection cache was released"},
    {"SELECT ST_Intersects(BuildMbr(0, 0, 2, 2), MakePoint(1, 1))",
     "ST_Intersects() error: the connection cache was released"},
    {"SELECT AsText(ST_Transform(MakePoint(9, 45, 4326), 3857))",
     "ST_Transform() error: the connection cache was released"},
    {"SELECT GEOS_GetLastErrorMsg()", "GEOS_GetLastErrorMsg() error: the connection cache was released"},
};

enum class Route { CleanupThenSql, InitTwiceSecondReleased, CleanupTwice };

TEST(CacheLifecycle, CallsOnAReleasedCacheFail) {
  for (const Route route : {Route::CleanupThenSql, Route::InitTwiceSecondReleased, Route::CleanupTwice}) {
    SCOPED_TRACE(static_cast<int>(route));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ConnectionCache *first = quorvex_alloc_connection();
    ASSERT_NE(first, nullptr);
    quorvex_init_ex(db, first, 0);
    EXPECT_EQ(run(db, "SELECT ST_Intersects(BuildMbr(0, 0, 2, 2), MakePoint(1, 1))").text, "1");
    ConnectionCache *released = first;
    if (route == Route::InitTwiceSecondReleased) {
      ConnectionCache *second = quorvex_alloc_connection();
      ASSERT_NE(second, nullptr);
      quorvex_init_ex(db, second, 0);
      // The first cache is no longer the connection's: released at once.
      quorvex_cleanup_ex(first);
      EXPECT_EQ(run(db, "SELECT ST_Intersects(BuildMbr(0, 0, 2, 2), MakePoint(1, 1))").text, "1");
      released = second;
    }
    quorvex_cleanup_ex(released);
    if (route == Route::CleanupTwice) quorvex_cleanup_ex(released);
    for (const auto &c : kCalls) {
      const Answer a = run(db, c.sql);
      EXPECT_EQ(a.rc, SQLITE_ERROR) << c.sql;
      EXPECT_EQ(a.text, c.released) << c.sql;
    }
    EXPECT_EQ(run(db, "SELECT AsText(MakePoint(1, 2))").text, "POINT(1 2)") << "no cache: still answers";
    // A released cache is not registered again; the connection keeps the functions it has.
    quorvex_init_ex(db, released, 0);
    EXPECT_EQ(run(db, kCalls[0].sql).text, kCalls[0].released);
    quorvex_cleanup_ex(released);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    // Closed after the release: the connection let go of the cache's memory (LSan would say).
    quorvex_cleanup_ex(released);
  }
  EXPECT_EQ(quorvex::connectionCachesInUse(), 0);
}

// The usual order, connection closed first and cache released after, frees everything too.
TEST(CacheLifecycle, CloseThenCleanup) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  quorvex_init_ex(db, cache, 0);  // twice with the same cache: one hold replaces the other
  EXPECT_EQ(run(db, "SELECT ST_Intersects(BuildMbr(0, 0, 2, 2), MakePoint(1, 1))").text, "1");
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  EXPECT_EQ(quorvex::connectionCachesInUse(), 1);
  quorvex_cleanup_ex(cache);
  quorvex_cleanup_ex(cache);
  EXPECT_EQ(quorvex::connectionCachesInUse(), 0);
}

}  // namespace
