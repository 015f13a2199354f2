// Internal: what one SQL registration of the extension is, and the whole ordered surface.
// Each folder lists the rows of its own functions (its *_registrations.h); the assembly at the
// top of the library (quorvex/sql_surface.cpp) puts those lists in registration order.
#ifndef QUORVEX_RUNTIME_REGISTRY_H
#define QUORVEX_RUNTIME_REGISTRY_H

#include <sqlite3.h>

#include <cstddef>
#include <span>

struct ConnectionCache;
struct quorvex_raster_checks;

namespace quorvex {

// The subsystem whose callbacks serve a registration.
enum class SqlProvider { Runtime, GeoPackageBinary, Metadata, Xml, SqlFunctions };

using SqlScalar = void (*)(sqlite3_context *, int, sqlite3_value **);
using SqlFinal = void (*)(sqlite3_context *);

struct SqlRegistration {
  const char *name;
  int argCount;
  SqlScalar scalar;
  SqlScalar step;
  SqlFinal final;
  bool withCache;    // the connection cache is the user data
  bool relaxedOnly;  // file access: only when QUORVEX_SECURITY is "relaxed"
  SqlProvider provider;
  int sqlFlags = 0;  // SQLITE_DIRECTONLY or SQLITE_INNOCUOUS, added to SQLITE_ANY
};

// The short markers that the rows use for their columns.
namespace registration {
inline constexpr bool C = true;   // the connection cache is the user data
inline constexpr bool N = false;  // no user data
inline constexpr bool R = true;   // relaxed group: file access, registered only on request
inline constexpr bool S = false;
// Never from a stored trigger, view, constraint, default or index; the helpers that the
// metadata schema's own triggers and views call keep working under trusted_schema = OFF.
inline constexpr int DIRECT = SQLITE_DIRECTONLY;
inline constexpr int INNOCUOUS = SQLITE_INNOCUOUS;
}  // namespace registration

// Every row in registration order.
std::span<const SqlRegistration> sqlRegistrations();

// Registers every row on db (the relaxed group only on request) and the virtual-table modules.
// With releaseCache, SQLite calls it with the cache when the connection closes: the
// connection then owns the cache.
void registerSqlSurface(sqlite3 *db, ConnectionCache *cache, void (*releaseCache)(void *) = nullptr);

// The raster checks a raster library provided (quorvex_set_raster_checks), or NULL.
const quorvex_raster_checks *providedRasterChecks();

// 1 when the environment asks for the file-access group.
bool relaxedSecurityRequested();

}  // namespace quorvex

#endif
