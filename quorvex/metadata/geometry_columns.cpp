// Geometry column administration: AddGeometryColumn, RecoverGeometryColumn and
// DiscardGeometryColumn. Each call runs in a savepoint of its own, so a column is never left
// added without its registration, nor a registration deleted without its replacement.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {

namespace {

// The administration savepoints open on this thread, innermost first (linked through the
// objects themselves).
thread_local AdminSavepoint *innermostSavepoint = nullptr;

// How often a savepoint statement refused for want of memory is stepped again: a passing
// shortage (a page the rollback needs) must not leave the savepoint open.
constexpr int kSavepointAttempts = 8;

sqlite3_stmt *prepared(sqlite3 *db, const char *sql) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

// Steps a statement made before the work began, again while it fails for want of memory;
// SQLITE_OK when it ran to its end.
int stepSavepointStatement(sqlite3_stmt *stmt) {
  int rc = SQLITE_NOMEM;
  for (int attempt = 0; attempt < kSavepointAttempts && (rc & 0xFF) == SQLITE_NOMEM; attempt++) {
    rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  return rc;
}

}  // namespace

// The statements that end the savepoint are prepared before it opens. Once an allocation has
// failed inside an SQL function, SQLite prepares nothing more on the connection until the
// calling statement ends; a prepared savepoint statement still runs, and when it ends with
// the failure noted SQLite rolls back the whole transaction, which is the undo wanted.
AdminSavepoint::AdminSavepoint(sqlite3 *db) : db_(db) {
  ownsTransaction_ = sqlite3_get_autocommit(db_) != 0;
  active_ = prepareStatements() && sqlite3_exec(db_, "SAVEPOINT qvx_admin", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!active_) {
    finalizeStatements();
    return;
  }
  outer_ = innermostSavepoint;
  innermostSavepoint = this;
}

bool AdminSavepoint::prepareStatements() {
  sqlite3_stmt *rollbackTo = prepared(db_, "ROLLBACK TO qvx_admin");
  sqlite3_stmt *release = rollbackTo != nullptr ? prepared(db_, "RELEASE qvx_admin") : nullptr;
  sqlite3_stmt *rollbackAll = release != nullptr ? prepared(db_, "ROLLBACK") : nullptr;
  if (rollbackAll == nullptr) {
    sqlite3_finalize(rollbackTo);
    sqlite3_finalize(release);
    return false;
  }
  finalizeStatements();
  rollbackTo_ = rollbackTo;
  release_ = release;
  rollbackAll_ = rollbackAll;
  return true;
}

void AdminSavepoint::renewAfterStatement(sqlite3 *db) {
  // A CREATE INDEX or CREATE VIRTUAL TABLE expires every prepared statement of the
  // connection, and an expired one is prepared again when stepped: prepared anew at once, the
  // statements stay usable after a later allocation failure. (A failure inside this very
  // preparation leaves the expired ones.)
  for (AdminSavepoint *s = innermostSavepoint; s != nullptr; s = s->outer_)
    if (s->db_ == db && s->active_ &&
        (sqlite3_expired(s->rollbackTo_) || sqlite3_expired(s->release_) || sqlite3_expired(s->rollbackAll_)))
      s->prepareStatements();
}

AdminSavepoint::~AdminSavepoint() {
  if (active_) rollback();
  finalizeStatements();
}

void AdminSavepoint::finalizeStatements() {
  sqlite3_finalize(rollbackTo_);
  sqlite3_finalize(release_);
  sqlite3_finalize(rollbackAll_);
  rollbackTo_ = release_ = rollbackAll_ = nullptr;
}

void AdminSavepoint::unlink() {
  active_ = false;
  for (AdminSavepoint **link = &innermostSavepoint; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
  outer_ = nullptr;
  finalizeStatements();
}

bool AdminSavepoint::lost() const { return active_ && sqlite3_get_autocommit(db_) != 0; }

bool AdminSavepoint::open(sqlite3 *db) {
  for (const AdminSavepoint *s = innermostSavepoint; s != nullptr; s = s->outer_)
    if (s->db_ == db && s->active_) return true;
  return false;
}

bool AdminSavepoint::mayWrite(sqlite3 *db) {
  for (const AdminSavepoint *s = innermostSavepoint; s != nullptr; s = s->outer_)
    if (s->db_ == db && s->lost()) return false;
  return true;
}

namespace {

bool startsWithWord(const char *p, const char *word) {
  const size_t n = std::strlen(word);
  if (sqlite3_strnicmp(p, word, static_cast<int>(n)) != 0) return false;
  const char c = p[n];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
}

const char *skipSpace(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
  return p;
}

// Whether a text may hold a DROP TABLE or DROP INDEX: those remove b-trees, which SQLite
// refuses while another statement of the connection reads ("database table is locked"). They
// expire no prepared statement, so they need no reader. Every statement start is looked at
// (a semicolon inside a trigger body only makes the answer err towards "drops").
bool mayDestroyTables(const char *sql) {
  for (const char *p = sql; p != nullptr; p = std::strchr(p, ';')) {
    if (*p == ';') p++;
    const char *word = skipSpace(p);
    if (!startsWithWord(word, "DROP")) continue;
    const char *what = skipSpace(word + 4);
    if (startsWithWord(what, "TABLE") || startsWithWord(what, "INDEX")) return true;
  }
  return false;
}

// A reader left running while a statement runs inside an administration savepoint, and while
// a savepoint ends. CREATE INDEX, CREATE VIRTUAL TABLE, a first TEMP object, every ALTER
// TABLE and a ROLLBACK TO after a schema change expire every prepared statement of the
// connection, the savepoints' own ending statements with them; they are prepared again at
// once, but once an allocation has failed inside an SQL function nothing can be prepared on
// the connection before the calling statement ends. Finalising a running reader then still
// makes SQLite roll the transaction back as a whole, so no transaction is ever left open
// half done.
class RunningReader {
 public:
  explicit RunningReader(sqlite3 *db) {
    rc_ = sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &stmt_, nullptr);
    if (rc_ == SQLITE_OK) rc_ = sqlite3_step(stmt_);
    if (rc_ == SQLITE_ROW) {
      rc_ = SQLITE_OK;
      return;
    }
    if (rc_ == SQLITE_OK || rc_ == SQLITE_DONE) rc_ = SQLITE_ERROR;
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  ~RunningReader() { sqlite3_finalize(stmt_); }
  RunningReader(const RunningReader &) = delete;
  RunningReader &operator=(const RunningReader &) = delete;
  // SQLITE_OK while it runs, else why it could not start.
  int status() const { return rc_; }

 private:
  sqlite3_stmt *stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace

int adminExec(sqlite3 *db, const char *sql, char **error) {
  if (!AdminSavepoint::mayWrite(db)) {
    if (error != nullptr) *error = sqlite3_mprintf("%s", kTransactionLost);
    return SQLITE_ABORT;
  }
  if (!AdminSavepoint::open(db) || mayDestroyTables(sql)) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, error);
    AdminSavepoint::renewAfterStatement(db);
    return rc;
  }
  // The reader runs until the savepoint's statements are prepared again. A statement that
  // might expire them is not run without it.
  RunningReader reader(db);
  if (reader.status() != SQLITE_OK) {
    if (error != nullptr) *error = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return reader.status();
  }
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, error);
  AdminSavepoint::renewAfterStatement(db);
  return rc;
}

bool AdminSavepoint::commit() {
  if (!active_) return false;
  if (lost()) {
    unlink();
    return false;
  }
  // A release that opened the transaction commits it. When that commit fails for want of
  // memory SQLite rolls the work back but leaves the connection outside autocommit, and
  // nothing can be prepared to end that: the running reader (see RunningReader) ends it when
  // it is finalised. A transaction of ours still open after the release is a failure too.
  RunningReader reader(db_);
  if (stepSavepointStatement(release_) != SQLITE_OK || (ownsTransaction_ && !sqlite3_get_autocommit(db_))) {
    // A release that failed while committing may have ended the transaction: then nothing of
    // it is left to roll back.
    rollback();
    return false;
  }
  unlink();
  return true;
}

void AdminSavepoint::rollback() {
  if (!active_) return;
  if (!lost()) {
    // ROLLBACK TO after a schema change expires every statement, this savepoint's RELEASE and
    // the outer savepoints' with them: a running reader keeps the whole rollback reachable
    // while they are prepared again (see RunningReader). Without it (no memory) the rollback
    // below runs with the failure noted, which ends the whole transaction.
    RunningReader reader(db_);
    if (stepSavepointStatement(rollbackTo_) == SQLITE_OK) {
      // Nothing is left in it; a savepoint that opened the transaction and cannot be released
      // ends it all the same.
      if (!lost() && stepSavepointStatement(release_) != SQLITE_OK && ownsTransaction_ && !lost())
        stepSavepointStatement(rollbackAll_);
    } else if (!lost()) {
      // The work cannot be undone to the savepoint: undo the whole transaction instead of
      // letting a later COMMIT keep half of it.
      stepSavepointStatement(rollbackAll_);
    }
    unlink();
    renewAfterStatement(db_);
    return;
  }
  unlink();
}

int failedWithCaught(const char *fallback) {
  const char *fn = quorvex::calledName(fallback);
  try {
    throw;
  } catch (const std::bad_alloc &) {
    quorvex::logMessage("%s() error: out of memory\n", fn);
  } catch (const std::exception &e) {
    quorvex::logMessage("%s() error: %s\n", fn, e.what());
  } catch (...) {
    quorvex::logMessage("%s() error: unknown error\n", fn);
  }
  return 0;
}

bool execStatement(sqlite3 *db, const char *sql, std::string *message) {
  if (sql == nullptr) {
    if (message) *message = "out of memory";
    return false;
  }
  char *error = nullptr;
  if (adminExec(db, sql, &error) != SQLITE_OK) {
    if (message) *message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return false;
  }
  return true;
}

std::string quoted(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

const char *const kBaseNames[8] = {"GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
                                   "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
const char *const kModelTexts[4] = {"XY", "XYZ", "XYM", "XYZM"};

const int kCoordDimension[4] = {2, 3, 3, 4};

const char *text(sqlite3_value *v) { return reinterpret_cast<const char *>(sqlite3_value_text(v)); }

// The dimension argument: a model 0..3, or -1 when it gives none.
int dimensionArgument(sqlite3_value *v) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    switch (sqlite3_value_int64(v)) {
      case 2: return 0;
      case 3: return 1;
      case 4: return 3;
      default: return -1;
    }
  }
  const char *t = text(v);
  if (t == nullptr) return -1;
  for (int m = 0; m < 4; m++)
    if (sqlite3_stricmp(t, kModelTexts[m]) == 0) return m;
  return -1;
}

// Argument checks shared by Add and Recover; false after the message.
bool checkCommonArguments(const char *fn, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    quorvex::logMessage("%s() error: argument 1 [table_name] is not of the String type\n", fn);
    return false;
  }
  if (sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    quorvex::logMessage("%s() error: argument 2 [column_name] is not of the String type\n", fn);
    return false;
  }
  if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
    quorvex::logMessage("%s() error: argument 3 [SRID] is not of the Integer type\n", fn);
    return false;
  }
  if (sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
    quorvex::logMessage("%s() error: argument 4 [geometry_type] is not of the String type\n", fn);
    return false;
  }
  if (argc >= 5 && sqlite3_value_type(argv[4]) != SQLITE_INTEGER && sqlite3_value_type(argv[4]) != SQLITE_TEXT) {
    quorvex::logMessage("%s() error: argument 5 [dimension] is not of the Integer or Text type\n", fn);
    return false;
  }
  if (argc >= 6 && sqlite3_value_type(argv[5]) != SQLITE_INTEGER) {
    quorvex::logMessage("%s() error: argument 6 [not null] is not of the Integer type\n", fn);
    return false;
  }
  return true;
}

