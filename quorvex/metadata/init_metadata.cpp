// InitSpatialMetaData, CheckSpatialMetaData and the layout probe: turning an empty database
// into a spatial one, and telling which metadata layout a database carries.
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/srs/srs.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/srs/srs_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace quorvex::metadata {

bool tableColumns(sqlite3 *db, const char *pragma, const char *const *wanted, int count, bool *seen) {
  char **results = nullptr;
  int rows = 0, columns = 0;
  // A result table that could not be grown is asked for again: a layout misread for want of
  // memory would make the callers build the objects of another layout.
  int rc = SQLITE_NOMEM;
  for (int attempt = 0; attempt < 4 && (rc & 0xFF) == SQLITE_NOMEM; attempt++)
    rc = sqlite3_get_table(db, pragma, &results, &rows, &columns, nullptr);
  if (rc != SQLITE_OK) return false;
  for (int i = 1; i <= rows && columns >= 2; i++) {
    const char *name = results[i * columns + 1];
    if (name == nullptr) continue;
    for (int k = 0; k < count; k++)
      if (sqlite3_stricmp(name, wanted[k]) == 0) seen[k] = true;
  }
  sqlite3_free_table(results);
  return true;
}

namespace {

MetadataLayout detectLayout(sqlite3 *db) {
  enum { F_TABLE, F_GEOM, TYPE, GEOMETRY_TYPE, COORD_DIM, GC_SRID, SPATIAL_INDEX, GEOMETRY_FORMAT };
  static const char *const kGeomCols[] = {"f_table_name",          "f_geometry_column", "type",
                                          "geometry_type",         "coord_dimension",   "srid",
                                          "spatial_index_enabled", "geometry_format"};
  enum { SRID, AUTH_NAME, AUTH_SRID, REF_SYS_NAME, PROJ4TEXT, SRTEXT };
  static const char *const kSrsCols[] = {"srid", "auth_name", "auth_srid", "ref_sys_name", "proj4text", "srtext"};
  bool g[8] = {}, s[6] = {};
  if (!tableColumns(db, "PRAGMA table_info(geometry_columns)", kGeomCols, 8, g)) return METADATA_LAYOUT_NONE;
  if (!tableColumns(db, "PRAGMA table_info(spatial_ref_sys)", kSrsCols, 6, s)) return METADATA_LAYOUT_NONE;
  const bool gcBase = g[F_TABLE] && g[F_GEOM] && g[COORD_DIM] && g[GC_SRID];
  if (gcBase && g[TYPE] && g[SPATIAL_INDEX] && s[SRID] && s[AUTH_NAME] && s[AUTH_SRID] && s[REF_SYS_NAME] &&
      s[PROJ4TEXT])
    return METADATA_LAYOUT_LEGACY;
  if (gcBase && g[GEOMETRY_TYPE] && g[GEOMETRY_FORMAT] && s[SRID] && s[AUTH_NAME] && s[AUTH_SRID] && s[SRTEXT])
    return METADATA_LAYOUT_FDO;
  if (gcBase && g[GEOMETRY_TYPE] && g[SPATIAL_INDEX] && s[SRID] && s[AUTH_NAME] && s[AUTH_SRID] && s[REF_SYS_NAME] &&
      s[PROJ4TEXT] && s[SRTEXT])
    return METADATA_LAYOUT_CURRENT;
  return METADATA_LAYOUT_NONE;
}

// ASCII case-insensitive equality with a lower-case keyword.
bool isMode(const unsigned char *text, const char *keyword) {
  return text != nullptr && sqlite3_stricmp(reinterpret_cast<const char *>(text), keyword) == 0;
}

SrsFilter modeFilter(const unsigned char *text) {
  if (isMode(text, "none") || isMode(text, "empty")) return SRS_FILTER_NONE;
  if (isMode(text, "wgs84") || isMode(text, "wgs84_only")) return SRS_FILTER_WGS84_ONLY;
  return SRS_FILTER_ANY;
}

// Runs one statement; on failure hands SQLite's error text to the caller.
bool run(sqlite3 *db, const char *sql, char **error) {
  return quorvex::metadata::adminExec(db, sql, error) == SQLITE_OK;
}

// Rolls back the transaction the call opened with the statement prepared before it began (once
// an allocation has failed, nothing new can be prepared until the calling statement ends),
// again while that fails for want of memory; a transaction SQLite already ended needs nothing.
void endTransaction(sqlite3 *db, sqlite3_stmt *rollback) {
  for (int attempt = 0; attempt < 8 && sqlite3_get_autocommit(db) == 0; attempt++) {
    const int rc = rollback != nullptr ? sqlite3_step(rollback) : SQLITE_NOMEM;
    if (rollback != nullptr) sqlite3_reset(rollback);
    if (rc != SQLITE_DONE && (rc & 0xFF) != SQLITE_NOMEM)
      quorvex::logMessage(" InitSpatiaMetaData() error:\"%s\"\n", sqlite3_errmsg(db));
    if (rc == SQLITE_DONE || (rc & 0xFF) != SQLITE_NOMEM) break;
  }
}

// The body of InitSpatialMetaData after argument decoding: 1 or 0.
int initSpatialMetaData(sqlite3 *db, bool transaction, SrsFilter filter, bool &opened, sqlite3_stmt *&rollback) {
  char *error = nullptr;
  // The error exit: the placeholder gets "(null)" when a step reported on its own.
  auto fail = [&](const char *text) {
    quorvex::logMessage(" InitSpatiaMetaData() error:\"%s\"\n", text ? text : "(null)");
    sqlite3_free(error);
    error = nullptr;
    if (opened) endTransaction(db, rollback);
    return 0;
  };
  if (transaction) {
    // A caller's open transaction makes BEGIN fail; that transaction is not ours to end.
    if (rollback == nullptr) return fail(sqlite3_errmsg(db));
    if (!run(db, "BEGIN", &error)) return fail(error);
    opened = true;
  }
  // Everything or nothing, inside the transaction asked for or the caller's: a step that
  // fails takes the objects made before it along.
  AdminSavepoint savepoint(db);
  if (!savepoint.active()) return fail(sqlite3_errmsg(db));
  if (!run(db, ddl::kSpatialRefSys, &error)) return fail(error);
  if (!run(db, ddl::kSpatialRefSysIndex, &error)) return fail(error);
  recordHistoryEvent(db, "spatial_ref_sys", nullptr, "table successfully created");
  if (!createGeometryColumns(db)) return fail(nullptr);
  if (!run(db, ddl::kGeomColsRefSysView, &error)) return fail(error);
  recordHistoryEvent(db, "geom_cols_ref_sys", nullptr, "view 'geom_cols_ref_sys' successfully created");
  if (!createCompanionTables(db)) return fail(nullptr);
  if (!run(db, ddl::kSpatialIndexTable, &error)) return fail(error);
  // A database whose reference systems could not be written is not a usable spatial
  // database: the fill decides the result like every other step.
  if (!quorvex::spatial_ref_sys_init2(db, filter, 0)) return fail("spatial_ref_sys could not be populated");
  recordHistoryEvent(db, "spatial_ref_sys", nullptr,
                     filter == SRS_FILTER_NONE ? "table successfully created [empty]" : "table successfully populated");
  // The statements that end the transaction are prepared while the savepoint can still undo
  // everything: the work created objects that expired the ROLLBACK prepared at the start.
  Stmt commit, freshRollback;
  if (transaction && (sqlite3_prepare_v2(db, "COMMIT", -1, &commit.stmt, nullptr) != SQLITE_OK ||
                      sqlite3_prepare_v2(db, "ROLLBACK", -1, &freshRollback.stmt, nullptr) != SQLITE_OK))
    return fail(sqlite3_errmsg(db));
  if (transaction) std::swap(rollback, freshRollback.stmt);
  if (!savepoint.commit()) return fail(sqlite3_errmsg(db));
  if (transaction && sqlite3_step(commit.stmt) != SQLITE_DONE) {
    // A failed COMMIT may leave the transaction open; the error exit ends it.
    opened = sqlite3_get_autocommit(db) == 0;
    return fail(sqlite3_errmsg(db));
  }
  return 1;
}

}  // namespace

int createGeometryColumns(sqlite3 *db) {
  if (!runCreationStatements(db, ddl::geometryColumnsTable())) return 0;
  recordHistoryEvent(db, "geometry_columns", nullptr, "table successfully created");
  const std::vector<std::string> triggers = ddl::geometryColumnsTriggers();
  const std::vector<std::string> names = ddl::geometryColumnsTriggerNames();
  for (size_t i = 0; i < triggers.size(); i++) {
    if (!runCreationStatements(db, {triggers[i]})) return 0;
    const std::string event = "trigger '" + names[i] + "' successfully created";
    recordHistoryEvent(db, "geometry_columns", nullptr, event.c_str());
  }
  return 1;
}

int createCompanionTables(sqlite3 *db) {
  for (const std::vector<std::string> &step : ddl::companionTableSteps())
    if (!runCreationStatements(db, step)) return 0;
  if (!runCreationStatements(db, ddl::vectorLayersViews())) return 0;
  return createSqlStatementsLog(db);
}

}  // namespace quorvex::metadata

