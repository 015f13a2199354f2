// Internal: what one SQL registration of the extension is, and the whole ordered surface.
// Each topic file lists the rows of its own functions beside their callbacks, in one or more
// blocks (quorvex/runtime/registry_rows.hpp makes a block); the assembly at the top of the
// library (quorvex/sql_surface.cpp) puts the blocks in registration order.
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

// What SQLite is handed for one row: the row's own callbacks or the wrappers made for it.
struct SqlCallbacks {
  SqlScalar scalar;
  SqlScalar step;
  SqlFinal final;
};

// One block of rows and, index for index, what each is registered with.
struct SqlRowBlock {
  SqlProvider provider;
  std::span<const SqlRegistration> rows;
  std::span<const SqlCallbacks> registered;
};

// The named flags of a row, and the two ways of writing one (as SQLite's FUNCTION and
// AGGREGATE macros write its FuncDef arrays).
namespace registration {
enum RowFlag : unsigned {
  CACHE = 1u << 0,    // the connection cache is the user data
  RELAXED = 1u << 1,  // file access: registered only on request, always direct-only
  // Never from a stored trigger, view, constraint, default or index; the helpers that the
  // metadata schema's own triggers and views call keep working under trusted_schema = OFF.
  DIRECT = 1u << 2,
  INNOCUOUS = 1u << 3,  // callable from anywhere: it reads only its arguments
};

constexpr int sqliteFlagsOf(unsigned flags) {
  return ((flags & DIRECT) != 0 ? SQLITE_DIRECTONLY : 0) | ((flags & INNOCUOUS) != 0 ? SQLITE_INNOCUOUS : 0);
}

// The provider is the block's (SqlRowBlock), given to the row when the surface is assembled.
constexpr SqlRegistration scalarRow(const char *name, int argCount, SqlScalar scalar, unsigned flags = 0) {
  return {name,
          argCount,
          scalar,
          nullptr,
          nullptr,
          (flags & CACHE) != 0,
          (flags & RELAXED) != 0,
          SqlProvider::SqlFunctions,
          sqliteFlagsOf(flags)};
}

constexpr SqlRegistration aggregateRow(const char *name, int argCount, SqlScalar step, SqlFinal final,
                                       unsigned flags = 0) {
  return {name,
          argCount,
          nullptr,
          step,
          final,
          (flags & CACHE) != 0,
          (flags & RELAXED) != 0,
          SqlProvider::SqlFunctions,
          sqliteFlagsOf(flags)};
}
}  // namespace registration

// Where a test makes the code of the surface fail: a program that defines testFault (a test
// does) has it called with the SQL name of the registered function, the name of the module
// callback ("module" inside a module's own code), or the name of a file reader's or writer's
// C entry, just before that runs (an aggregate's final call: just after); what it
// throws reaches the exception mapping of the wrappers as a fault of the code would. No
// library defines it, so in every other program the weak reference is null and nothing is
// called.
__attribute__((weak, visibility("hidden"))) void testFault(const char *where);
inline void faultPoint(const char *where) {
  if (testFault != nullptr) testFault(where);
}

namespace registry_detail {
// The SQL name of the innermost registered call running on this thread (set by the wrapper
// each row is registered with).
inline thread_local const char *tCalledName = nullptr;
}  // namespace registry_detail

// The SQL name the running registered function was called by (an alias, or another spelling
// of the same callback), for its messages; fallback when no registered call runs on this
// thread (a callback called from C).
inline const char *calledName(const char *fallback) {
  return registry_detail::tCalledName != nullptr ? registry_detail::tCalledName : fallback;
}

// Every row in registration order.
std::span<const SqlRegistration> sqlRegistrations();

// One virtual-table module of the surface: the name SQL knows it by (CREATE VIRTUAL TABLE ...
// USING name) and the function that registers it under that name, given the connection cache
// as the module's client data when the module needs it (initWithCache), else not (init).
struct VirtualModuleRow {
  const char *name;
  int (*init)(sqlite3 *db) = nullptr;
  int (*initWithCache)(sqlite3 *db, ConnectionCache *cache) = nullptr;
};

// Every module in registration order (after the SQL rows).
std::span<const VirtualModuleRow> virtualModuleRows();

// Registers every row on db (the relaxed group only on request) and the virtual-table modules.
// With releaseCache, SQLite calls it with the cache when the connection closes: the
// connection then owns the cache. Throws nothing: it makes no allocation of its own.
void registerSqlSurface(sqlite3 *db, ConnectionCache *cache, void (*releaseCache)(void *) = nullptr);

// The raster checks a raster library provided (quorvex_set_raster_checks), or NULL.
const quorvex_raster_checks *providedRasterChecks();

// 1 when the environment asks for the file-access group.
bool relaxedSecurityRequested();

}  // namespace quorvex

#endif
