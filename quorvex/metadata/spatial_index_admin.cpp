// Spatial index administration: switching a column's index kind, checking an R*Tree
// against its table and refilling it, and the two ROWID probes.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/metadata/index_row_deletes.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {
namespace {

// The pointer belongs to SQLite and holds for the duration of the function call, so it must not be
// freed or kept. It is NULL for an SQL NULL, which is why the callers test the type with
// requireText first.
const char *text(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// One Count(*) as int64; false after the message of the caller's family.
bool countRows(sqlite3 *db, const char *sql, const char *family, sqlite3_int64 &count) {
  Stmt s;
  // A NULL text is what sqlite3_mprintf returns when memory runs out. This path gives no message.
  if (sql == nullptr) return false;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("%s SQL error: %s\n", family, sqlite3_errmsg(db));
    return false;
  }
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    quorvex::logMessage("sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return false;
  }
  // A Count(*) delivers one row; should the statement end without one, the count is taken as 0
  // instead of as an error.
  count = rc == SQLITE_ROW ? sqlite3_column_int64(s.stmt, 0) : 0;
  return true;
}

// The column is registered with an R*Tree: 1, 0, or -1 on an SQL failure.
int hasRtreeKind(sqlite3 *db, const char *table, const char *column, const char *family) {
  // Only kind 1 counts, so a column with an MBR cache (kind 2) gives 0 just like an unregistered
  // one. %Q quotes and escapes the names as SQL literals, and Upper() makes the match independent
  // of ASCII case.
  SqlText sql(
      sqlite3_mprintf("SELECT Count(*) FROM geometry_columns WHERE Upper(f_table_name) = Upper(%Q) AND "
                      "Upper(f_geometry_column) = Upper(%Q) AND spatial_index_enabled = 1",
                      table, column));
  sqlite3_int64 n = 0;
  if (!countRows(db, sql.text, family, n)) return -1;
  return n > 0 ? 1 : 0;
}

// A geometry bound g against the R*Tree's stored r. SQLite keeps R*Tree coordinates as
// float32 rounded outwards, so a sound entry lies within two float32 steps of g, on
// either side.
bool matchRtreeCoordinate(bool gNull, double g, bool rNull, double r) {
  // Two missing values agree, one missing value does not. The second case is what exposes an index
  // entry whose table row is gone, since the LEFT JOIN then delivers NULL bounds.
  if (gNull || rNull) return gNull && rNull;
  float gf = static_cast<float>(g);
  // The distance from |gf| to the next larger float32, so the tolerance grows with the coordinate.
  // At 1.0 the step is about 0.00000012; at 100000.1 it is 0.0078125, which allows a difference of
  // 0.015625.
  double step = static_cast<double>(std::nextafter(std::fabs(gf), INFINITY)) - std::fabs(static_cast<double>(gf));
  // An infinite bound gives infinity minus infinity, a NaN, which fails the test and is set to 0.
  // The comparison below is then false, so such a bound counts as a mismatch.
  if (!(step > 0)) step = 0;
  return std::fabs(g - r) <= 2.0 * step;
}

// Reads the whole list before returning, so the callers can write to the database without this
// query still being open. ok turns true just when the walk reached its end; the vector may hold
// part of the list when ok is false, so test ok first.
std::vector<std::pair<std::string, std::string>> rtreeColumns(sqlite3 *db, const char *family, bool &ok) {
  std::vector<std::pair<std::string, std::string>> out;
  ok = false;
  Stmt s;
  if (sqlite3_prepare_v2(db,
                         "SELECT f_table_name, f_geometry_column FROM geometry_columns WHERE "
                         "spatial_index_enabled = 1",
                         -1, &s.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("%s SQL error: %s\n", family, sqlite3_errmsg(db));
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 0));
    const char *c = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 1));
    if (t != nullptr && c != nullptr) out.emplace_back(t, c);
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return out;
  }
  ok = true;
  return out;
}

}  // namespace

