// Refusing direct-only calls that a stored schema makes, the trust that stored file-backed
// virtual tables need, and the count of stored objects that would need either.
#include "quorvex/runtime/registry_guard.h"

#include <cstring>
#include <string>
#include <vector>

#include "quorvex/runtime/registry.h"

namespace quorvex {
namespace {

bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips blanks and comments from text[i]; the index of the next other character.
size_t skipBlanks(const char *text, size_t i) {
  for (;;) {
    while (blank(text[i])) i++;
    if (text[i] == '-' && text[i + 1] == '-') {
      while (text[i] != '\0' && text[i] != '\n') i++;
    } else if (text[i] == '/' && text[i + 1] == '*') {
      i += 2;
      while (text[i] != '\0' && !(text[i] == '*' && text[i + 1] == '/')) i++;
      if (text[i] != '\0') i += 2;
    } else {
      return i;
    }
  }
}

// The number of arguments of the call whose opening parenthesis is at text[open], or -1 when
// the text ends first.
int callArgumentCount(const char *text, size_t open) {
  int depth = 0, commas = 0;
  bool any = false;
  for (size_t i = open; text[i] != '\0'; i++) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (i++; text[i] != '\0' && text[i] != close; i++) {
      }
      if (text[i] == '\0') return -1;
      any = true;
    } else if (c == '-' && text[i + 1] == '-') {
      while (text[i + 1] != '\0' && text[i + 1] != '\n') i++;
    } else if (c == '/' && text[i + 1] == '*') {
      i += 2;
      while (text[i] != '\0' && !(text[i] == '*' && text[i + 1] == '/')) i++;
      if (text[i] == '\0') return -1;
      i++;
    } else if (c == '(') {
      if (depth++ > 0) any = true;
    } else if (c == ')') {
      if (--depth == 0) return any ? commas + 1 : 0;
    } else if (c == ',' && depth == 1) {
      commas++;
    } else if (!blank(c)) {
      any = true;
    }
  }
  return -1;
}

bool isRelaxedOrDirect(const SqlRegistration &r) { return r.relaxedOnly || (r.sqlFlags & SQLITE_DIRECTONLY) != 0; }

// The names that a stored trigger or view may not even mention: the file functions.
constexpr const char *kFileFunctions[] = {"BlobFromFile", "BlobToFile", "XB_LoadXML", "XB_StoreXML"};
constexpr const char *kFileModules[] = {"VirtualShape", "VirtualDbf", "VirtualText", "VirtualXL"};

bool containsNoCase(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (size_t i = 0; text[i] != '\0'; i++)
    if (sqlite3_strnicmp(text + i, word, static_cast<int>(n)) == 0) return true;
  return false;
}

// Whether the stored SQL calls any direct-only registration.
bool callsDirectOnly(const char *sql) {
  for (const SqlRegistration &r : sqlRegistrations())
    if (isRelaxedOrDirect(r) && sqlCallsFunction(sql, r.name, r.argCount)) return true;
  return false;
}

bool trustsSchemas(sqlite3 *db) {
  int on = 1;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &on) != SQLITE_OK) return false;
  return on != 0;
}

}  // namespace

bool sqlCallsFunction(const char *sql, const char *name, int argCount) {
  if (sql == nullptr || name == nullptr) return false;
  const size_t len = std::strlen(name);
  for (size_t i = 0; sql[i] != '\0'; i++) {
    if (sqlite3_strnicmp(sql + i, name, static_cast<int>(len)) != 0) continue;
    if ((i > 0 && wordChar(sql[i - 1])) || wordChar(sql[i + len])) continue;
    size_t j = i + len;
    if (sql[j] == '"' || sql[j] == '`' || sql[j] == ']') j++;
    j = skipBlanks(sql, j);
    if (sql[j] != '(') continue;
    if (argCount < 0) return true;
    const int args = callArgumentCount(sql, j);
    if (args < 0 || args == argCount) return true;
  }
  return false;
}

bool calledByApplication(sqlite3_context *context, const char *name, int argCount) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  for (sqlite3_stmt *stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (sqlite3_stmt_busy(stmt) && sqlCallsFunction(sqlite3_sql(stmt), name, argCount)) return true;
  }
  char *message = sqlite3_mprintf(
      "%s() cannot be called from a stored schema (a CHECK constraint, DEFAULT, generated column, index, view or "
      "trigger of a database): it may only be called by a statement of the application",
      name);
  if (message == nullptr) {
    sqlite3_result_error_nomem(context);
    return false;
  }
  sqlite3_result_error(context, message, -1);
  sqlite3_free(message);
  return false;
}

bool storedFileTableAllowed(sqlite3 *db, const char *module, char **error) {
  if (trustsSchemas(db)) return true;
  if (error != nullptr) {
    *error = sqlite3_mprintf(
        "[%s module] a table stored in the database may not open its file while PRAGMA trusted_schema is OFF: "
        "run PRAGMA trusted_schema = ON only for a database you trust, or create the table in this session",
        module);
  }
  return false;
}

bool definesFileTable(const char *sql) {
  if (sql == nullptr) return false;
  size_t i = skipBlanks(sql, 0);
  for (const char *word : {"CREATE", "VIRTUAL", "TABLE"}) {
    const size_t n = std::strlen(word);
    if (sqlite3_strnicmp(sql + i, word, static_cast<int>(n)) != 0 || wordChar(sql[i + n])) return false;
    i = skipBlanks(sql, i + n);
  }
  // the table name, perhaps "schema"."name", then USING
  for (;;) {
    if (sql[i] == '\0') return false;
    if (sqlite3_strnicmp(sql + i, "USING", 5) == 0 && (i == 0 || !wordChar(sql[i - 1])) && !wordChar(sql[i + 5])) break;
    if (sql[i] == '"' || sql[i] == '`' || sql[i] == '[' || sql[i] == '\'') {
      const char close = sql[i] == '[' ? ']' : sql[i];
      for (i++; sql[i] != '\0' && sql[i] != close; i++) {
      }
      if (sql[i] == '\0') return false;
    }
    i++;
  }
  i = skipBlanks(sql, i + 5);
  if (sql[i] == '"' || sql[i] == '`' || sql[i] == '[' || sql[i] == '\'') i++;
  size_t end = i;
  while (wordChar(sql[end])) end++;
  for (const char *module : kFileModules) {
    if (std::strlen(module) == end - i && sqlite3_strnicmp(sql + i, module, static_cast<int>(end - i)) == 0)
      return true;
  }
  return false;
}

int countUnsafeStoredObjects(sqlite3 *db) {
  std::vector<std::string> schemas;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return -1;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW)
    schemas.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  int count = 0;
  for (const std::string &schema : schemas) {
    char *sql = sqlite3_mprintf("SELECT type, sql FROM \"%w\".sqlite_master WHERE sql IS NOT NULL", schema.c_str());
    if (sql == nullptr) return -1;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return -1;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
      if (type == nullptr || text == nullptr) continue;
      bool unsafe = callsDirectOnly(text);
      if (!unsafe && (std::strcmp(type, "trigger") == 0 || std::strcmp(type, "view") == 0)) {
        for (const char *name : kFileFunctions) unsafe = unsafe || containsNoCase(text, name);
      }
      if (!unsafe && std::strcmp(type, "table") == 0) unsafe = definesFileTable(text);
      if (unsafe) count++;
    }
    sqlite3_finalize(stmt);
  }
  return count;
}

}  // namespace quorvex