using quorvex::metadata::createCompanionTables;

MetadataLayout quorvex::detectMetadataLayout(sqlite3 *db) {
  try {
    return quorvex::metadata::detectLayout(db);
  } catch (const std::bad_alloc &) {
    return METADATA_LAYOUT_NONE;
  }
}

static void fnct_InitSpatialMetaData(sqlite3_context *context, int argc, sqlite3_value **argv) {
  bool transaction = false;
  SrsFilter filter = SRS_FILTER_ANY;
  if (argc == 1) {
    int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER) {
      transaction = sqlite3_value_int64(argv[0]) != 0;
    } else if (type == SQLITE_TEXT) {
      filter = quorvex::metadata::modeFilter(sqlite3_value_text(argv[0]));
    } else {
      quorvex::logMessage("InitSpatialMetaData() error: argument 1 is not of the String or Integer type\n");
      sqlite3_result_int(context, 0);
      return;
    }
  } else if (argc == 2) {
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
      quorvex::logMessage("InitSpatialMetaData() error: argument 1 is not of the Integer type\n");
      sqlite3_result_int(context, 0);
      return;
    }
    if (sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
      quorvex::logMessage("InitSpatialMetaData() error: argument 2 is not of the String type\n");
      sqlite3_result_int(context, 0);
      return;
    }
    transaction = sqlite3_value_int64(argv[0]) != 0;
    filter = quorvex::metadata::modeFilter(sqlite3_value_text(argv[1]));
  }
  sqlite3 *db = sqlite3_context_db_handle(context);
  int result = 0;
  bool opened = false;
  sqlite3_stmt *rollback = nullptr;
  if (transaction && sqlite3_prepare_v2(db, "ROLLBACK", -1, &rollback, nullptr) != SQLITE_OK) {
    sqlite3_finalize(rollback);
    rollback = nullptr;
  }
  try {
    result = quorvex::metadata::initSpatialMetaData(db, transaction, filter, opened, rollback);
  } catch (const std::bad_alloc &) {
    quorvex::logMessage(" InitSpatiaMetaData() error:\"%s\"\n", "Insufficient Memory");
    if (opened) quorvex::metadata::endTransaction(db, rollback);
    result = 0;
  }
  sqlite3_finalize(rollback);
  sqlite3_result_int(context, result);
}

static void fnct_CheckSpatialMetaData(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  MetadataLayout layout = quorvex::detectMetadataLayout(db);
  if (layout == METADATA_LAYOUT_CURRENT) {
    try {
      createCompanionTables(db);
    } catch (const std::bad_alloc &) {
    }
  }
  sqlite3_result_int(context, layout);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kCheckSpatialMetaDataRows[] = {
    scalarRow("CheckSpatialMetaData", 0, fnct_CheckSpatialMetaData, DIRECT),
};

constexpr SqlRegistration kInitSpatialMetaDataRows[] = {
    scalarRow("InitSpatialMetaData", 0, fnct_InitSpatialMetaData, DIRECT),
    scalarRow("InitSpatialMetaData", 1, fnct_InitSpatialMetaData, DIRECT),
    scalarRow("InitSpatialMetaData", 2, fnct_InitSpatialMetaData, DIRECT),
};

}  // namespace

constinit const SqlRowBlock kCheckSpatialMetaDataBlock = rowBlock<kCheckSpatialMetaDataRows>(SqlProvider::Metadata);
constinit const SqlRowBlock kInitSpatialMetaDataBlock = rowBlock<kInitSpatialMetaDataRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