// Returns 1 for a consistent index, 0 for an inconsistent one, -1 if the column has no registered
// R*Tree or an SQL statement failed, -2 if a physical column shadows the ROWID and -3 for a
// WITHOUT ROWID table. Callers translate these into SQL results. A full comparison also writes an
// event to the history, so this check is not a pure read.
int check_spatial_index(sqlite3 *db, const char *table, const char *column) {
  // Tested first because the comparison joins the index to the table by ROWID, which such a table
  // does not have.
  if (quorvex::tableIsWithoutRowid(db, table)) {
    quorvex::logMessage("check_spatial_index: table \"%s\" is WITHOUT ROWID\n", table);
    return -3;
  }
  int registered = hasRtreeKind(db, table, column, "CheckSpatialIndex");
  // Merges "not registered" and "query failed" into -1.
  if (registered <= 0) return -1;
  if (!quorvex::validateRowid(db, table)) return -2;
  // The index table's name is built from the table and column names: "roads" and "geom" give
  // "idx_roads_geom". It is quoted as a whole after joining, so special characters in either part
  // stay inside one identifier.
  std::string t = quoted(table), c = quoted(column), i = quoted(std::string("idx_") + table + "_" + column);
  sqlite3_int64 geometries = 0, entries = 0;
  // Counts rows for which ST_GeometryType gives a value. Rows with a NULL there need no index
  // entry and would otherwise make the totals differ.
  if (!countRows(db, ("SELECT Count(*) FROM " + t + " WHERE ST_GeometryType(" + c + ") IS NOT NULL").c_str(),
                 "CheckSpatialIndex", geometries))
    return -1;
  if (!countRows(db, ("SELECT Count(*) FROM " + i).c_str(), "CheckSpatialIndex", entries)) return -1;
  // Unequal totals already prove an inconsistency, so the costly walk is skipped.
  if (geometries != entries) return 0;
  // Starts from the index, so an entry without a table row still comes out, with NULL on the table
  // side. With the totals equal this covers both directions: table rows 1, 2, 3 and entries 1, 2,
  // 9 both count three, and entry 9 fails, which also gives away the missing entry for row 3.
  std::string walk = "SELECT MbrMinX(g." + c + "), MbrMinY(g." + c + "), MbrMaxX(g." + c + "), MbrMaxY(g." + c +
                     "), i.xmin, i.ymin, i.xmax, i.ymax\nFROM " + i + " AS i\nLEFT JOIN " + t +
                     " AS g ON (g.ROWID = i.pkid)";
  Stmt s;
  if (sqlite3_prepare_v2(db, walk.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("CheckSpatialIndex SQL error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  sqlite3_int64 walked = 0;
  int rc;
  bool consistent = true;
  // consistent is tested before the next step. When a mismatch ends the loop, rc still holds
  // SQLITE_ROW, so the error test after the loop looks at rc just when consistent is still true.
  while (consistent && (rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    walked++;
    // Result columns 0 to 3 are the bounds from the geometry and 4 to 7 the stored ones, both as
    // min x, min y, max x, max y. The two halves of the SELECT must keep the same order.
    for (int k = 0; k < 4; k++) {
      bool gNull = sqlite3_column_type(s.stmt, k) == SQLITE_NULL;
      bool rNull = sqlite3_column_type(s.stmt, k + 4) == SQLITE_NULL;
      if (!matchRtreeCoordinate(gNull, sqlite3_column_double(s.stmt, k), rNull, sqlite3_column_double(s.stmt, k + 4))) {
        consistent = false;
        break;
      }
    }
  }
  if (consistent && rc != SQLITE_DONE) {
    quorvex::logMessage("sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  // The second condition compares the number of entries visited with the earlier count, so a walk
  // that saw a different number is not reported as valid.
  if (!consistent || walked != geometries) {
    recordHistoryEvent(db, table, column, "Check SpatialIndex: INCONSISTENCIES detected");
    return 0;
  }
  recordHistoryEvent(db, table, column, "Check SpatialIndex: is valid");
  return 1;
}

// An inconsistent column does not end the loop, so the columns after it are still checked; a
// negative status does and is returned as it is. With no R*Tree registered at all the result is 1.
int checkAllSpatialIndexes(sqlite3 *db) {
  bool ok = false;
  auto columns = rtreeColumns(db, "CheckSpatialIndex", ok);
  if (!ok) return -1;
  bool inconsistent = false;
  for (const auto &[t, c] : columns) {
    int status = check_spatial_index(db, t.c_str(), c.c_str());
    if (status < 0) return status;
    if (status == 0) inconsistent = true;
  }
  return inconsistent ? 0 : 1;
}

// Empties the index and fills it again from the table: 1 on success, otherwise 0 or a negative
// code. It opens no savepoint of its own, so the caller must hold one; without it a failed rebuild
// would leave the index empty.
int refillSpatialIndex(sqlite3 *db, const char *table, const char *column) {
  if (hasRtreeKind(db, table, column, "RecoverSpatialIndex") <= 0) return -1;
  std::string index = std::string("idx_") + table + "_" + column;
  // The registry says R*Tree, but this looks at the index table itself. Without the test a missing
  // or different table under that name would be hit by the DELETE.
  if (indexTableKind(db, index) != 1) {
    quorvex::logMessage("RecoverSpatialIndex() error: \"%s is not an R*Tree\"\n", index.c_str());
    return 0;
  }
  std::string message;
  // The old entries have to go first, because the rebuild inserts under the same ROWIDs and stale
  // entries would otherwise remain.
  if (!execStatement(db, ("DELETE FROM " + quoted(index)).c_str(), &message)) {
    quorvex::logMessage("RecoverSpatialIndex() error: \"%s\"\n", message.c_str());
    return 0;
  }
  int rc = quorvex::buildSpatialIndex(db, table, column);
  if (rc == 0) {
    recordHistoryEvent(db, table, column, "SpatialIndex: successfully recovered");
    return 1;
  }
  // Reported apart from the other failures because the caller turns -2 into the SQL result -1.
  if (rc == -2) {
    recordHistoryEvent(db, table, column, "SpatialIndex: a physical column named ROWID shadows the real ROWID");
    return -2;
  }
  recordHistoryEvent(db, table, column, "SpatialIndex: unable to rebuild the R*Tree");
  return rc;
}

// With no_check at 0 each index is checked and just the inconsistent ones are refilled; any other
// value refills all of them unseen. The first failure ends the run, and the caller then rolls back
// the columns already done.
int recoverAllSpatialIndexes(sqlite3 *db, int no_check) {
  bool ok = false;
  auto columns = rtreeColumns(db, "RecoverSpatialIndex", ok);
  if (!ok) return -1;
  for (const auto &[t, c] : columns) {
    if (!no_check) {
      int status = check_spatial_index(db, t.c_str(), c.c_str());
      if (status < 0) return status;
      if (status == 1) continue;
    }
    int status = refillSpatialIndex(db, t.c_str(), c.c_str());
    if (status <= 0) return status;
  }
  return 1;
}

}  // namespace quorvex::metadata

using namespace quorvex::metadata;

namespace {

// Tests the storage type without converting, so a number is refused even though SQLite could turn
// it into text. position is the 1-based argument number for the message.
bool requireText(const char *fn, int position, const char *name, sqlite3_value *v) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) return true;
  quorvex::logMessage("%s() error: argument %d [%s] is not of the String type\n", fn, position, name);
  return false;
}

// Strict in the same way: 1.0 and '1' are both refused.
bool requireInteger(const char *fn, int position, const char *name, sqlite3_value *v) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return true;
  quorvex::logMessage("%s() error: argument %d [%s] is not of the Integer type\n", fn, position, name);
  return false;
}

// Switches the kind code (guard: the kind it must have now) and rebuilds the column's
// objects, all in one savepoint with the journal's event: 1, or 0 with everything undone.
int switchIndexKind(sqlite3 *db, const char *fn, const char *table, const char *column, int kind, const char *guard,
                    const char *missing, const char *event) {
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    quorvex::logMessage("%s() error: \"%s\"\n", fn, sqlite3_errmsg(db));
    return 0;
  }
  // guard goes in through %s as raw SQL, so it must be a fixed text from the code, such as "= 0"
  // or "<> 0", and must not come from a user. The names go through %Q and are escaped.
  char *sql = sqlite3_mprintf(
      "UPDATE geometry_columns SET spatial_index_enabled = %d WHERE Upper(f_table_name) = "
      "Upper(%Q) AND Upper(f_geometry_column) = Upper(%Q) AND spatial_index_enabled %s",
      kind, table, column, guard);
  std::string message;
  bool ok = execStatement(db, sql, &message);
  sqlite3_free(sql);
  if (!ok) {
    quorvex::logMessage("%s() error: \"%s\"\n", fn, message.c_str());
    return 0;
  }
  // No changed row means that either the column is not registered or its kind fails the guard. The
  // UPDATE cannot tell which, so the message names both. The count must be read before another
  // statement on this connection replaces it.
  if (sqlite3_changes(db) == 0) {
    quorvex::logMessage("%s() error: either \"%s\".\"%s\" isn't a Geometry column or %s\n", fn, table, column, missing);
    return 0;
  }
  // Runs after the UPDATE because the column's objects have to follow the new kind code. A failure
  // leaves without commit, so the code and the objects cannot drift apart.
  if (!rebuildColumnTriggers(db, table, column)) return 0;
  // Written before the commit, so the event is kept or undone together with the change.
  recordHistoryEvent(db, table, column, event);
  return savepoint.commit() ? 1 : 0;
}

}  // namespace

// Registered for 0 and 2 arguments, so anything that is not the empty call has both argv entries.
// The empty call checks every registered R*Tree.
static void fnct_CheckSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (argc == 0) {
    int status = checkAllSpatialIndexes(db);
    if (status == 1 || status == 0)
      sqlite3_result_int(context, status);
    else if (status == -2)
      sqlite3_result_int(context, -1);
    else
      sqlite3_result_null(context);
    return;
  }
  if (!requireText("CheckSpatialIndex", 1, "table_name", argv[0]) ||
      !requireText("CheckSpatialIndex", 2, "column_name", argv[1])) {
    sqlite3_result_null(context);
    return;
  }
  int status = check_spatial_index(db, text(argv[0]), text(argv[1]));
  // 1 and 0 are the verdict on the index. -1 tells SQL that the table's ROWID cannot be used, and
  // NULL that there was nothing to judge: an unregistered column or an SQL error.
  if (status == 1 || status == 0)
    sqlite3_result_int(context, status);
  else if (status == -2 || status == -3)
    sqlite3_result_int(context, -1);
  else
    sqlite3_result_null(context);
}

