// The notes that keep a spatial index exact when conflict handling (REPLACE) deletes rows of
// its table without firing the delete triggers: the column's BEFORE triggers note the rows the
// new values may push out, its AFTER triggers remove the entries of the noted rows that are gone.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quorvex::metadata {

// The connection's notes. They are handed to SQLite as a module's client data, so that the
// connection's close releases them with releaseIndexDeleteWatch; a newer set of the same
// connection takes over from it. Nothing is registered with SQLite's data-change hooks.
void *newIndexDeleteWatch(sqlite3 *db);
void releaseIndexDeleteWatch(void *watch);

// What the connection keeps between the triggers: noted ROWIDs, the columns they are noted for,
// sweep marks and cached key verdicts, and the bytes all of it holds.
struct IndexNoteCounts {
  size_t notes = 0, names = 0, values = 0, sweeps = 0, verdicts = 0, bytes = 0;
};
IndexNoteCounts indexNoteCounts(sqlite3 *db);
// The most the notes of one connection hold, in bytes (see index_row_deletes.cpp).
size_t indexNoteByteBound();

// SpatialIndexNote(table, column, rowid): notes a row that conflict handling may delete; NULL.
void fnct_SpatialIndexNote(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexCheckKeys(table, column, last rowid, last sql, keys, old rowid, count, new
// values... [, old values...], NULL...; 127 arguments): 1 when the UNIQUE keys written into the calling trigger (keys, as
// conflictTerms writes them) are the table's keys now, in every schema whose last object is the
// one handed over; otherwise 0, after noting, by the keys as they are now in each such schema,
// the rows whose keys equal the new values (or, for a key on values not handed over, marking
// that schema's index of the column for a sweep). The values are those of the table's first
// columns in their order (no generated ones, at most 60), as the trigger was made.
void fnct_SpatialIndexCheckKeys(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexKeysStale(table, column, last rowid, last sql, keys, count): 0 when the UNIQUE keys
// written into the calling trigger are the table's keys now (as SpatialIndexCheckKeys decides,
// with its cache and its sweep marks), so that the trigger calls SpatialIndexCheckKeys with its
// values only when they are not; 1 then.
void fnct_SpatialIndexKeysStale(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexKeysHeld(table, column): the last answer of SpatialIndexCheckKeys for the column
// (1 when none was 0).
void fnct_SpatialIndexKeysHeld(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexTakeNote(table, column): the last ROWID noted for the column, forgotten here; NULL
// when there is none. It writes nothing: the AFTER triggers delete that row's entry from their
// own index when their own table no longer holds the row with a rectangle.
void fnct_SpatialIndexTakeNote(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexRemoveGone(table, column): in every attached schema whose geometry_columns
// registers that column with an enabled R*Tree or MBR cache, deletes from that real index the
// entries of the noted rows (after a sweep mark of that schema, of every row) that the schema's own table no
// longer holds with a rectangle in that column; the notes are forgotten. NULL.
void fnct_SpatialIndexRemoveGone(sqlite3_context *context, int argc, sqlite3_value **argv);

// The calls of the triggers an earlier version wrote, which name the index, mapped to the ones
// above for the table and column whose registered index it is (none: nothing is done).
// SpatialIndexNote(index, rowid); SpatialIndexKeyValue(index, column, value) keeps nothing and
// answers NULL; SpatialIndexCheckKeys(index, table, last rowid, last sql, keys) marks the column
// of each schema it matches for a sweep when the trigger's own lookup (keys) misses one of that
// schema's UNIQUE keys now;
// SpatialIndexRemoveGone(index, table, column) when index is that column's. All answer NULL.
void fnct_SpatialIndexNoteByIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SpatialIndexKeyValue(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SpatialIndexCheckKeysByIndex(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SpatialIndexRemoveGoneByIndex(sqlite3_context *context, int argc, sqlite3_value **argv);

// How a trigger refers to the new (or old) value of the i-th column.
using ValueRef = std::string (*)(const std::vector<std::string> &columns, size_t i);
std::string newValueRef(const std::vector<std::string> &columns, size_t i);
std::string oldValueRef(const std::vector<std::string> &columns, size_t i);

// The UNIQUE keys of schema.table as they are now, as the terms of a WHERE clause over the
// table (referred to by its own name) that finds the rows the new values conflict with,
// "(\"table\".\"k\" = NEW.\"k\" COLLATE \"BINARY\") OR ...", empty when there are none. Keys on
// expressions and partial keys included; `columns` are the table's columns whose new values the
// trigger has (all of them, in order, when it is made). With oldRef, each key's term holds only
// when one of its columns changed. `read` gathers the places of the columns the usable keys read. A key that uses a column outside `columns` sets unusable.
// False when the schema cannot be read.
bool conflictTerms(sqlite3 *db, const std::string &schema, const std::string &table,
                   const std::vector<std::string> &columns, ValueRef ref, ValueRef oldRef, std::string &terms,
                   bool &unusable, std::vector<size_t> *read = nullptr);
// The table's columns as a trigger on it sees them (no hidden or generated ones), in order.
bool tableColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<std::string> &columns);
// Every column of the table that a key may read and a trigger's NEW and OLD name, in order:
// the generated ones too.
bool keyColumns(sqlite3 *db, const std::string &schema, const std::string &table, std::vector<std::string> &columns);

}  // namespace quorvex::metadata
