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

// What the connection keeps between the triggers: noted ROWIDs, the indexes they are noted for,
// and the indexes with handed-over values, sweep marks and cached keys.
struct IndexNoteCounts {
  size_t notes = 0, names = 0, values = 0, sweeps = 0, verdicts = 0;
};
IndexNoteCounts indexNoteCounts(sqlite3 *db);

// SpatialIndexNote(index, rowid): notes a row that conflict handling may delete; NULL.
void fnct_SpatialIndexNote(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexKeyValue(index, column, value): hands over the new value of one key column for
// the check that follows; NULL.
void fnct_SpatialIndexKeyValue(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexCheckKeys(index, table, last rowid, last sql, keys): the BEFORE trigger's own
// note covers the UNIQUE keys written into it (keys, as conflictTerms writes them); when the
// table has others now, notes the rows of every attached table of that name whose keys equal
// the values handed over, or, for a key those values do not cover, marks the index for a sweep.
// The last object of the trigger's schema (rowid and sql) tells whether the schema may have
// changed since the keys were last read; NULL.
void fnct_SpatialIndexCheckKeys(sqlite3_context *context, int argc, sqlite3_value **argv);
// SpatialIndexRemoveGone(index, table, column): deletes, from the real R*Tree or MBR cache of
// that name of every attached schema, the entries of the noted rows (and, after a note that asks
// for it, of every row) that the table no longer holds with a rectangle; the notes are
// forgotten. NULL.
void fnct_SpatialIndexRemoveGone(sqlite3_context *context, int argc, sqlite3_value **argv);

// The table's UNIQUE keys (the main schema's) as the terms of a WHERE clause that finds the
// rows a new row conflicts with ("(\"k\" = NEW.\"k\" COLLATE \"BINARY\") OR ..."), empty when
// there are none, and the columns they use. Keys on expressions are left out (the triggers'
// check sees them). False when the schema cannot be read.
bool conflictTerms(sqlite3 *db, const std::string &table, std::string &terms, std::vector<std::string> &columns);

}  // namespace quorvex::metadata
