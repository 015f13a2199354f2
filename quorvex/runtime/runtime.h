/*
 * Quorvex public interface: the extension runtime.
 *
 * Attaching the extension to an SQLite connection (one ConnectionCache per connection),
 * the per-connection GEOS message slots, version texts, the PROJ.4 text of an SRID, and the
 * helpers that quote names and literals for generated SQL.
 */
#ifndef QUORVEX_RUNTIME_H
#define QUORVEX_RUNTIME_H

#include "quorvex/quorvex_export.h"
#include <sqlite3.h>


#ifdef __cplusplus
extern "C" {
#endif

/* All state that belongs to one connection. Opaque to hosts: made by
 * quorvex_alloc_connection, handed to quorvex_init_ex, released by quorvex_cleanup_ex. */
typedef struct ConnectionCache ConnectionCache;

/* ---- Library state and connections ---- */
/* Initialises the library once (locks, XML parser, process-wide GEOS handlers). */
QUORVEX_API void quorvex_initialize(void);
/* Releases every cache still allocated and returns the library to its initial state. Call
 * only when no other thread uses the library. */
QUORVEX_API void quorvex_shutdown(void);
/* A new connection cache, or NULL when 64 caches exist already or memory runs out
 * ("ERROR: Too many connections: max 64" on standard error in the first case). */
QUORVEX_API ConnectionCache *quorvex_alloc_connection(void);
/* Registers the SQL functions and virtual-table modules on db. The cache must outlive
 * every statement of the connection. verbose 1 prints the banner when stdout is a terminal. */
QUORVEX_API void quorvex_init_ex(sqlite3 *db, ConnectionCache *cache, int verbose);
/* Releases the cache; close the connection before or right after, never use it again. */
QUORVEX_API void quorvex_cleanup_ex(ConnectionCache *cache);
/* (Re)installs the process-wide GEOS message handlers. */
QUORVEX_API void quorvex_init_geos(void);

/* ---- GEOS message slots of a connection ----
 * Texts are owned by the slot and valid until replaced or cleared; NULL when absent or
 * when the cache is not valid. */
QUORVEX_API void veskResetGeosMsg_r(const ConnectionCache *cache);
QUORVEX_API const char *veskGetGeosErrorMsg_r(const ConnectionCache *cache);
QUORVEX_API const char *veskGetGeosWarningMsg_r(const ConnectionCache *cache);
QUORVEX_API const char *veskGetGeosAuxErrorMsg_r(const ConnectionCache *cache);
QUORVEX_API void veskSetGeosErrorMsg_r(const ConnectionCache *cache, const char *msg);
QUORVEX_API void veskSetGeosWarningMsg_r(const ConnectionCache *cache, const char *msg);
QUORVEX_API void veskSetGeosAuxErrorMsg_r(const ConnectionCache *cache, const char *msg);

/* ---- Versions ---- */
/* "4.2.0" */
QUORVEX_API const char *quorvex_version(void);
/* The target triple this library was built for, e.g. "x86_64-linux-gnu". */
QUORVEX_API const char *quorvex_target_cpu(void);

/* ---- SQL names and literals ----
 * Text results are malloc copies that the caller frees with free. */
#define VESK_SINGLE_QUOTE 1001
#define VESK_DOUBLE_QUOTE 1002
QUORVEX_API int veskIllegalSqlName(const char *name);
QUORVEX_API int veskIsReservedSqliteName(const char *name);
QUORVEX_API int veskIsReservedSqlName(const char *name);
QUORVEX_API char *veskDequotedSql(const char *value);
QUORVEX_API char *veskQuotedSql(const char *value, int quote);
QUORVEX_API char *veskSingleQuotedSql(const char *value);
QUORVEX_API char *veskDoubleQuotedSql(const char *value);
/* In place: trailing blanks removed, single quotes doubled. The buffer must have room for
 * the doubled text; a text that cannot be rebuilt is only trimmed. */
QUORVEX_API void veskCleanSqlString(char *value);
QUORVEX_API void veskInsertIntoSqlLog(sqlite3 *db, const char *user_agent, const char *sql_statement,
                                      sqlite3_int64 *sqllog_pk);
QUORVEX_API void veskUpdateSqlLog(sqlite3 *db, sqlite3_int64 sqllog_pk, int success, const char *errMsg);

#ifdef __cplusplus
}
#endif

#endif