// Four forms share this function: no argument, no_check alone, table and column, and table and
// column with no_check. One argument or none means all registered R*Trees.
static void fnct_RecoverSpatialIndex(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (argc <= 1) {
    int no_check = 0;
    if (argc == 1) {
      if (!requireInteger("RecoverSpatialIndex", 1, "no_check", argv[0])) {
        sqlite3_result_null(context);
        return;
      }
      no_check = sqlite3_value_int64(argv[0]) != 0;
    }
    // One savepoint spans all columns, so the result is all or nothing: if the third index fails,
    // the refills of the first two are undone as well.
    AdminSavepoint savepoint(db);
    if (!savepoint.active()) {
      quorvex::logMessage("RecoverSpatialIndex() error: \"%s\"\n", sqlite3_errmsg(db));
      sqlite3_result_int(context, 0);
      return;
    }
    int status = recoverAllSpatialIndexes(db, no_check);
    if (status == 1) {
      // A commit that fails turns the success into 0, so SQL does not see 1 for work that was not
      // kept.
      if (!savepoint.commit()) status = 0;
    } else {
      savepoint.rollback();
    }
    if (status == 1 || status == 0)
      sqlite3_result_int(context, status);
    else if (status == -2 || status == -3)
      sqlite3_result_int(context, -1);
    else
      sqlite3_result_null(context);
    return;
  }
  // argc is tested before argv[2] is touched, because the two-argument form has no third entry.
  if (!requireText("RecoverSpatialIndex", 1, "table_name", argv[0]) ||
      !requireText("RecoverSpatialIndex", 2, "column_name", argv[1]) ||
      (argc == 3 && !requireInteger("RecoverSpatialIndex", 3, "no_check", argv[2]))) {
    sqlite3_result_null(context);
    return;
  }
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  bool no_check = argc == 3 && sqlite3_value_int64(argv[2]) != 0;
  // Done before the savepoint is opened. A valid index returns 1 at once and is not rewritten;
  // status 0, an inconsistent index, is the one case that falls through to the refill.
  if (!no_check) {
    int status = check_spatial_index(db, table, column);
    if (status == 1) {
      sqlite3_result_int(context, 1);
      return;
    }
    if (status == -2 || status == -3) {
      sqlite3_result_int(context, -1);
      return;
    }
    if (status == -1) {
      sqlite3_result_null(context);
      return;
    }
  }
  // Protects the DELETE inside refillSpatialIndex: if the rebuild after it fails, the old entries
  // come back.
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    quorvex::logMessage("RecoverSpatialIndex() error: \"%s\"\n", sqlite3_errmsg(db));
    sqlite3_result_int(context, 0);
    return;
  }
  // Tests the registration again by itself, which matters when no_check has skipped the check
  // above: an unregistered column gives -1 and so NULL in SQL.
  int status = refillSpatialIndex(db, table, column);
  if (status == 1) {
    if (!savepoint.commit()) status = 0;
  } else {
    savepoint.rollback();
  }
  if (status == 1 || status == 0)
    sqlite3_result_int(context, status);
  else if (status == -2)
    sqlite3_result_int(context, -1);
  else
    sqlite3_result_null(context);
}

