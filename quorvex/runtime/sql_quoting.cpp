// Judging, quoting and unquoting SQL names and literals for generated SQL, and the
// statement log of spatial databases.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/runtime.h"
#include "quorvex/runtime/text_copy.h"

namespace {

// The word lists are kept filled to the line.
// clang-format off
// The reserved words of SQLite.
const char *const kSqliteReserved[] = {
    "ALL", "ALTER", "AND", "AS", "AUTOINCREMENT", "BETWEEN", "BLOB", "BY", "CASE", "CHECK", "COLLATE",
    "COMMIT", "CONSTRAINT", "CREATE", "CROSS", "DATE", "DATETIME", "DEFAULT", "DEFERRABLE", "DELETE",
    "DISTINCT", "DOUBLE", "DROP", "ELSE", "ESCAPE", "EXCEPT", "FOREIGN", "FROM", "FULL", "GLOB",
    "GROUP", "HAVING", "IN", "INDEX", "INNER", "INSERT", "INTEGER", "INTERSECT", "INTO", "IS", "ISNULL",
    "JOIN", "KEY", "LEFT", "LIKE", "LIMIT", "MATCH", "NATURAL", "NOT", "NOTNULL", "NULL", "ON", "OR",
    "ORDER", "OUTER", "PRAGMA", "PRIMARY", "REFERENCES", "REPLACE", "RIGHT", "ROLLBACK", "SELECT",
    "SET", "TABLE", "TEMP", "TEMPORARY", "THEN", "TEXT", "TIMESTAMP", "TO", "TRANSACTION", "UNION",
    "UNIQUE", "UPDATE", "USING", "VALUES", "VIEW", "WHEN", "WHERE"};

// The reserved words of standard SQL.
const char *const kSqlReserved[] = {
    "ABSOLUTE", "ACTION", "ADD", "AFTER", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "ARRAY",
    "AS", "ASC", "ASENSITIVE", "ASSERTION", "ASYMMETRIC", "AT", "ATOMIC", "AUTHORIZATION", "AVG",
    "BEFORE", "BEGIN", "BETWEEN", "BIGINT", "BINARY", "BIT", "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH",
    "BREADTH", "BY", "CALL", "CALLED", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR",
    "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLOB", "CLOSE", "COALESCE", "COLLATE",
    "COLLATION", "COLUMN", "COMMIT", "CONDITION", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS",
    "CONSTRUCTOR", "CONTAINS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS",
    "CUBE", "CURRENT", "CURRENT_DATE", "CURRENT_DEFAULT_TRANSFORM_GROUP", "CURRENT_PATH",
    "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSFORM_GROUP_FOR_TYPE",
    "CURRENT_USER", "CURSOR", "CYCLE", "DATA", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DEPTH", "DEREF", "DESC", "DESCRIBE", "DESCRIPTOR",
    "DETERMINISTIC", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DO", "DOMAIN", "DOUBLE", "DROP",
    "DYNAMIC", "EACH", "ELEMENT", "ELSE", "ELSEIF", "END", "EQUALS", "ESCAPE", "EXCEPT", "EXCEPTION",
    "EXEC", "EXECUTE", "EXISTS", "EXIT", "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FILTER", "FIRST",
    "FLOAT", "FOR", "FOREIGN", "FOUND", "FREE", "FROM", "FULL", "FUNCTION", "GENERAL", "GET", "GLOBAL",
    "GO", "GOTO", "GRANT", "GROUP", "GROUPING", "HANDLER", "HAVING", "HOLD", "HOUR", "IDENTITY", "IF",
    "IMMEDIATE", "IN", "INDICATOR", "INITIALLY", "INNER", "INOUT", "INPUT", "INSENSITIVE", "INSERT",
    "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION", "ITERATE", "JOIN", "KEY",
    "LANGUAGE", "LARGE", "LAST", "LATERAL", "LEADING", "LEAVE", "LEFT", "LEVEL", "LIKE", "LOCAL",
    "LOCALTIME", "LOCALTIMESTAMP", "LOCATOR", "LOOP", "LOWER", "MAP", "MATCH", "MAX", "MEMBER", "MERGE",
    "METHOD", "MIN", "MINUTE", "MODIFIES", "MODULE", "MONTH", "MULTISET", "NAMES", "NATIONAL",
    "NATURAL", "NCHAR", "NCLOB", "NEW", "NEXT", "NO", "NONE", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OBJECT", "OCTET_LENGTH", "OF", "OLD", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "ORDINALITY",
    "OUT", "OUTER", "OUTPUT", "OVER", "OVERLAPS", "PAD", "PARAMETER", "PARTIAL", "PARTITION", "PATH",
    "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES", "PROCEDURE",
    "PUBLIC", "RANGE", "READ", "READS", "REAL", "RECURSIVE", "REF", "REFERENCES", "REFERENCING",
    "RELATIVE", "RELEASE", "REPEAT", "RESIGNAL", "RESTRICT", "RESULT", "RETURN", "RETURNS", "REVOKE",
    "RIGHT", "ROLE", "ROLLBACK", "ROLLUP", "ROUTINE", "ROW", "ROWS", "SAVEPOINT", "SCHEMA", "SCOPE",
    "SCROLL", "SEARCH", "SECOND", "SECTION", "SELECT", "SENSITIVE", "SESSION", "SESSION_USER", "SET",
    "SETS", "SIGNAL", "SIMILAR", "SIZE", "SMALLINT", "SOME", "SPACE", "SPECIFIC", "SPECIFICTYPE", "SQL",
    "SQLCODE", "SQLERROR", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "START", "STATE", "STATIC",
    "SUBMULTISET", "SUBSTRING", "SUM", "SYMMETRIC", "SYSTEM", "SYSTEM_USER", "TABLE", "TABLESAMPLE",
    "TEMPORARY", "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TREAT", "TRIGGER", "TRIM", "TRUE", "UNDER", "UNDO",
    "UNION", "UNIQUE", "UNKNOWN", "UNNEST", "UNTIL", "UPDATE", "UPPER", "USAGE", "USER", "USING",
    "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "WHEN", "WHENEVER", "WHERE", "WHILE", "WINDOW",
    "WITH", "WITHIN", "WITHOUT", "WORK", "WRITE", "YEAR", "ZONE"};
// clang-format on

bool equalsNoCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    // The casts matter: std::tolower is undefined for negative values, which bytes from 0x80 up
    // would be where char is signed.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // The loop stops at the end of the shorter text, so the two bytes match here only when both
  // texts ended. "KEY" against "KEYS" compares the terminator with 'S' and gives false.
  return *a == *b;
}