// Type and model resolution; false after the message.
bool resolveTypeAndModel(const char *fn, int argc, sqlite3_value **argv, int &base, int &model) {
  int suffix = -1;
  if (!parseGeometryTypeName(text(argv[3]), base, suffix)) {
    quorvex::logMessage("%s() error: argument 4 [geometry_type] has an illegal value\n", fn);
    return false;
  }
  int given = argc >= 5 ? dimensionArgument(argv[4]) : -1;
  if (suffix >= 0 && given >= 0 && given != suffix) {
    quorvex::logMessage("%s() error: argument 5 [dimension] ILLEGAL VALUE\n", fn);
    return false;
  }
  model = given >= 0 ? given : (suffix >= 0 ? suffix : 0);
  return true;
}

// The stored name of a table (last match), or false. prepareFailed tells the two apart.
bool storedTableName(sqlite3 *db, const char *table, std::string &stored, bool &prepareFailed) {
  prepareFailed = false;
  Stmt s;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND Lower(name) = Lower(?)", -1,
                         &s.stmt, nullptr) != SQLITE_OK) {
    prepareFailed = true;
    return false;
  }
  sqlite3_bind_text(s.stmt, 1, table, -1, SQLITE_TRANSIENT);
  bool found = false;
  while (sqlite3_step(s.stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(s.stmt, 0) != SQLITE_TEXT) continue;
    stored = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 0));
    found = true;
  }
  return found;
}

