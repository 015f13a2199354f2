// Internal: the machinery of spatial tables (geometry columns, their triggers and index
// tables, layer statistics), callable from C++ by the other metadata families (networks,
// GeoPackage, raster coverages) without going through SQL.
#ifndef QUORVEX_METADATA_SPATIAL_TABLES_INTERNAL_H
#define QUORVEX_METADATA_SPATIAL_TABLES_INTERNAL_H

#include <sqlite3.h>

#include <cstdint>
#include <new>
#include <string>

#include "quorvex/metadata/metadata.h"
#include "quorvex/metadata/spatial_tables.h"

namespace quorvex::metadata {

// An sqlite3_mprintf text, released with sqlite3_free at scope end.
struct SqlText {
  char *text;
  explicit SqlText(char *t) : text(t) {}
  ~SqlText() { sqlite3_free(text); }
  SqlText(const SqlText &) = delete;
  SqlText &operator=(const SqlText &) = delete;
};

// A prepared statement, finalised at scope end.
struct Stmt {
  sqlite3_stmt *stmt = nullptr;
  ~Stmt() { sqlite3_finalize(stmt); }
};

// An sqlite3_mprintf text as a string; NULL (no memory) throws std::bad_alloc.
inline std::string take(char *text) {
  SqlText owned(text);
  if (text == nullptr) throw std::bad_alloc();
  return text;
}

inline const char *columnText(sqlite3_stmt *s, int i) {
  return reinterpret_cast<const char *>(sqlite3_column_text(s, i));
}

// One SAVEPOINT around an administration call: nests inside a caller's transaction (or
// opens and ends its own), released on commit(), rolled back as a whole otherwise, on every
// path: the statements that end it are prepared before it opens, a release or rollback refused
// for want of memory is tried again, and a rollback that cannot reach the savepoint ends the
// whole transaction rather than keep half of the work.
//
// A statement that runs out of memory while it executes makes SQLite roll back the whole
// transaction, the savepoint with it; every later statement of the call would then run, and
// commit, on its own. Statement runners therefore ask mayWrite() first.
class AdminSavepoint {
 public:
  explicit AdminSavepoint(sqlite3 *db);
  ~AdminSavepoint();
  AdminSavepoint(const AdminSavepoint &) = delete;
  AdminSavepoint &operator=(const AdminSavepoint &) = delete;
  bool active() const { return active_; }
  // Releases the savepoint; false (and everything rolled back) when the release fails or the
  // savepoint was lost.
  bool commit();
  void rollback();
  // Whether SQLite ended the transaction under the savepoint.
  bool lost() const;
  // False while an administration savepoint of this thread on db has been lost: nothing may be
  // written until the call has ended.
  static bool mayWrite(sqlite3 *db);
  // Whether this thread has an administration savepoint open on db.
  static bool open(sqlite3 *db);
  // Prepares the ending statements of db's open savepoints again where a statement just run
  // expired them.
  static void renewAfterStatement(sqlite3 *db);

 private:
  bool prepareStatements();
  void unlink();
  void finalizeStatements();