namespace {

// Shared body of the two ROWID probes; withoutRowid selects the question. The answer is NULL if
// the argument is not text, the query fails or the main database has no table of that name. A view
// counts as not found because of the type filter.
void tableProbe(sqlite3_context *context, sqlite3_value **argv, const char *fn, bool withoutRowid) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (!requireText(fn, 1, "table_name", argv[0])) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_stmt *stmt = nullptr;
  // The existence test comes first so that an unknown table gives NULL instead of an answer about
  // a table that is not there.
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND Lower(name) = Lower(?)", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("%s: \"%s\"\n", fn, sqlite3_errmsg(db));
    sqlite3_result_null(context);
    return;
  }
  // The name is bound, not pasted into the text, so it needs no quoting. SQLITE_TRANSIENT makes
  // SQLite take its own copy.
  sqlite3_bind_text(stmt, 1, text(argv[0]), -1, SQLITE_TRANSIENT);
  bool found = false;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) found = true;
  sqlite3_finalize(stmt);
  // rc is the result of the last step, kept across the finalize. Anything but SQLITE_DONE means
  // that the scan broke off, and found cannot be relied on.
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("%s: \"%s\"\n", fn, sqlite3_errmsg(db));
    sqlite3_result_null(context);
    return;
  }
  if (!found) {
    sqlite3_result_null(context);
    return;
  }
  // The two answers have opposite polarity. tableIsWithoutRowid is true for the condition asked
  // about, while validateRowid is true when the ROWID is usable, so its result is turned round: 1
  // means shadowed.
  if (withoutRowid)
    sqlite3_result_int(context, quorvex::tableIsWithoutRowid(db, text(argv[0])) ? 1 : 0);
  else
    sqlite3_result_int(context, quorvex::validateRowid(db, text(argv[0])) ? 0 : 1);
}

}  // namespace

