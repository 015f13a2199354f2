// Internal: the ordered table of the extension's SQL registrations.
#ifndef QUORVEX_RUNTIME_REGISTRY_H
#define QUORVEX_RUNTIME_REGISTRY_H

#include <sqlite3.h>

#include <cstddef>

namespace quorvex {

// The subsystem whose callbacks serve a registration.
enum class SqlProvider { Runtime, GeoPackageBinary, Metadata, Xml, SqlFunctions };

struct SqlRegistration {
  const char *name;
  int argCount;
  void (*scalar)(sqlite3_context *, int, sqlite3_value **);
  void (*step)(sqlite3_context *, int, sqlite3_value **);
  void (*final)(sqlite3_context *);
  bool withCache;    // the connection cache is the user data
  bool relaxedOnly;  // file access: only when QUORVEX_SECURITY is "relaxed"
  SqlProvider provider;
  int sqlFlags = 0;  // SQLITE_DIRECTONLY or SQLITE_INNOCUOUS, added to SQLITE_ANY
};

inline constexpr size_t kSqlRegistrationCount = 808;

// kSqlRegistrationCount rows in registration order.
const SqlRegistration *sqlRegistrations();

// 1 when the environment asks for the file-access group.
bool relaxedSecurityRequested();

}  // namespace quorvex

#endif
