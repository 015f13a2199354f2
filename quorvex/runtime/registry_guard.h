// Internal: what keeps a received database from running the extension's administration and
// file functions or opening local files through the virtual tables it stores.
//
// SQLite refuses SQLITE_DIRECTONLY functions in views, triggers and DEFAULT clauses, but a
// CHECK constraint evaluates them on any INSERT or UPDATE. The registry therefore wraps every
// direct-only function (quorvex/sql_surface.cpp): it runs only while a running statement of
// the application on the connection calls it (a call read by SQLite's own token rules, with
// its argument count, where an expression may stand: never a name inside a literal, a
// comment, a quoted table or column name, and never a place the reader cannot tell), or one of
// the application's TEMP triggers or views does. Expressions of a stored schema never appear
// as a statement of their own. Two things the guard cannot tell apart it refuses: while any
// running statement writes (or runs PRAGMA quick_check or integrity_check, which evaluate
// every CHECK without writing), a call is refused when any stored table, index, trigger or view of
// an attached database mentions the function's name as a word anywhere (its CHECK may be the
// caller, whatever grammar surrounds the name); and while the body of a guarded function
// runs, every further guarded call is refused (the library's own statements are never the
// application's, and the library reaches its own guarded work through C). The calls of each
// prepared statement and the names each schema mentions are kept in the connection cache
// (the guarded registrations carry it), the latter only while nothing can have changed the
// schema: the same file (identity, size, time of change), the same data version of its pager
// (which every commit moves, this connection's and others') and the same schema version, and
// never while the connection may write sqlite_master directly; a stored schema that is not a
// file of the operating system's VFS (a memory database, a deserialized image) is kept only by
// its stored text, read on every call.
#ifndef QUORVEX_RUNTIME_REGISTRY_GUARD_H
#define QUORVEX_RUNTIME_REGISTRY_GUARD_H

#include <sqlite3.h>

namespace quorvex {

// True when the SQL text calls the function name (ASCII case ignored, optionally quoted)
// with argCount arguments; a call whose arguments cannot be counted matches any count, and
// argCount -1 matches every call.
bool sqlCallsFunction(const char *sql, const char *name, int argCount);

// True when the SQL text holds the name as a word (ASCII case ignored) anywhere, literals and
// comments included: how stored definitions are read.
bool mentionsName(const char *sql, const char *name);

// True when the call may be the application's (above). When it is not, sets the refusal as
// the SQL error of context and gives false.
bool calledByApplication(sqlite3_context *context, const char *name, int argCount);

// Marks the running body of a guarded function on the current thread.
class LibraryWork {
 public:
  LibraryWork();
  ~LibraryWork();
  LibraryWork(const LibraryWork &) = delete;
  LibraryWork &operator=(const LibraryWork &) = delete;
};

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

// The objects stored in the database files of the connection (not its TEMP objects) that
// would run a direct-only function or open a local file: tables, indexes, triggers and views
// that mention a direct-only name as a word (as the guard reads them), triggers and views
// whose text holds a file function's name, and stored file-backed virtual tables. Each object
// counts once; -1 when the schema cannot be read.
int countUnsafeStoredObjects(sqlite3 *db);

}  // namespace quorvex

#endif