static void fnct_CheckShadowedRowid(sqlite3_context *context, int, sqlite3_value **argv) {
  tableProbe(context, argv, "CheckShadowedRowid", false);
}

static void fnct_CheckWithoutRowid(sqlite3_context *context, int, sqlite3_value **argv) {
  tableProbe(context, argv, "CheckWithoutRowid", true);
}

// Returns 1 on success, 0 if the switch was refused or failed, and -1 if the table has no usable
// ROWID. Both ROWID tests come before any change, since index entries are tied to their rows by
// ROWID.
int quorvex::metadata::createSpatialIndex(sqlite3 *db, const char *table, const char *column) {
  if (quorvex::tableIsWithoutRowid(db, table)) {
    quorvex::logMessage("CreateSpatialIndex() error: table '%s' is WITHOUT ROWID\n", table);
    return -1;
  }
  if (!quorvex::validateRowid(db, table)) {
    quorvex::logMessage("CreateSpatialIndex() error: a physical column named ROWID shadows the real ROWID\n");
    return -1;
  }
  // The guard "= 0" accepts just a column without an index. One that has an R*Tree or an MBR cache
  // must be disabled first.
  return switchIndexKind(db, "CreateSpatialIndex", table, column, 1, "= 0", "a SpatialIndex is already defined",
                         "R*Tree Spatial Index successfully created");
}