// One prepared write with the table and column bound as 1 and 2 (and the SRID as 3 when
// bindSrid); false after the message.
bool runRegistrationStatement(sqlite3 *db, const char *caller, const char *sql, const char *table, const char *column,
                              bool bindSrid, int srid) {
  if (sql == nullptr) return false;
  Stmt s;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("%s: \"%s\"\n", caller, sqlite3_errmsg(db));
    return false;
  }
  sqlite3_bind_text(s.stmt, 1, table, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.stmt, 2, column, -1, SQLITE_TRANSIENT);
  if (bindSrid) sqlite3_bind_int(s.stmt, 3, srid);
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    quorvex::logMessage("%s() error: \"%s\"\n", caller, sqlite3_errmsg(db));
    return false;
  }
  return true;
}

bool writeCompanions(sqlite3 *db, const char *caller, const char *table, const char *column) {
  static const char *const kCompanions[3] = {
      "INSERT OR REPLACE INTO geometry_columns_auth (f_table_name, f_geometry_column, read_only, hidden) VALUES "
      "(Lower(?), Lower(?), 0, 0)",
      "INSERT OR REPLACE INTO geometry_columns_statistics (f_table_name, f_geometry_column) VALUES (Lower(?), "
      "Lower(?))",
      "INSERT OR REPLACE INTO geometry_columns_time (f_table_name, f_geometry_column) VALUES (Lower(?), Lower(?))"};
  for (const char *sql : kCompanions)
    if (!runRegistrationStatement(db, caller, sql, table, column, false, 0)) return false;
  return true;
}

