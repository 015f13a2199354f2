// The FDO/OGR metadata layout: its two tables, the registration of geometry columns with
// their storage format, and the VirtualFDO wrappers ("fdo_<table>") over every registered
// table. Each call runs in a savepoint of its own, so a failing call leaves nothing behind
// and a caller's transaction is never ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/metadata/metadata.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/encodings/fdo_forms.hpp"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

namespace {

// The administration savepoint, kept or undone by one call.
class Savepoint {
 public:
  explicit Savepoint(sqlite3 *db) : savepoint_(db) {}
  // InitFDOSpatialMetaData asks this before its first statement and answers 0 when no savepoint is
  // active.
  bool started() const { return savepoint_.active(); }
  // Keeps the work (commit) or undoes it; true when the work was kept.
  bool finish(bool keep) {
    // Without an active savepoint there is nothing to keep or undo, so the answer is false even
    // for keep = true.
    if (!savepoint_.active()) return false;
    if (keep) return savepoint_.commit();
    savepoint_.rollback();
    return false;
  }

 private:
  // A caller that returns early, or is left by an exception, never reaches finish() and relies on
  // this member's destructor to undo the work.
  AdminSavepoint savepoint_;
};

// Table and column names cannot be bound as statement parameters, so they are pasted into the SQL
// through this helper. The returned string is released with free(), not sqlite3_free(); a null
// result becomes an empty string.
std::string quoted(const char *name) {
  char *q = veskDoubleQuotedSql(name);
  std::string out = q != nullptr ? q : "";
  free(q);
  return out;
}

// These tests look at the storage class and convert nothing: the text '4326' is not an integer
// here, and neither is the real 2.0.
bool isText(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_TEXT; }
bool isInteger(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_INTEGER; }
const char *text(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// 1 WKT, 2 WKB, 3 FGF, 4 QUORVEX, 0 other.
int formatCode(const char *f) {
  // The position fixes the code: "wkb" matches index 1 and gives 2. recoverFDOGeomColumn picks its
  // decoder by these codes and registerColumn uses them as an index into its own kNames, so the
  // order has to agree in all three places.
  static const char *const kNames[] = {"WKT", "WKB", "FGF", "QUORVEX"};
  for (int i = 0; i < 4; i++)
    if (sqlite3_stricmp(f, kNames[i]) == 0) return i + 1;
  return 0;
}

// The two names are borrowed from the SQL arguments, not copied, so a ColumnArgs must not outlive
// the function call that filled it.
struct ColumnArgs {
  const char *table = nullptr;
  const char *column = nullptr;
  int srid = 0, type = 0, dims = 0, format = 0;
};

// The argument checks of AddFDOGeometryColumn and RecoverFDOGeometryColumn.
bool readColumnArgs(const char *fn, sqlite3_value **argv, bool recover, ColumnArgs &a) {
  static const char *const kLabels[] = {"1 [table_name] is not of the String type",
                                        "2 [column_name] is not of the String type",
                                        "3 [SRID] is not of the Integer type",
                                        "4 [geometry_type] is not of the Integer type",
                                        "5 [dimension] is not of the Integer type",
                                        "6 [geometry_format] is not of the String type"};
  // Entry i here and in kLabels both describe argv[i]. The first argument of the wrong type is
  // reported and ends the check, so the values below are read only once all six types are right.
  const bool wantText[] = {true, true, false, false, false, true};
  for (int i = 0; i < 6; i++) {
    if (wantText[i] ? !isText(argv[i]) : !isInteger(argv[i])) {
      quorvex::logMessage("%s() error: argument %s\n", fn, kLabels[i]);
      return false;
    }
  }
  a.table = text(argv[0]);
  a.column = text(argv[1]);
  a.srid = sqlite3_value_int(argv[2]);
  // Type and dimension are read as 64-bit values so that the range checks see the whole number.
  // Read as an int, 4294967297 would be cut to 1 and pass; here it is refused.
  const sqlite3_int64 type = sqlite3_value_int64(argv[3]);
  const sqlite3_int64 dims = sqlite3_value_int64(argv[4]);
  a.format = formatCode(text(argv[5]));
  // Only the plain class codes are accepted. A code with a dimension offset such as 1003 is
  // refused, because the dimension travels in an argument of its own.
  if (type < 1 || type > 7) {
    quorvex::logMessage("%s() error: argument 4 [geometry_type] has an illegal value\n", fn);
    return false;
  }
  if (dims < 2 || dims > 4) {
    quorvex::logMessage("%s() error: argument 5 [dimension] current version only accepts dimension=2,3,4\n", fn);
    return false;
  }
  if (a.format == 0) {
    quorvex::logMessage("%s() error: argument 6 [geometry_format] has to be one of: %s\n", fn,
                        recover ? "WKT,WKB,FGF" : "WKT,WKB,FGF,QUORVEX");
    return false;
  }
  a.type = static_cast<int>(type);
  a.dims = static_cast<int>(dims);
  return true;
}

// 1 the table exists, 0 it does not, -1 the lookup failed (reported).
int tableExists(sqlite3 *db, const char *fn, const char *table) {
  // The comparison ignores case, and the filter on type means that a view of the same name counts
  // as not existing. %Q quotes the name as a string literal and escapes the quotes inside it.
  char *sql = sqlite3_mprintf("SELECT name FROM sqlite_master WHERE type = 'table' AND Upper(name) = Upper(%Q)", table);
  if (sql == nullptr) return -1;
  char **results = nullptr;
  int rows = 0, cols = 0;
  char *err = nullptr;
  const int rc = sqlite3_get_table(db, sql, &results, &rows, &cols, &err);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    quorvex::logMessage("%s: \"%s\"\n", fn, err != nullptr ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return -1;
  }
  sqlite3_free_table(results);
  // The row count leaves out the header row that sqlite3_get_table puts first, so 0 means no
  // match.
  if (rows < 1) {
    quorvex::logMessage("%s() error: table '%s' does not exist\n", fn, table);
    return 0;
  }
  return 1;
}

bool execReported(sqlite3 *db, const char *fn, const char *sql) {
  char *err = nullptr;
  if (quorvex::metadata::adminExec(db, sql, &err) == SQLITE_OK) return true;
  // The error text may be null even though the statement failed, in which case the connection's
  // last message is logged; sqlite3_free accepts the null.
  quorvex::logMessage("%s() error: \"%s\"\n", fn, err != nullptr ? err : sqlite3_errmsg(db));
  sqlite3_free(err);
  return false;
}

// The format must be 1 to 4, as readColumnArgs guarantees, since it indexes kNames. An SRID of 0
// or below is stored as -1, so 0 and -5 both become -1 while 4326 stays. The names are stored as
// the caller spelled them, which is why DiscardFDOGeometryColumn compares them without regard to
// case.
bool registerColumn(sqlite3 *db, const char *fn, const ColumnArgs &a) {
  static const char *const kNames[] = {"", "WKT", "WKB", "FGF", "QUORVEX"};
  char *sql = sqlite3_mprintf(
      "INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
      "geometry_format) VALUES (%Q, %Q, %d, %d, %d, %Q)",
      a.table, a.column, a.type, a.dims, a.srid <= 0 ? -1 : a.srid, kNames[a.format]);
  if (sql == nullptr) return false;
  const bool ok = execReported(db, fn, sql);
  sqlite3_free(sql);
  return ok;
}

// Every stored value of the column decodes by the declared format into a geometry of the
// class (and, for internal BLOBs, which carry one, of the SRID).
int recoverFDOGeomColumn(sqlite3 *db, const ColumnArgs &a) {
  // The scan stops at the first value that does not fit. A table without rows passes, as nothing
  // contradicts the declaration, while a NULL value matches neither decoding branch below, leaves
  // geom null and fails the column.
  const std::string sql = "SELECT " + quoted(a.column) + " FROM " + quoted(a.table);
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("recoverFDOGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return 0;
  }
  bool ok = true;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // A step that ends in an error must not pass for the end of the rows, or a half-read column
    // would count as valid.
    if (rc != SQLITE_ROW) {
      quorvex::logMessage("recoverFDOGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
      ok = false;
      break;
    }
    const int type = sqlite3_column_type(stmt, 0);
    veskGeomColl *geom = nullptr;
    bool sridKnown = false;
    if (a.format == 1 && type == SQLITE_TEXT) {
      const char *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
      // Text declared with three dimensions goes through fdoAddWktZTags before it is parsed. The
      // tagged copy is owned here and freed after parsing; if there is none, geom stays null and
      // the value fails.
      if (a.dims == 3) {
        char *tagged = quorvex::fdo::fdoAddWktZTags(t);
        if (tagged != nullptr) geom = veskParseWkt(tagged, -1);
        free(tagged);
      } else {
        geom = veskParseWkt(t, -1);
      }
    } else if (a.format != 1 && type == SQLITE_BLOB) {
      // The bytes belong to the statement and last only until its next step, so they are decoded
      // within this round of the loop.
      const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
      const auto size = static_cast<unsigned int>(sqlite3_column_bytes(stmt, 0));
      if (a.format == 2) geom = veskFromWkb(blob, size);
      if (a.format == 3) geom = veskFromFgf(blob, size);
      if (a.format == 4) {
        geom = veskFromQuorvexBlobWkb(blob, size);
        sridKnown = true;
      }
    }
    // The remainder by 1000 strips a dimension offset from the class: 1003 and 3 both match a
    // declared type of 3.
    const bool fits = geom != nullptr && (!sridKnown || geom->Srid == a.srid) &&
                      veskGeometryType(geom) % 1000 == a.type;
    if (geom != nullptr) veskFreeGeomColl(geom);
    if (!fits) {
      ok = false;
      break;
    }
  }
  sqlite3_finalize(stmt);
  return ok ? 1 : 0;
}

// The names of the tables registered in geometry_columns, or false.
bool registeredTables(sqlite3 *db, std::vector<std::string> &out) {
  char **results = nullptr;
  int rows = 0, cols = 0;
  if (sqlite3_get_table(db, "SELECT DISTINCT f_table_name FROM geometry_columns", &results, &rows, &cols, nullptr) !=
      SQLITE_OK)
    return false;
  // Entry 0 is the column heading, so the data starts at row 1: with one column, the first name is
  // results[1]. NULL names are skipped. The rest are copied, so no query is still reading
  // geometry_columns when the callers drop and create wrappers.
  for (int i = 1; i <= rows; i++)
    if (results[i * cols] != nullptr) out.emplace_back(results[i * cols]);
  sqlite3_free_table(results);
  return true;
}

// Skips blanks and SQL comments.
const char *skipSpace(const char *p) {
  // Blanks and comments may alternate, so the loop goes round until neither is found. A line
  // comment stops at its newline, which the next round skips as a blank.
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') p++;
    if (p[0] == '-' && p[1] == '-') {
      while (*p != '\0' && *p != '\n') p++;
    } else if (p[0] == '/' && p[1] == '*') {
      // A block comment that is never closed runs to the end of the text, where identifier() then
      // yields an empty word.
      const char *end = std::strstr(p + 2, "*/");
      p = end != nullptr ? end + 2 : p + std::strlen(p);
    } else {
      return p;
    }
  }
}

// One identifier (bare, "quoted", `quoted` or [bracketed]) into out; the position after it.
const char *identifier(const char *p, std::string &out) {
  // When the character at p cannot belong to a name, such as '(' or '.', out stays empty and p
  // does not move; callers notice by comparing the word. No branch steps past the terminating
  // zero, so calling again at the end of the text is harmless.
  out.clear();
  if (*p == '"' || *p == '`') {
    const char q = *p++;
    while (*p != '\0') {
      // A doubled quote stands for one quote inside the name: "a""b" is read as a"b. The first of
      // the pair is skipped and the second appended; a quote not followed by another ends the
      // name.
      if (*p == q) {
        if (p[1] != q) return p + 1;
        p++;
      }
      out += *p++;
    }
    return p;
  }
  if (*p == '[') {
    p++;
    while (*p != '\0' && *p != ']') out += *p++;
    return *p == ']' ? p + 1 : p;
  }
  // Bytes from 0x80 up are taken as part of the name, so UTF-8 letters stay whole. The cast is
  // needed because plain char may be signed, which would make these bytes negative.
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_' ||
         static_cast<unsigned char>(*p) >= 0x80)
    out += *p++;
  return p;
}