// An argument of the wrong type gives 0 here, not NULL as in the check and recover functions. The
// -1 for an unusable ROWID is passed on to SQL unchanged.
static void fnct_CreateSpatialIndex(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (!requireText("CreateSpatialIndex", 1, "table_name", argv[0]) ||
      !requireText("CreateSpatialIndex", 2, "column_name", argv[1])) {
    sqlite3_result_int(context, 0);
    return;
  }
  sqlite3_result_int(context, createSpatialIndex(db, text(argv[0]), text(argv[1])));
}

// Sets kind 2 under the same guard as the R*Tree, so the two kinds exclude each other: a column
// with an R*Tree changes no row here and gives 0.
static void fnct_CreateMbrCache(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (!requireText("CreateMbrCache", 1, "table_name", argv[0]) ||
      !requireText("CreateMbrCache", 2, "column_name", argv[1])) {
    sqlite3_result_int(context, 0);
    return;
  }
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  sqlite3_result_int(context, switchIndexKind(db, "CreateMbrCache", table, column, 2, "= 0",
                                              "a SpatialIndex is already defined", "MbrCache successfully created"));
}

// The guard "<> 0" covers kinds 1 and 2, so one function switches off either. A second call finds
// the kind at 0, changes no row and returns 0.
static void fnct_DisableSpatialIndex(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (!requireText("DisableSpatialIndex", 1, "table_name", argv[0]) ||
      !requireText("DisableSpatialIndex", 2, "column_name", argv[1])) {
    sqlite3_result_int(context, 0);
    return;
  }
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  sqlite3_result_int(context, switchIndexKind(db, "DisableSpatialIndex", table, column, 0, "<> 0",
                                              "no SpatialIndex is defined", "SpatialIndex successfully disabled"));
}

static void fnct_RebuildGeometryTriggers(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  // Sets the failure result first, so every early return below gives 0; the last line replaces it
  // with 1.
  sqlite3_result_int(context, 0);
  if (!requireText("RebuildGeometryTriggers", 1, "table_name", argv[0]) ||
      !requireText("RebuildGeometryTriggers", 2, "column_name", argv[1]))
    return;
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  // Asks just whether the column is registered, whatever its index kind. The kind stays as it is,
  // which is why switchIndexKind, with its guard and its UPDATE, is not used here.
  char *sql = sqlite3_mprintf(
      "SELECT f_table_name FROM geometry_columns WHERE Upper(f_table_name) = Upper(%Q) AND "
      "Upper(f_geometry_column) = Upper (%Q)",
      table, column);
  char **results = nullptr;
  int rows = 0, columns = 0;
  char *error = nullptr;
  // A NULL text from sqlite3_mprintf is reported as out of memory instead of being handed to
  // sqlite3_get_table.
  int rc = sql ? sqlite3_get_table(db, sql, &results, &rows, &columns, &error) : SQLITE_NOMEM;
  sqlite3_free(sql);
  // Just the row count is needed, so the table is freed at once, before any return.
  // sqlite3_free_table accepts the NULL that remains if the query did not run.
  sqlite3_free_table(results);
  if (rc != SQLITE_OK) {
    quorvex::logMessage("RebuildGeometryTriggers() error: \"%s\"\n", error ? error : sqlite3_errmsg(db));
    // The message was allocated by SQLite and is released after it has been logged, since its text
    // is used in the line above.
    sqlite3_free(error);
    return;
  }
  if (rows == 0) {
    quorvex::logMessage("RebuildGeometryTriggers() error: \"%s\".\"%s\" isn't a Geometry column\n", table, column);
    return;
  }
  // A return before the commit leaves the savepoint uncommitted, so a rebuild that stops halfway
  // does not replace the old triggers.
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) {
    quorvex::logMessage("RebuildGeometryTriggers() error: \"%s\"\n", sqlite3_errmsg(db));
    return;
  }
  if (!rebuildColumnTriggers(db, table, column)) return;
  recordHistoryEvent(db, table, column, "Geometry Triggers successfully rebuilt");
  if (!savepoint.commit()) return;
  sqlite3_result_int(context, 1);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// One row per accepted number of arguments. SQLite refuses a call with any other number, so the