// 1 when the table holds at least one row, 0 when empty, -1 when it cannot be read.
int tableHasRows(sqlite3 *db, const std::string &table) {
  std::string sql = "SELECT 1 FROM " + quoted(table) + " LIMIT 1";
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return -1;
  int rc = sqlite3_step(s.stmt);
  if (rc == SQLITE_ROW) return 1;
  return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

bool parseGeometryTypeName(const char *name, int &base, int &suffixModel) {
  if (name == nullptr) return false;
  static const char *const kSuffix[4] = {"", "Z", "M", "ZM"};
  for (int b = 0; b < 8; b++) {
    size_t len = std::strlen(kBaseNames[b]);
    if (sqlite3_strnicmp(name, kBaseNames[b], static_cast<int>(len)) != 0) continue;
    const char *rest = name + len;
    for (int m = 0; m < 4; m++) {
      if (sqlite3_stricmp(rest, kSuffix[m]) == 0) {
        base = b;
        suffixModel = m == 0 ? -1 : m;
        return true;
      }
    }
  }
  return false;
}

const char *geometryBaseName(int base) { return base >= 0 && base < 8 ? kBaseNames[base] : "UNKNOWN"; }
const char *dimensionModelText(int model) { return model >= 0 && model < 4 ? kModelTexts[model] : "XY"; }

int registerGeometryColumn(sqlite3 *db, const char *caller, MetadataLayout layout, const char *table,
                           const char *column, int base, int model, int srid) {
  if (srid < 0) srid = -1;
  if (layout == METADATA_LAYOUT_LEGACY) {
    SqlText sql(
        sqlite3_mprintf("INSERT INTO geometry_columns (f_table_name, f_geometry_column, type, coord_dimension, srid, "
                        "spatial_index_enabled) VALUES (?, ?, %Q, %Q, ?, 0)",
                        geometryBaseName(base), dimensionModelText(model)));
    return runRegistrationStatement(db, caller, sql.text, table, column, true, srid) ? 1 : 0;
  }
  SqlText sql(sqlite3_mprintf(
      "INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension, srid, "
      "spatial_index_enabled) VALUES (Lower(?), Lower(?), %d, %d, ?, 0)",
      base + model * 1000, kCoordDimension[model]));
  if (!runRegistrationStatement(db, caller, sql.text, table, column, true, srid)) return 0;
  return writeCompanions(db, caller, table, column) ? 1 : 0;
}

int recoverGeomColumn(sqlite3 *db, const char *table, const char *column, int expected, int model, int srid) {
  bool notNull = false;
  {
    SqlText pragma(sqlite3_mprintf("PRAGMA table_info(\"%w\")", table));
    Stmt s;
    if (pragma.text == nullptr || sqlite3_prepare_v2(db, pragma.text, -1, &s.stmt, nullptr) != SQLITE_OK) {
      quorvex::logMessage("recoverGeomColumn: \"%s\"\n", sqlite3_errmsg(db));
      return 0;
    }
    bool found = false;
    while (sqlite3_step(s.stmt) == SQLITE_ROW) {
      const char *name = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 1));
      if (name != nullptr && sqlite3_stricmp(name, column) == 0) {
        notNull = sqlite3_column_int(s.stmt, 3) != 0;
        found = true;
      }
    }
    // A missing column must not reach the value scan: SQLite would read "name" as a
    // string literal there and find every value fitting.
    if (!found) {
      quorvex::logMessage("recoverGeomColumn: \"no such column: %s\"\n", column);
      return 0;
    }
  }
  SqlText sql(sqlite3_mprintf("SELECT \"%w\" FROM \"%w\"", column, table));
  Stmt s;
  if (sql.text == nullptr || sqlite3_prepare_v2(db, sql.text, -1, &s.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("recoverGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
    return 0;
  }
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    int type = sqlite3_column_type(s.stmt, 0);
    if (type == SQLITE_NULL) {
      if (notNull) return 0;
      continue;
    }
    if (type != SQLITE_BLOB) return 0;
    const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_column_blob(s.stmt, 0));
    int size = sqlite3_column_bytes(s.stmt, 0);
    std::unique_ptr<veskGeomColl, decltype(&veskFreeGeomColl)> geom(
        veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(size)), &veskFreeGeomColl);
    if (!geom) return 0;
    if (geom->DimensionModel != model || geom->Srid != srid) return 0;
    if (expected != -1 && veskGeometryType(geom.get()) != expected) return 0;
  }
  if (rc != SQLITE_DONE) {
    quorvex::logMessage("recoverGeomColumn: error %d \"%s\"\n", sqlite3_errcode(db), sqlite3_errmsg(db));
    return 0;
  }
  return 1;
}

}  // namespace quorvex::metadata