// Taking the array by reference keeps its length N, so the lists need no terminating entry. A name
// matches only as a whole word, and a null name counts as not listed.
template <size_t N>
int inList(const char *name, const char *const (&words)[N]) {
  if (name == nullptr) return 0;
  for (const char *w : words) {
    if (equalsNoCase(name, w)) return 1;
  }
  return 0;
}

// Length without the trailing blanks (0x20 only).
size_t trimmedLength(const char *text) {
  // Testing len before reading text[len - 1] keeps an empty or all-blank text from reading before
  // its start; both give 0.
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') len--;
  return len;
}

// Judged from the columns of geometry_columns and spatial_ref_sys: only the current
// metadata layout has the statement log. Legacy and FDO layouts are tried first and win.
bool tableColumns(sqlite3 *db, const char *sql, bool (&seen)[16], const char *const *names, size_t count) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    // After a failed prepare stmt is null, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Result column 1 of table_info is the column's name; column 0 is its position.
    const char *col = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
    if (col == nullptr) continue;
    for (size_t i = 0; i < count; i++) {
      // The position in names is the position in seen, so count must not exceed the 16 flags.
      // Columns outside names are ignored.
      if (equalsNoCase(col, names[i])) seen[i] = true;
    }
  }
  sqlite3_finalize(stmt);
  // A step that ended in an error may have left seen half filled, so only a complete read counts.
  return rc == SQLITE_DONE;
}

