// Filling spatial_ref_sys from the catalogue: the whole list, the WGS 84 set, or one SRID.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "quorvex/srs/srs_internal.h"
#include "quorvex/runtime/message_log_internal.h"

namespace {

// Checks the spatial_ref_sys table and writes catalogue definitions into it. Both ways in, the
// bulk load and the insert of one SRID, first require the table to exist and to have the six
// expected columns. They then build a filtered list in memory, bind its nodes to this statement
// and free the list afterwards. The bulk load also insists on an empty table. Results are 1 for
// success and 0 for failure, with the reasons sent to the message log.
constexpr const char *kInsert =
    "INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
    "VALUES (?, ?, ?, ?, ?, ?)";

// Filters and SRIDs share one integer type, so these values must be told apart from a real SRID.
bool isSentinel(int filter) {
  return filter == SRS_FILTER_ANY || filter == SRS_FILTER_WGS84_ONLY || filter == SRS_FILTER_NONE;
}

// Runs a table query; on an error writes the message in the given format and frees it.
bool tableQuery(sqlite3 *db, const char *sql, const char *errorFormat, char ***results, int *rows, int *columns) {
  char *error = nullptr;
  if (sqlite3_get_table(db, sql, results, rows, columns, &error) != SQLITE_OK) {
    quorvex::logMessage(errorFormat, error ? error : sqlite3_errmsg(db));
    // SQLite allocates the message, so it must go back through sqlite3_free, which accepts null.
    // After a failure there is no result table, and callers free one only when this function
    // returned true.
    sqlite3_free(error);
    return false;
  }
  return true;
}

// Binds one node; the list outlives the statement, so the texts are not copied.
int insertNode(sqlite3 *db, sqlite3_stmt *stmt, const epsg_def *node) {
  // A statement that has been stepped refuses new bindings until it is reset.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  sqlite3_bind_int(stmt, 1, node->srid);
  // strlen needs a text that is not null; the checked fill guarantees that for all four.
  sqlite3_bind_text(stmt, 2, node->auth_name, static_cast<int>(std::strlen(node->auth_name)), SQLITE_STATIC);
  sqlite3_bind_int(stmt, 3, node->auth_srid);
  sqlite3_bind_text(stmt, 4, node->ref_sys_name, static_cast<int>(std::strlen(node->ref_sys_name)), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 5, node->proj4text, static_cast<int>(std::strlen(node->proj4text)), SQLITE_STATIC);
  // The undefined systems and the extra grids have an empty WKT and are stored as "Undefined",
  // whose length is the 9 below.
  if (*node->srs_wkt)
    sqlite3_bind_text(stmt, 6, node->srs_wkt, static_cast<int>(std::strlen(node->srs_wkt)), SQLITE_STATIC);
  else
    sqlite3_bind_text(stmt, 6, "Undefined", 9, SQLITE_STATIC);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return 1;
  quorvex::logMessage("%s\n", sqlite3_errmsg(db));
  return 0;
}

// Builds the list, or reports why it could not be built whole.
bool buildList(SrsFilter filter, epsg_def **first, epsg_def **last) {
  *first = nullptr;
  *last = nullptr;
  if (quorvex::fill_srs_catalogue_checked(filter, first, last)) return true;
  quorvex::logMessage("spatial_ref_sys: Insufficient Memory !!!\n");
  return false;
}

}  // namespace

int quorvex::exists_spatial_ref_sys(sqlite3 *db) {
  // Compared exactly (ignoring case): LIKE would let "_" match any character.
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (!tableQuery(db,
                  "SELECT name FROM sqlite_master WHERE type = 'table' "
                  "AND Lower(name) = 'spatial_ref_sys'",
                  "XX %s\n", &results, &rows, &columns))
    return 0;
  // The row count was copied out by the query, so it can still be read after the table is freed.
  sqlite3_free_table(results);
  return rows > 0 ? 1 : 0;
}

int quorvex::check_spatial_ref_sys(sqlite3 *db) {
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (!tableQuery(db, "PRAGMA table_info(spatial_ref_sys)", "%s\n", &results, &rows, &columns)) return 0;
  static const char *const kColumns[] = {"srid", "auth_name", "auth_srid", "ref_sys_name", "proj4text", "srtext"};
  bool seen[6] = {};
  for (int i = 1; i <= rows && columns >= 2; ++i) {
    // The result is one flat array whose first row holds the headings, and the column name is the
    // second field. With the six fields of table_info, the first name is at 1 * 6 + 1 = 7.
    const char *name = results[i * columns + 1];
    if (!name) continue;
    // Columns may come in any order and in any case, and additional ones are ignored.
    for (int k = 0; k < 6; ++k)
      if (sqlite3_stricmp(name, kColumns[k]) == 0) seen[k] = true;
  }
  sqlite3_free_table(results);
  for (bool s : seen)
    if (!s) return 0;
  return 1;
}