using namespace quorvex::metadata;

int quorvex::metadata::addGeometryColumn(sqlite3 *db, const char *table, const char *column, int srid, int base,
                                         int model, bool notNull) {
  try {
    std::string stored;
    bool prepareFailed = false;
    if (!storedTableName(db, table, stored, prepareFailed)) {
      if (prepareFailed)
        quorvex::logMessage("AddGeometryColumn: \"%s\"\n", sqlite3_errmsg(db));
      else
        quorvex::logMessage("AddGeometryColumn() error: table '%s' does not exist\n", table);
      return 0;
    }
    if (quorvex::tableIsWithoutRowid(db, stored.c_str())) {
      quorvex::logMessage("AddGeometryColumn() error: table '%s' is WITHOUT ROWID\n", table);
      return 0;
    }
    MetadataLayout layout = quorvex::detectMetadataLayout(db);
    if (layout != METADATA_LAYOUT_LEGACY && layout != METADATA_LAYOUT_CURRENT) {
      quorvex::logMessage("AddGeometryColumn() error: unexpected metadata layout\n");
      return 0;
    }
    // Every existing row would get '' in a NOT NULL column, which the column's own check
    // trigger then refuses on every update: such a column only goes into an empty table.
    if (notNull && tableHasRows(db, stored) != 0) {
      quorvex::logMessage(
          "AddGeometryColumn() error: table '%s' is not empty: a NOT NULL geometry column "
          "cannot be added\n",
          table);
      return 0;
    }
    AdminSavepoint savepoint(db);
    if (!savepoint.active()) {
      quorvex::logMessage("AddGeometryColumn: \"%s\"\n", sqlite3_errmsg(db));
      return 0;
    }
    std::string alter = "ALTER TABLE " + quoted(stored) + " ADD COLUMN " + quoted(column) + " " +
                        geometryBaseName(base) + (notNull ? " NOT NULL DEFAULT ''" : " ");
    std::string message;
    if (!execStatement(db, alter.c_str(), &message)) {
      quorvex::logMessage("AddGeometryColumn: \"%s\"\n", message.c_str());
      return 0;
    }
    if (!registerGeometryColumn(db, "AddGeometryColumn", layout, stored.c_str(), column, base, model, srid)) return 0;
    if (!rebuildColumnTriggers(db, table, column)) return 0;
    // The journal's event inside the savepoint: a failure there undoes the call.
    char *event = sqlite3_mprintf("Geometry [%s,%s,SRID=%d] successfully created", geometryBaseName(base),
                                  dimensionModelText(model), srid <= 0 ? -1 : srid);
    if (event != nullptr) recordHistoryEvent(db, table, column, event);
    sqlite3_free(event);
    return savepoint.commit() ? 1 : 0;
  } catch (...) {
    return failedWithCaught("AddGeometryColumn");
  }
}