// Both log functions ask this before they touch the log table. The answer is worked out from the
// schema on each call, so a layout changed in between is noticed.
bool hasCurrentMetadataLayout(sqlite3 *db) {
  static const char *const kGeomCols[] = {"f_table_name", "f_geometry_column",     "type",          "coord_dimension",
                                          "srid",         "spatial_index_enabled", "geometry_type", "geometry_format"};
  static const char *const kSrsCols[] = {"srid", "auth_name", "auth_srid", "ref_sys_name", "proj4text", "srtext"};
  // The flags follow the order of the name arrays above: g[2] is "type", g[5]
  // "spatial_index_enabled", g[6] "geometry_type", g[7] "geometry_format". Reordering an array
  // changes the meaning of the three tests below.
  bool g[16] = {}, s[16] = {};
  if (!tableColumns(db, "PRAGMA table_info(geometry_columns)", g, kGeomCols, 8)) return false;
  if (!tableColumns(db, "PRAGMA table_info(spatial_ref_sys)", s, kSrsCols, 6)) return false;
  bool legacy = g[0] && g[1] && g[2] && g[3] && g[4] && g[5] && s[0] && s[1] && s[2] && s[3] && s[4];
  bool fdo = g[0] && g[1] && g[6] && g[3] && g[4] && g[7] && s[0] && s[1] && s[2] && s[5];
  bool current = g[0] && g[1] && g[6] && g[3] && g[4] && g[5] && s[0] && s[1] && s[2] && s[3] && s[4] && s[5];
  // Extra columns do not hurt a match, so one table can satisfy several layouts. With all current
  // columns plus "type", legacy is true as well and the answer is false.
  return !legacy && !fdo && current;
}

}  // namespace