// True when name is a virtual table of the VirtualFDO module: read from the statement that
// created it, "CREATE VIRTUAL TABLE [IF NOT EXISTS] [schema.]name USING module".
bool isFdoWrapper(sqlite3 *db, const std::string &name) {
  char *sql =
      sqlite3_mprintf("SELECT sql FROM sqlite_master WHERE type = 'table' AND Lower(name) = Lower(%Q)", name.c_str());
  if (sql == nullptr) return false;
  sqlite3_stmt *stmt = nullptr;
  bool yes = false;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
      sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
    // The text belongs to the statement, so the statement is finalized only after the parsing is
    // done.
    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    std::string word;
    const char *const kHead[] = {"CREATE", "VIRTUAL", "TABLE"};
    bool ok = true;
    for (const char *kw : kHead) {
      p = identifier(skipSpace(p), word);
      if (sqlite3_stricmp(word.c_str(), kw) != 0) ok = false;
    }
    if (ok) {
      // The word after TABLE is either IF or already the name. After IF, the three reads take NOT,
      // EXISTS and then the name, so both forms arrive at the same place.
      p = identifier(skipSpace(p), word);
      if (sqlite3_stricmp(word.c_str(), "IF") == 0) {
        p = identifier(skipSpace(p), word);
        p = identifier(skipSpace(p), word);
        p = identifier(skipSpace(p), word);
      }
      p = skipSpace(p);
      // A dot shows that the word just read was the schema, and the name itself follows. For
      // CREATE VIRTUAL TABLE "fdo_roads" USING VirtualFDO("roads") there is no dot: the next word
      // is USING, and the module name after it ends at the parenthesis.
      if (*p == '.') p = identifier(skipSpace(p + 1), word);
      p = identifier(skipSpace(p), word);
      if (sqlite3_stricmp(word.c_str(), "USING") == 0) {
        identifier(skipSpace(p), word);
        yes = sqlite3_stricmp(word.c_str(), "VirtualFDO") == 0;
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  return yes;
}

// 1 when a table or view of that name exists.
bool schemaObjectExists(sqlite3 *db, const std::string &name) {
  // The query does not filter on type, so an index or trigger of that name counts as well. When
  // the query cannot be built or prepared the answer is true: the name is then treated as taken.
  char *sql = sqlite3_mprintf("SELECT 1 FROM sqlite_master WHERE Lower(name) = Lower(%Q)", name.c_str());
  if (sql == nullptr) return true;
  sqlite3_stmt *stmt = nullptr;
  bool found = true;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  return found;
}

// Drops the wrapper fdo_<table> when it is one of this module's; true when nothing of that
// name is left to block a new wrapper (dropped, or never there).
bool dropWrapper(sqlite3 *db, const std::string &wrapper, bool &dropped) {
  dropped = false;
  if (!schemaObjectExists(db, wrapper)) return true;
  // This is also false when the lookup itself fails, so an object is dropped only after its own
  // statement has shown it to be a wrapper.
  if (!isFdoWrapper(db, wrapper)) return false;
  const std::string sql = "DROP TABLE IF EXISTS " + quoted(wrapper.c_str());
  if (quorvex::metadata::adminExec(db, sql.c_str(), nullptr) != SQLITE_OK) return false;
  // Tells a wrapper that was removed from one that was never there; both return true, but
  // AutoFDOStop counts only the first.
  dropped = true;
  return true;
}

}  // namespace

static void fnct_InitFDOSpatialMetaData(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  Savepoint sp(db);
  if (!sp.started()) {
    quorvex::logMessage("InitFDOSpatiaMetaData() error: \"%s\"\n", sqlite3_errmsg(db));
    sqlite3_result_int(context, 0);
    return;
  }
  const char *statements[] = {
      "CREATE TABLE spatial_ref_sys (\nsrid INTEGER PRIMARY KEY,\nauth_name TEXT,\nauth_srid INTEGER,\nsrtext TEXT)",
      "CREATE TABLE geometry_columns (\nf_table_name TEXT,\nf_geometry_column TEXT,\ngeometry_type INTEGER,\n"
      "coord_dimension INTEGER,\nsrid INTEGER,\ngeometry_format TEXT)"};
  // The statements have no IF NOT EXISTS, so a call on a database that already has one of the
  // tables fails and returns 0. If only the second fails, the rollback takes away the table the
  // first one made.
  for (const char *sql : statements) {
    char *err = nullptr;
    if (quorvex::metadata::adminExec(db, sql, &err) != SQLITE_OK) {
      quorvex::logMessage("InitFDOSpatiaMetaData() error: \"%s\"\n", err != nullptr ? err : sqlite3_errmsg(db));
      sqlite3_free(err);
      sp.finish(false);
      sqlite3_result_int(context, 0);
      return;
    }
  }
  sqlite3_result_int(context, sp.finish(true) ? 1 : 0);
}

static void fnct_AddFDOGeometryColumn(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  ColumnArgs a;
  if (!readColumnArgs("AddFDOGeometryColumn", argv, false, a)) {
    sqlite3_result_int(context, 0);
    return;
  }
  Savepoint sp(db);
  if (tableExists(db, "AddFDOGeometryColumn", a.table) != 1) {
    sqlite3_result_int(context, 0);
    return;
  }
  // The column is declared BLOB whatever the format. That affinity converts nothing, so WKT stays
  // stored as text, the type recoverFDOGeomColumn expects for it.
  const std::string alter = "ALTER TABLE " + quoted(a.table) + " ADD COLUMN " + quoted(a.column) + " BLOB";
  const bool ok = execReported(db, "AddFDOGeometryColumn", alter.c_str()) &&
                  registerColumn(db, "AddFDOGeometryColumn", a);
  // The new column and its registration stand or fall together: if the insert fails, the rollback
  // removes the added column too.
  sp.finish(ok);
  sqlite3_result_int(context, ok ? 1 : 0);
}

static void fnct_RecoverFDOGeometryColumn(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  ColumnArgs a;
  if (!readColumnArgs("RecoverFDOGeometryColumn", argv, true, a)) {
    sqlite3_result_int(context, 0);
    return;
  }
  Savepoint sp(db);
  if (tableExists(db, "RecoverFDOGeometryColumn", a.table) != 1) {
    sqlite3_result_int(context, 0);
    return;
  }
  // The whole column is checked before its row is inserted, so one unfit value leaves
  // geometry_columns as it was.
  if (!recoverFDOGeomColumn(db, a)) {
    quorvex::logMessage("RecoverFDOGeometryColumn(): validation failed\n");
    sqlite3_result_int(context, 0);
    return;
  }
  const bool ok = registerColumn(db, "RecoverFDOGeometryColumn", a);
  sp.finish(ok);
  sqlite3_result_int(context, ok ? 1 : 0);
}

static void fnct_DiscardFDOGeometryColumn(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  if (!isText(argv[0])) {
    quorvex::logMessage("DiscardFDOGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
    sqlite3_result_int(context, 0);
    return;
  }
  if (!isText(argv[1])) {
    quorvex::logMessage("DiscardFDOGeometryColumn() error: argument 2 [column_name] is not of the String type\n");
    sqlite3_result_int(context, 0);
    return;
  }
  Savepoint sp(db);
  // Only the registration is deleted; the column and its values stay in the table. Matching no row
  // is not an error, so discarding an unregistered column also returns 1.
  char *sql = sqlite3_mprintf(
      "DELETE FROM geometry_columns WHERE Upper(f_table_name) = Upper(%Q) AND Upper(f_geometry_column) = Upper(%Q)",
      text(argv[0]), text(argv[1]));
  const bool ok = sql != nullptr && execReported(db, "DiscardFDOGeometryColumn", sql);
  sqlite3_free(sql);
  sp.finish(ok);
  sqlite3_result_int(context, ok ? 1 : 0);
}

static void fnct_AutoFDOStart(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  int count = 0;
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    Savepoint sp(db);
    std::vector<std::string> tables;
    if (quorvex::detectMetadataLayout(db) != METADATA_LAYOUT_FDO || !registeredTables(db, tables)) {
      sqlite3_result_int(context, 0);
      return;
    }
    for (const std::string &table : tables) {
      const std::string wrapper = "fdo_" + table;
      bool dropped = false;
      // A table of that name that is not one of our wrappers is left alone.
      if (!dropWrapper(db, wrapper, dropped)) continue;
      // An existing wrapper has been dropped by now, so each one is made afresh: the table roads
      // gets fdo_roads.
      const std::string sql = "CREATE VIRTUAL TABLE " + quoted(wrapper.c_str()) + " USING VirtualFDO(" +
                              quoted(table.c_str()) + ")";
      if (quorvex::metadata::adminExec(db, sql.c_str(), nullptr) != SQLITE_OK) break;
      count++;
    }
    sp.finish(true);
  }
  sqlite3_result_int(context, count);
}

static void fnct_AutoFDOStop(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  int count = 0;
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    Savepoint sp(db);
    std::vector<std::string> tables;
    if (quorvex::detectMetadataLayout(db) != METADATA_LAYOUT_FDO || !registeredTables(db, tables)) {
      sqlite3_result_int(context, 0);
      return;
    }
    // The names come from geometry_columns as it is now, so the wrapper of a table whose
    // registration was discarded earlier is not visited and stays.
    for (const std::string &table : tables) {
      bool dropped = false;
      if (!dropWrapper(db, "fdo_" + table, dropped)) continue;
      if (dropped) count++;
    }
    sp.finish(true);
  }
  sqlite3_result_int(context, count);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The number in each row is the function's argument count. The handlers ignore argc and index argv
// directly, so it must match the highest index they read: 6 for readColumnArgs, 2 for
// DiscardFDOGeometryColumn.
constexpr SqlRegistration kFdoMetadataRows[] = {
    scalarRow("AutoFDOStart", 0, fnct_AutoFDOStart, DIRECT),
    scalarRow("AutoFDOStop", 0, fnct_AutoFDOStop, DIRECT),
    scalarRow("InitFDOSpatialMetaData", 0, fnct_InitFDOSpatialMetaData, DIRECT),
    scalarRow("AddFDOGeometryColumn", 6, fnct_AddFDOGeometryColumn, DIRECT),
    scalarRow("RecoverFDOGeometryColumn", 6, fnct_RecoverFDOGeometryColumn, DIRECT),
    scalarRow("DiscardFDOGeometryColumn", 2, fnct_DiscardFDOGeometryColumn, DIRECT),
};

}  // namespace

// constinit makes the compiler insist on static initialization, so the block is ready before any
// constructor of a global object runs.
constinit const SqlRowBlock kFdoMetadataBlock = rowBlock<kFdoMetadataRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