int quorvex::metadata::addGeometryColumn(sqlite3 *db, const char *table, const char *column, int srid, const char *type,
                                         const char *dims, bool notNull) {
  int base = 0, suffix = -1;
  if (!parseGeometryTypeName(type, base, suffix)) {
    quorvex::logMessage("AddGeometryColumn() error: argument 4 [geometry_type] has an illegal value\n");
    return 0;
  }
  int model = -1;
  for (int m = 0; m < 4; m++)
    if (sqlite3_stricmp(dims, kModelTexts[m]) == 0) model = m;
  if (model < 0 || (suffix >= 0 && suffix != model)) {
    quorvex::logMessage("AddGeometryColumn() error: argument 5 [dimension] ILLEGAL VALUE\n");
    return 0;
  }
  return addGeometryColumn(db, table, column, srid, base, model, notNull);
}

static void fnct_AddGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_result_int(context, 0);
  if (!checkCommonArguments("AddGeometryColumn", argc, argv)) return;
  int base = 0, model = 0;
  if (!resolveTypeAndModel("AddGeometryColumn", argc, argv, base, model)) return;
  const int srid = static_cast<int>(sqlite3_value_int64(argv[2]));
  const bool notNull = argc >= 6 && sqlite3_value_int64(argv[5]) != 0;
  sqlite3_result_int(context, addGeometryColumn(db, text(argv[0]), text(argv[1]), srid, base, model, notNull));
}

