// Internal: what keeps a received database from running the extension's administration and
// file functions or opening local files through the virtual tables it stores.
//
// SQLite refuses SQLITE_DIRECTONLY functions in views, triggers and DEFAULT clauses, but a
// CHECK constraint evaluates them on any INSERT or UPDATE. The registry therefore wraps every
// direct-only function (quorvex/sql_surface.cpp): it runs only while a statement that the
// application (or this library) prepared on the connection is running and names it, with
// its argument count, in its own SQL text. Expressions of a stored schema never appear as a
// statement of their own, so a call that they make is refused.
#ifndef QUORVEX_RUNTIME_REGISTRY_GUARD_H
#define QUORVEX_RUNTIME_REGISTRY_GUARD_H

#include <sqlite3.h>

namespace quorvex {

// True when the SQL text calls the function name (ASCII case ignored, optionally quoted)
// with argCount arguments; a call whose arguments cannot be counted matches any count, and
// argCount -1 matches every call.
bool sqlCallsFunction(const char *sql, const char *name, int argCount);

// True when a running statement of the connection calls name with argCount arguments. When it
// is not, sets the refusal as the SQL error of context and gives false.
bool calledByApplication(sqlite3_context *context, const char *name, int argCount);

// The file-backed virtual tables (VirtualShape, VirtualDbf, VirtualText, VirtualXL) open the
// file that a table stored in a database names only while the connection trusts its schemas
// (PRAGMA trusted_schema ON). Otherwise false, with the reason in *error (sqlite3_mprintf).
bool storedFileTableAllowed(sqlite3 *db, const char *module, char **error);

// xConnect of a file-backed module: the module's xCreate once the stored table is allowed.
using VirtualTableConstructor = int (*)(sqlite3 *, void *, int, const char *const *, sqlite3_vtab **, char **);
template <VirtualTableConstructor Create>
int connectStoredFileTable(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **table,
                           char **error) {
  if (!storedFileTableAllowed(db, argc > 0 ? argv[0] : "", error)) return SQLITE_ERROR;
  return Create(db, aux, argc, argv, table, error);
}

// True when a CREATE VIRTUAL TABLE text uses one of the file-backed modules.
bool definesFileTable(const char *sql);

// The stored objects of every database of the connection that would run a direct-only
// function or open a local file: triggers and views that name a file function or call a
// direct-only one; tables whose CHECK, DEFAULT or generated columns, and indexes whose
// expressions or WHERE clause, call a direct-only function; stored file-backed virtual
// tables. Each object counts once; -1 when the schema cannot be read.
int countUnsafeStoredObjects(sqlite3 *db);

}  // namespace quorvex

#endif