int quorvex::count_spatial_ref_sys(sqlite3 *db) {
  char **results = nullptr;
  int rows = 0, columns = 0;
  if (!tableQuery(db, "SELECT Count(*) FROM spatial_ref_sys", "%s\n", &results, &rows, &columns)) return 0;
  int count = 0;
  if (rows > 0 && columns > 0) {
    // One row of one column puts the count at index 1, after the heading.
    const char *value = results[rows * columns];
    if (value) std::from_chars(value, value + std::strlen(value), count);
  }
  sqlite3_free_table(results);
  return count;
}

// Opens no transaction, so the inserts belong to the caller's if one is open. SRS_FILTER_NONE
// gives an empty list: nothing is inserted and the result is 1.
int quorvex::populate_spatial_ref_sys(sqlite3 *db, SrsFilter filter) {
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  if (!buildList(filter, &first, &last)) return 0;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("%s\n", sqlite3_errmsg(db));
    quorvex::free_epsg(first);
    return 0;
  }
  for (const epsg_def *node = first; node; node = node->next) {
    if (!insertNode(db, stmt, node)) {
      sqlite3_finalize(stmt);
      quorvex::free_epsg(first);
      return 0;
    }
  }
  // The statement goes before the list because its bindings point straight into the nodes' texts.
  sqlite3_finalize(stmt);
  quorvex::free_epsg(first);
  return 1;
}

int quorvex::spatial_ref_sys_init2(sqlite3 *db, int mode, int verbose) {
  if (!quorvex::exists_spatial_ref_sys(db)) {
    if (verbose) quorvex::logMessage("the SPATIAL_REF_SYS table doesn't exists\n");
    return 0;
  }
  if (!quorvex::check_spatial_ref_sys(db)) {
    if (verbose) quorvex::logMessage("the SPATIAL_REF_SYS table has an unsupported layout\n");
    return 0;
  }
  // A failed count also gives 0, so this test relies on the two checks above having passed.
  if (quorvex::count_spatial_ref_sys(db) != 0) {
    if (verbose) quorvex::logMessage("the SPATIAL_REF_SYS table already contains some row(s)\n");
    return 0;
  }
  // A single SRID is not a valid mode here: 4326, say, loads the whole catalogue.
  if (!isSentinel(mode)) mode = SRS_FILTER_ANY;
  if (!quorvex::populate_spatial_ref_sys(db, mode)) return 0;
  if (verbose && mode != SRS_FILTER_NONE)
    quorvex::logMessage("OK: the SPATIAL_REF_SYS table was successfully populated\n");
  return 1;
}

int quorvex::spatial_ref_sys_init(sqlite3 *db, int verbose) {
  return quorvex::spatial_ref_sys_init2(db, SRS_FILTER_ANY, verbose);
}

int quorvex::insert_epsg_srid(sqlite3 *db, int srid) {
  if (!quorvex::exists_spatial_ref_sys(db)) {
    quorvex::logMessage("the SPATIAL_REF_SYS table doesn't exists\n");
    return 0;
  }
  if (!quorvex::check_spatial_ref_sys(db)) {
    quorvex::logMessage("the SPATIAL_REF_SYS table has an unsupported layout\n");
    return 0;
  }
  // The three filter values name no definition: building their lists would insert SRID -1.
  epsg_def *first = nullptr;
  epsg_def *last = nullptr;
  // A failed build has already logged its reason. A filter value skips the build and leaves the
  // list empty, so it ends in the message below, like an unknown SRID.
  if (!isSentinel(srid) && !buildList(srid, &first, &last)) return 0;
  if (!first) {
    quorvex::logMessage("SRID=%d isn't defined in the EPSG inlined dataset\n", srid);
    return 0;
  }
  sqlite3_stmt *stmt = nullptr;
  int ok = 0;
  if (sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) == SQLITE_OK) {
    // Only the first node is used, even if the catalogue held the SRID twice.
    sqlite3_bind_int(stmt, 1, first->srid);
    sqlite3_bind_text(stmt, 2, first->auth_name, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 3, first->auth_srid);
    sqlite3_bind_text(stmt, 4, first->ref_sys_name, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 5, first->proj4text, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, *first->srs_wkt ? first->srs_wkt : "Undefined", -1, SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  // The database's own reason (a UNIQUE constraint on an SRID already present, say), with the
  // call and the SRID it was about.
  if (!ok) quorvex::logMessage("InsertEpsgSrid() error: SRID=%d: %s\n", srid, sqlite3_errmsg(db));
  // Also reached when the prepare failed: stmt is then null, which sqlite3_finalize accepts.
  sqlite3_finalize(stmt);
  quorvex::free_epsg(first);
  return ok;
}