// functions index argv without testing argc beyond the forms listed here. It also treats the same
// name with another number as a separate function, which is how the two forms of SpatialIndexNote
// reach different code. A new form needs its own row.
constexpr SqlRegistration kSpatialIndexAdminRows[] = {
    scalarRow("RecoverSpatialIndex", 0, fnct_RecoverSpatialIndex, DIRECT),
    scalarRow("RecoverSpatialIndex", 1, fnct_RecoverSpatialIndex, DIRECT),
    scalarRow("RecoverSpatialIndex", 2, fnct_RecoverSpatialIndex, DIRECT),
    scalarRow("RecoverSpatialIndex", 3, fnct_RecoverSpatialIndex, DIRECT),
    scalarRow("CheckSpatialIndex", 0, fnct_CheckSpatialIndex, DIRECT),
    scalarRow("CheckSpatialIndex", 2, fnct_CheckSpatialIndex, DIRECT),
    scalarRow("CheckShadowedRowid", 1, fnct_CheckShadowedRowid, DIRECT),
    scalarRow("CheckWithoutRowid", 1, fnct_CheckWithoutRowid, DIRECT),
    scalarRow("CreateSpatialIndex", 2, fnct_CreateSpatialIndex, DIRECT),
    scalarRow("CreateMbrCache", 2, fnct_CreateMbrCache, DIRECT),
    scalarRow("DisableSpatialIndex", 2, fnct_DisableSpatialIndex, DIRECT),
    scalarRow("RebuildGeometryTriggers", 2, fnct_RebuildGeometryTriggers, DIRECT),
    // Called by the triggers of indexed columns, stored in the database, also under
    // trusted_schema OFF (where the MBR cache's triggers run): whoever calls them and with
    // whatever values, they note ROWIDs of this connection and read the schema, and delete
    // only the entries of an index that its own schema's geometry_columns registers, enabled,
    // for the table and column named, whose rows that schema's table does not hold with a
    // rectangle: entries no index may hold.
    scalarRow("SpatialIndexNote", 3, fnct_SpatialIndexNote, INNOCUOUS),
    scalarRow("SpatialIndexCheckKeys", 127, fnct_SpatialIndexCheckKeys, INNOCUOUS),
    scalarRow("SpatialIndexKeysStale", 6, fnct_SpatialIndexKeysStale, INNOCUOUS),
    scalarRow("SpatialIndexKeysHeld", 2, fnct_SpatialIndexKeysHeld, INNOCUOUS),
    scalarRow("SpatialIndexTakeNote", 2, fnct_SpatialIndexTakeNote, INNOCUOUS),
    scalarRow("SpatialIndexRemoveGone", 2, fnct_SpatialIndexRemoveGone, INNOCUOUS),
    // The forms the triggers of files written by the earlier version call: mapped to the ones
    // above for the column whose registered index they name, else nothing.
    scalarRow("SpatialIndexNote", 2, fnct_SpatialIndexNoteByIndex, INNOCUOUS),
    scalarRow("SpatialIndexKeyValue", 3, fnct_SpatialIndexKeyValue, INNOCUOUS),
    scalarRow("SpatialIndexCheckKeys", 5, fnct_SpatialIndexCheckKeysByIndex, INNOCUOUS),
    scalarRow("SpatialIndexRemoveGone", 3, fnct_SpatialIndexRemoveGoneByIndex, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler prove that the block is built at compile time, so it can be used
// during the start-up of other code without depending on the order of static initialisation.
constinit const SqlRowBlock kSpatialIndexAdminBlock = rowBlock<kSpatialIndexAdminRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
