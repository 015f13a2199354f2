// Internal: the creation steps of the metadata schema and the history journal, shared by the
// metadata functions.
#ifndef QUORVEX_METADATA_INTERNAL_H
#define QUORVEX_METADATA_INTERNAL_H

#include <sqlite3.h>

#include <string>
#include <vector>

#include "quorvex/metadata/metadata.h"

namespace quorvex::metadata {

// Appends one event to quorvex_history, creating the table when missing. Never fails its
// caller: a journal that cannot be written loses the event.
void recordHistoryEvent(sqlite3 *db, const char *table, const char *column, const char *event);
int createHistoryTable(sqlite3 *db);
int checkHistoryLayout(sqlite3 *db);

// Runs a PRAGMA table_info statement and sets seen[k] for each of the count wanted names (ASCII
// case ignored) among the table's column names; false when the statement fails.
bool tableColumns(sqlite3 *db, const char *pragma, const char *const *wanted, int count, bool *seen);

// The optional table_name and column_name arguments of a layer-wide function (absent: every
// table or column); true with *table and *column set (NULL where absent), false after the
// "fn() error: argument N [...] is not of the String type" message when one given is not a text.
bool optionalLayerArguments(const char *fn, int argc, sqlite3_value **argv, const char **table, const char **column);

// Creation steps: 1 when every statement succeeded, 0 at the first failure (reported on
// standard error as "SQL error: <statement>: <message>").
int createGeometryColumns(sqlite3 *db);
int createCompanionTables(sqlite3 *db);
int createSqlStatementsLog(sqlite3 *db);

// Runs statements one by one; the first failure is reported and ends the run with 0.
int runCreationStatements(sqlite3 *db, const std::vector<std::string> &statements);

// The statement texts of the schema.
namespace ddl {
extern const char kSpatialRefSys[];
extern const char kSpatialRefSysIndex[];
extern const char kHistoryTable[];
extern const char kGeomColsRefSysView[];
extern const char kSqlStatementsLog[];
extern const char kSpatialIndexTable[];
// geometry_columns: the table, its index, then its eight triggers.
std::vector<std::string> geometryColumnsTable();
std::vector<std::string> geometryColumnsTriggers();
// The twelve companion-table steps of createCompanionTables, then the four views.
std::vector<std::vector<std::string>> companionTableSteps();
std::vector<std::string> vectorLayersViews();
// The names of the eight geometry_columns triggers, in creation order.
std::vector<std::string> geometryColumnsTriggerNames();
}  // namespace ddl

}  // namespace quorvex::metadata

namespace quorvex {

/* Classifies geometry_columns and spatial_ref_sys by their column names (ignoring ASCII
 * case). Reads only, prints nothing; 0 when either table cannot be read. */
MetadataLayout detectMetadataLayout(sqlite3 *db);

/* The stored spelling of a table (not a view) and one of its columns: 1 with *real_table and
 * *real_column set to malloc copies (free with free), 0 when either is missing. */
int real_names(sqlite3 *db, const char *table, const char *column, char **real_table, char **real_column);
/* 1 when the table is WITHOUT ROWID, and when that cannot be told; else 0. */
int tableIsWithoutRowid(sqlite3 *db, const char *table);
/* 1 when no column of the table is named ROWID (any case); 0 when one is or the column list
 * cannot be read. */
int validateRowid(sqlite3 *db, const char *table);
/* Fills the R*Tree idx_<table>_<column> from the table: 0 done, -1 the insert failed, -2 a
 * column named ROWID hides the real one. */
int buildSpatialIndex(sqlite3 *db, const char *table, const char *column);

}  // namespace quorvex

#endif