static void fnct_RecoverGeometryColumn(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_result_int(context, 0);
  if (!checkCommonArguments("RecoverGeometryColumn", argc, argv)) return;
  int base = 0, model = 0;
  if (!resolveTypeAndModel("RecoverGeometryColumn", argc, argv, base, model)) return;
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  int srid = static_cast<int>(sqlite3_value_int64(argv[2]));
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    MetadataLayout layout = quorvex::detectMetadataLayout(db);
    if (layout != METADATA_LAYOUT_LEGACY && layout != METADATA_LAYOUT_CURRENT) {
      quorvex::logMessage("RecoverGeometryColumn() error: unexpected metadata layout\n");
      return;
    }
    std::string stored;
    bool prepareFailed = false;
    if (!storedTableName(db, table, stored, prepareFailed)) {
      if (prepareFailed)
        quorvex::logMessage("RecoverGeometryColumn: \"%s\"\n", sqlite3_errmsg(db));
      else
        quorvex::logMessage("RecoverGeometryColumn() error: table '%s' does not exist\n", table);
      return;
    }
    if (quorvex::tableIsWithoutRowid(db, stored.c_str())) {
      quorvex::logMessage("RecoverGeometryColumn() error: table '%s' is WITHOUT ROWID\n", table);
      return;
    }
    int expected = base == 0 ? -1 : base + model * 1000;
    if (!recoverGeomColumn(db, table, column, expected, model, srid)) {
      quorvex::logMessage("RecoverGeometryColumn(): validation failed\n");
      return;
    }
    AdminSavepoint savepoint(db);
    if (!savepoint.active()) {
      quorvex::logMessage("RecoverGeometryColumn: \"%s\"\n", sqlite3_errmsg(db));
      return;
    }
    if (!runRegistrationStatement(db, "RecoverGeometryColumn",
                                  "DELETE FROM geometry_columns WHERE Lower(f_table_name) = Lower(?) AND "
                                  "Lower(f_geometry_column) = Lower(?)",
                                  table, column, false, 0))
      return;
    if (!registerGeometryColumn(db, "RecoverGeometryColumn", layout, table, column, base, model, srid)) return;
    if (!rebuildColumnTriggers(db, table, column)) return;
    // The journal's event inside the savepoint (as every call's): once the savepoint is
    // released nothing that can fail for want of memory may run, or the caller's statement
    // fails over work already kept.
    char *event = sqlite3_mprintf("Geometry [%s,%s,SRID=%d] successfully recovered", geometryBaseName(base),
                                  dimensionModelText(model), srid <= 0 ? -1 : srid);
    if (event != nullptr) recordHistoryEvent(db, table, column, event);
    sqlite3_free(event);
    if (!savepoint.commit()) return;
    sqlite3_result_int(context, 1);
  }
}