extern "C" {

// Gives 1 for a name that is not plain ASCII letters, digits and underscores starting with a
// letter: "roads_2" gives 0, "2roads" and "_roads" give 1. Null and empty names are illegal too.
int veskIllegalSqlName(const char *name) {
  if (name == nullptr || *name == '\0') return 1;
  for (const char *p = name; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Written as explicit ranges, the test does not depend on the locale, and every byte of a
    // multibyte UTF-8 character fails it.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return 1;
  }
  unsigned char first = static_cast<unsigned char>(name[0]);
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return 1;
  return 0;
}

// Reserved words are judged apart from the spelling rules of veskIllegalSqlName: "select" gives 1
// here although its characters are legal.
int veskIsReservedSqliteName(const char *name) { return inList(name, kSqliteReserved); }
int veskIsReservedSqlName(const char *name) { return inList(name, kSqlReserved); }

// Removes the enclosing quotes and halves doubled ones inside, so "a""b" becomes a"b. A lone quote
// followed by another character, as in "a"b", gives null, as do null input and failed allocation.
char *veskDequotedSql(const char *value) {
  if (value == nullptr) return nullptr;
  size_t len = std::strlen(value);
  char quote = 0;
  if (len > 0 && value[0] == '"' && value[len - 1] == '"')
    quote = '"';
  else if (len > 0 && value[0] == '\'' && value[len - 1] == '\'')
    quote = '\'';
  // Text without the same quote at both ends comes back as an unchanged copy, so the caller frees
  // the result in either case.
  if (quote == 0) return quorvex::copyText(value, len);
  // Dequoting only drops bytes, so the input's length plus the terminator is always enough.
  char *out = static_cast<char *>(std::malloc(len + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  // True after an inner quote whose partner has not been seen yet; the quote is written once, when
  // the partner arrives.
  bool pending = false;
  for (size_t i = 0; i < len; i++) {
    char c = value[i];
    if (pending) {
      if (c != quote) {
        std::free(out);
        return nullptr;
      }
      out[n++] = c;
      pending = false;
    } else if (c == quote) {
      // The first and last bytes are the enclosing quotes and are dropped without waiting for a
      // partner.
      if (i != 0 && i != len - 1) pending = true;
    } else {
      out[n++] = c;
    }
  }
  out[n] = '\0';
  return out;
}

// Only doubles the chosen quote inside the text; the enclosing quotes are left to the caller. With
// VESK_SINGLE_QUOTE, it's becomes it''s. A quote code other than the two defined ones gives null.
char *veskQuotedSql(const char *value, int quote) {
  if (value == nullptr) return nullptr;
  char q;
  if (quote == VESK_SINGLE_QUOTE)
    q = '\'';
  else if (quote == VESK_DOUBLE_QUOTE)
    q = '"';
  else
    return nullptr;
  // Names and values are quoted exactly as given: trimming would let "roads " reach "roads".
  size_t len = std::strlen(value);
  // Counting first gives the exact size: it's has 4 bytes and 1 quote, so 4 + 1 + 1 = 6 bytes are
  // allocated, terminator included.
  size_t extra = 0;
  for (size_t i = 0; i < len; i++) {
    if (value[i] == q) extra++;
  }
  char *out = static_cast<char *>(std::malloc(len + extra + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    out[n++] = value[i];
    if (value[i] == q) out[n++] = q;
  }
  out[n] = '\0';
  return out;
}

char *veskSingleQuotedSql(const char *value) { return veskQuotedSql(value, VESK_SINGLE_QUOTE); }
char *veskDoubleQuotedSql(const char *value) { return veskQuotedSql(value, VESK_DOUBLE_QUOTE); }

// Trimming comes first, so the blanks it removes offset part of the growth. The text then grows by
// one byte for each single quote: "it's" followed by two blanks is cut to 4 bytes and ends as the
// 5 of "it''s".
void veskCleanSqlString(char *value) {
  if (value == nullptr) return;
  value[trimmedLength(value)] = '\0';
  char *rebuilt = veskSingleQuotedSql(value);
  if (rebuilt == nullptr) return;
  std::strcpy(value, rebuilt);
  std::free(rebuilt);
}

// The id handed back is what veskUpdateSqlLog takes once the statement has finished. It stays -1
// when the layout has no log, memory runs out or the insert fails.
void veskInsertIntoSqlLog(sqlite3 *db, const char *user_agent, const char *sql_statement, sqlite3_int64 *sqllog_pk) {
  if (sqllog_pk == nullptr) return;
  *sqllog_pk = -1;
  if (!hasCurrentMetadataLayout(db)) return;
  // %Q adds the enclosing quotes, doubles inner ones and writes a null pointer as the word NULL,
  // so the logged statement may hold any quotes. The doubled %% reach strftime as single percent
  // signs.
  char *sql = sqlite3_mprintf(
      "INSERT INTO sql_statements_log (id, time_start, user_agent, sql_statement) VALUES "
      "(NULL, strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), %Q, %Q)",
      user_agent, sql_statement);
  if (sql == nullptr) return;
  // The row id is read straight after the insert, before another insert on this connection can
  // replace it.
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) *sqllog_pk = sqlite3_last_insert_rowid(db);
  sqlite3_free(sql);
}

// Completes the row that veskInsertIntoSqlLog began. An id that matches no row changes nothing,
// and the outcome of the update is not reported to the caller.
void veskUpdateSqlLog(sqlite3 *db, sqlite3_int64 sqllog_pk, int success, const char *errMsg) {
  if (!hasCurrentMetadataLayout(db)) return;
  char *sql;
  // Any nonzero success takes this branch, where errMsg is ignored and the cause is the fixed text
  // 'success'.
  if (success) {
    sql = sqlite3_mprintf(
        "UPDATE sql_statements_log SET time_end = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), "
        "success = 1, error_cause = 'success' WHERE id = %lld",
        sqllog_pk);
  } else {
    // The message goes through %Q because error texts often contain quotes; a null message is
    // stored as 'UNKNOWN' rather than as SQL NULL.
    sql = sqlite3_mprintf(
        "UPDATE sql_statements_log SET time_end = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), "
        "success = 0, error_cause = %Q WHERE id = %lld",
        errMsg != nullptr ? errMsg : "UNKNOWN", sqllog_pk);
  }
  if (sql == nullptr) return;
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_free(sql);
}

}  // extern "C"