  sqlite3 *db_;
  sqlite3_stmt *rollbackTo_ = nullptr;
  sqlite3_stmt *release_ = nullptr;
  sqlite3_stmt *rollbackAll_ = nullptr;
  bool active_ = false;
  bool ownsTransaction_ = false;     // opened outside any transaction: it is the transaction
  AdminSavepoint *outer_ = nullptr;  // the savepoint open on this thread before this one
};

// The reason a statement runner gives when mayWrite() refused it.
inline constexpr const char *kTransactionLost = "out of memory: SQLite rolled back the transaction, the call is undone";

// sqlite3_exec without callback for the statements of an administration call: refused with
// SQLITE_ABORT (and kTransactionLost in *error) once AdminSavepoint::mayWrite says no; keeps
// the open savepoints' statements fresh after it.
int adminExec(sqlite3 *db, const char *sql, char **error);

// Inside a catch (...) of a call that answers a status (0 on failure, the reason already written):
// writes "<fn>() error: <reason>" through the message handler (fn: the SQL function running, or
// the fallback given), the reason "out of memory" for a std::bad_alloc, the exception's own text
// for another std::exception, "unknown error" else; gives 0.
int failedWithCaught(const char *fn);

// Runs one statement; false with SQLite's message in *message (when given) on failure.
bool execStatement(sqlite3 *db, const char *sql, std::string *message = nullptr);
// An identifier quoted for SQL: double quotes around it, inner double quotes doubled.
std::string quoted(const std::string &name);

// The geometry type names of AddGeometryColumn: base code 0..7 and model 0..3 (XY, XYZ,
// XYM, XYZM), or -1 for the model when the name carries no suffix. false: unknown name.
bool parseGeometryTypeName(const char *name, int &base, int &suffixModel);
const char *geometryBaseName(int base);
const char *dimensionModelText(int model);

// The column registration, for callers outside SQL. layout must be 1 or 3. Each returns
// 1 on success, 0 with the message already written.
int registerGeometryColumn(sqlite3 *db, const char *caller, MetadataLayout layout, const char *table,
                           const char *column, int base, int model, int srid);
// What AddGeometryColumn and CreateSpatialIndex do, for the library's own creators (which
// must not run them through SQL): 1 on success, 0 (createSpatialIndex also -1) with the
// message already written. type and dims as AddGeometryColumn takes them.
int addGeometryColumn(sqlite3 *db, const char *table, const char *column, int srid, int base, int model, bool notNull);
int addGeometryColumn(sqlite3 *db, const char *table, const char *column, int srid, const char *type, const char *dims,
                      bool notNull);
int createSpatialIndex(sqlite3 *db, const char *table, const char *column);
// 1 when every value of the column fits (expected code -1: any class).
int recoverGeomColumn(sqlite3 *db, const char *table, const char *column, int expected, int model, int srid);

// Rebuilds the triggers and index tables of a registered column; 1 when every statement
// succeeded, 0 after the message. The SQL-facing wrapper ignores the result.
int rebuildColumnTriggers(sqlite3 *db, const char *table, const char *column);
// What an object of that name (any case) is: 0 none, 1 an R*Tree, 2 an MBR cache, 3 anything
// else, -1 the schema cannot be read.
int indexTableKind(sqlite3 *db, const std::string &name);

// Statuses of the R*Tree check and refill: 1, 0, -1, -2, -3 as the spatial-index
// administration reports them.
int check_spatial_index(sqlite3 *db, const char *table, const char *column);
int checkAllSpatialIndexes(sqlite3 *db);
int refillSpatialIndex(sqlite3 *db, const char *table, const char *column);
int recoverAllSpatialIndexes(sqlite3 *db, int no_check);

// Layer statistics of one layer (kind 1 table, 2 view, 3 virtual table): 1 or 0.
int computeLayerStatistics(sqlite3 *db, const char *layer, const char *geometry, int kind);
// Column summaries: kinds 1..3 stored, kind 4 appended to entry.
int computeFieldInfos(sqlite3 *db, const char *layer, const char *geometry, int kind, veskVectorLayerEntry *entry);
int createLayerStatisticsTable(sqlite3 *db);
int createViewsLayerStatisticsTable(sqlite3 *db);
int createVirtsLayerStatisticsTable(sqlite3 *db);

// Records of the vector layers list.
void appendVectorLayer(veskVectorLayersList *list, const char *layerType, const char *table, const char *column,
                       int combinedType, int srid, int indexKind);
void attachLayerExtent(veskVectorLayersList *list, const char *table, const char *column, int rowCount, double minx,
                       double miny, double maxx, double maxy);
void attachLayerAuth(veskVectorLayersList *list, const char *table, const char *column, int readOnly, int hidden);
struct FieldSummary {
  int ordinal = 0;
  std::string name;
  int64_t nulls = 0, integers = 0, doubles = 0, texts = 0, blobs = 0;
  bool hasMaxSize = false;
  int maxSize = 0;
  bool hasIntegerRange = false;
  int64_t integerMin = 0, integerMax = 0;
  bool hasDoubleRange = false;
  double doubleMin = 0, doubleMax = 0;
};
void appendLayerField(veskVectorLayersList *list, const char *table, const char *column, const FieldSummary &field);
void appendEntryField(veskVectorLayerEntry *entry, const FieldSummary &field);

// Clamps a 64-bit count into the int fields of the public records.
inline int clampCount(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

}  // namespace quorvex::metadata

namespace quorvex {

/* Rebuilds the triggers and index table of a registered geometry column from its
 * geometry_columns row; failures are written to standard error. */
void updateTableTriggers(sqlite3 *db, const char *table, const char *column);

/* Recomputes the statistics of the selected layers (NULL: all): 1 or 0. */
int update_layer_statistics(sqlite3 *db, const char *table, const char *column);

}  // namespace quorvex

#endif