// Whether the table has the column, asked apart from the lookup of their real names: 1 yes, 0
// no, -1 when the schema cannot be read.
static int tableHasColumn(sqlite3 *db, const char *table, const char *column) {
  Stmt s;
  if (sqlite3_prepare_v2(db,
                         "SELECT count(*) FROM sqlite_master AS m, pragma_table_info(m.name) AS c WHERE m.type = "
                         "'table' AND Lower(m.name) = Lower(?1) AND Lower(c.name) = Lower(?2)",
                         -1, &s.stmt, nullptr) != SQLITE_OK)
    return -1;
  sqlite3_bind_text(s.stmt, 1, table, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.stmt, 2, column, -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.stmt) != SQLITE_ROW) return -1;
  return sqlite3_column_int(s.stmt, 0) > 0 ? 1 : 0;
}

static void fnct_DiscardGeometryColumn(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_result_int(context, 0);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    quorvex::logMessage("DiscardGeometryColumn() error: argument 1 [table_name] is not of the String type\n");
    return;
  }
  if (sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    quorvex::logMessage("DiscardGeometryColumn() error: argument 2 [column_name] is not of the String type\n");
    return;
  }
  const char *table = text(argv[0]);
  const char *column = text(argv[1]);
  // An exception reaches the registration's wrapper, which answers it (the savepoint undoes
  // the work on the way).
  {
    AdminSavepoint savepoint(db);
    if (!savepoint.active()) {
      quorvex::logMessage("DiscardGeometryColumn: \"%s\"\n", sqlite3_errmsg(db));
      return;
    }
    if (!runRegistrationStatement(db, "DiscardGeometryColumn",
                                  "DELETE FROM geometry_columns WHERE Lower(f_table_name) = Lower(?) AND "
                                  "Lower(f_geometry_column) = Lower(?)",
                                  table, column, false, 0))
      return;
    char *realTable = nullptr;
    char *realColumn = nullptr;
    if (!quorvex::real_names(db, table, column, &realTable, &realColumn)) {
      // The registration of a vanished table goes all the same; a lookup that failed (for want
      // of memory) undoes the call instead: the table may well be there.
      if (tableHasColumn(db, table, column) != 0) {
        quorvex::logMessage("DiscardGeometryColumn() error: \"%s\"\n", sqlite3_errmsg(db));
        return;
      }
      quorvex::logMessage("DiscardGeometryColumn() error: not existing Table or Column\n");
      savepoint.commit();
      return;
    }
    std::string t = realTable, c = realColumn;
    std::free(realTable);
    std::free(realColumn);
    static const char *const kPrefixes[15] = {"ggi_", "ggu_", "gii_", "giu_", "gid_", "gci_", "gcu_", "gcd_",
                                              "tmi_", "tmu_", "tmd_", "gti_", "gtu_", "gsi_", "gsu_"};
    for (const char *prefix : kPrefixes) {
      std::string sql = "DROP TRIGGER IF EXISTS " + quoted(prefix + t + "_" + c);
      std::string message;
      if (!execStatement(db, sql.c_str(), &message)) {
        quorvex::logMessage("DiscardGeometryColumn() error: \"%s\"\n", message.c_str());
        return;
      }
    }
    recordHistoryEvent(db, t.c_str(), c.c_str(), "Geometry successfully discarded");
    if (!savepoint.commit()) return;
    sqlite3_result_int(context, 1);
  }
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

constexpr SqlRegistration kGeometryColumnsRows[] = {
    scalarRow("AddGeometryColumn", 4, fnct_AddGeometryColumn, DIRECT),
    scalarRow("AddGeometryColumn", 5, fnct_AddGeometryColumn, DIRECT),
    scalarRow("AddGeometryColumn", 6, fnct_AddGeometryColumn, DIRECT),
    scalarRow("RecoverGeometryColumn", 4, fnct_RecoverGeometryColumn, DIRECT),
    scalarRow("RecoverGeometryColumn", 5, fnct_RecoverGeometryColumn, DIRECT),
    scalarRow("DiscardGeometryColumn", 2, fnct_DiscardGeometryColumn, DIRECT),
};

}  // namespace

constinit const SqlRowBlock kGeometryColumnsBlock = rowBlock<kGeometryColumnsRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
