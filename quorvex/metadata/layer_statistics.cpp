// Layer statistics: row count and extent of every layer, and the census of value types,
// lengths and ranges of every column of its table (current layout), written when the
// table's time stamps show a change. Counts are 64-bit; bounds are read as doubles and
// 64-bit integers, never through their text form.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {
namespace {

// Lower-cased names of a table's columns through the pragma; false when it fails.
bool pragmaColumns(sqlite3 *db, const char *table, std::vector<std::string> &names) {
  // The name goes into the statement as it stands, so callers pass fixed names that need no
  // quoting. SQLite answers a missing table with no rows and no error, so the result is then true
  // with an empty list.
  std::string sql = std::string("PRAGMA table_info(") + table + ")";
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    // Result column 1 of table_info is the column name.
    const char *n = columnText(s.stmt, 1);
    if (n != nullptr) names.push_back(n);
  }
  // The loop also ends on an error code, and only SQLITE_DONE proves that the list is complete.
  return rc == SQLITE_DONE;
}

// A statistics table of the older layouts and the columns the writers in statisticsWriter need it
// to have.
struct LegacyTable {
  const char *name;
  std::vector<const char *> columns;
};

// 1 usable, 0 blocked by a table of another layout or failed.
int createLegacyStatisticsTable(sqlite3 *db, const LegacyTable &table, const std::string &create) {
  std::vector<std::string> names;
  if (!pragmaColumns(db, table.name, names)) return 0;
  // Counts the expected columns that are present, so extra columns do no harm. With eight
  // expected, a table holding those eight and two more is usable, while one holding seven of them
  // is blocked.
  size_t found = 0;
  for (const char *expected : table.columns)
    for (const std::string &n : names)
      if (sqlite3_stricmp(n.c_str(), expected) == 0) {
        // Leaves the inner loop at the first match, so an expected name adds at most one to the
        // count.
        found++;
        break;
      }
  if (found == table.columns.size()) return 1;
  // An empty list means that no such table exists, and only then is it created. An existing table
  // of another shape is left untouched.
  if (found > 0 || !names.empty()) return 0;
  return execStatement(db, create.c_str()) ? 1 : 0;
}

// Shared by the three CREATE TABLE statements below. The text ends in a comma, so a further column
// or constraint has to follow it.
const char kExtentColumns[] =
    "row_count INTEGER,\n"
    "extent_min_x DOUBLE,\n"
    "extent_min_y DOUBLE,\n"
    "extent_max_x DOUBLE,\n"
    "extent_max_y DOUBLE,\n";

// Binds and runs one statistics writer.
bool writeStatistics(sqlite3 *db, const char *sql, const char *layer, const char *geometry, sqlite3_int64 rows,
                     bool hasExtent, const double extent[4]) {
  // The SQL in statisticsWriter shares one parameter order: 1 layer, 2 geometry column, 3 row
  // count, then 4 to 7 for min x, min y, max x, max y. A new statement has to keep that order.
  Stmt s;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(s.stmt, 1, layer, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s.stmt, 2, geometry, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.stmt, 3, rows);
  // Without an extent the four bounds are stored as NULL, so an empty layer is not mistaken for
  // one lying at 0, 0.
  for (int i = 0; i < 4; i++) {
    if (hasExtent)
      sqlite3_bind_double(s.stmt, 4 + i, extent[i]);
    else
      sqlite3_bind_null(s.stmt, 4 + i);
  }
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return false;
  // Finalizing by hand makes its result code part of the answer. The handle is then cleared so
  // that it cannot be finalized a second time.
  int fin = sqlite3_finalize(s.stmt);
  s.stmt = nullptr;
  return fin == SQLITE_OK;
}

// Picks the statement for one layer. Kind 1 is a table, 2 a view and 3 a virtual table; current
// chooses between the two families of statistics tables.
bool statisticsWriter(sqlite3 *db, int kind, bool current, const char *layer, const char *geometry, sqlite3_int64 rows,
                      bool hasExtent, const double extent[4]) {
  // last_verified is filled in by SQLite in UTC with milliseconds and takes no parameter.
  // update_layer_statistics later compares this stamp with the times of the last changes.
  static const char *const kCurrent[3] = {
      "INSERT OR REPLACE INTO geometry_columns_statistics (f_table_name, f_geometry_column, last_verified, "
      "row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y) VALUES (?, ?, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO views_geometry_columns_statistics (view_name, view_geometry, last_verified, "
      "row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y) VALUES (?, ?, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO virts_geometry_columns_statistics (virt_name, virt_geometry, last_verified, "
      "row_count, extent_min_x, extent_min_y, extent_max_x, extent_max_y) VALUES (?, ?, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?)"};
  // raster_layer is the constant 0 here, which leaves the same seven parameters as in the other
  // statements. OR REPLACE relies on the primary key of each table to overwrite the earlier row of
  // a layer.
  static const char *const kLegacy[3] = {
      "INSERT OR REPLACE INTO layer_statistics (raster_layer, table_name, geometry_column, row_count, "
      "extent_min_x, extent_min_y, extent_max_x, extent_max_y) VALUES (0, ?, ?, ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO views_layer_statistics (view_name, view_geometry, row_count, extent_min_x, "
      "extent_min_y, extent_max_x, extent_max_y) VALUES (?, ?, ?, ?, ?, ?, ?)",
      "INSERT OR REPLACE INTO virts_layer_statistics (virt_name, virt_geometry, row_count, extent_min_x, "
      "extent_min_y, extent_max_x, extent_max_y) VALUES (?, ?, ?, ?, ?, ?, ?)"};
  // Guards the kind - 1 index into both arrays; kind 4, which computeFieldInfos accepts, has no
  // statement here.
  if (kind < 1 || kind > 3) return false;
  if (current) return writeStatistics(db, kCurrent[kind - 1], layer, geometry, rows, hasExtent, extent);
  // The older tables are created on demand, so the writer must not be prepared before this call
  // has succeeded.
  int usable = kind == 1   ? createLayerStatisticsTable(db)
               : kind == 2 ? createViewsLayerStatisticsTable(db)
                           : createVirtsLayerStatisticsTable(db);
  if (!usable) return false;
  return writeStatistics(db, kLegacy[kind - 1], layer, geometry, rows, hasExtent, extent);
}

// What the census gathers for one column. The five counters are split by the storage class of each
// value, not by the declared type, so one column may have several above zero.
struct ColumnInfo {
  int ordinal = 0;
  std::string name;
  int64_t nulls = 0, integers = 0, doubles = 0, texts = 0, blobs = 0;
  // Longest text or blob; -1 means that neither was seen, while 0 is a real length, as of an empty
  // text.
  int64_t maxSize = -1;
  // The bounds count only when their flag is set; a 0 without the flag is just the initial value.
  bool hasIntegerRange = false;
  int64_t integerMin = 0, integerMax = 0;
  bool hasDoubleRange = false;
  double doubleMin = 0, doubleMax = 0;
};

// Compares without regard to ASCII case, as SQLite does for column names. The pointer goes into
// the vector and is invalid once the vector grows.
ColumnInfo *findColumn(std::vector<ColumnInfo> &columns, const char *name) {
  for (ColumnInfo &c : columns)
    if (sqlite3_stricmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

// How many columns one census statement takes: each column costs four result columns and
// two GROUP BY terms, and the connection's column limit bounds both.
size_t censusChunk(sqlite3 *db) {
  // A new limit of -1 only reads the current one. A limit of 100 gives 99 / 4 = 24 columns, and 24
  // * 4 + 1 = 97 result columns fit. A limit of 2000 gives 499, which is cut to 100.
  int limit = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
  size_t chunk = limit > 8 ? static_cast<size_t>((limit - 1) / 4) : 1;
  return std::min<size_t>(chunk, 100);
}

// Counts the values of the columns first to last - 1 by grouping rows on their combination of
// storage classes. A column's total is therefore spread over several groups and has to be summed.
// A table without rows yields no group and adds nothing to columns.
bool runCensus(sqlite3 *db, const std::string &layer, const std::vector<std::pair<int, std::string>> &pragma,
               size_t first, size_t last, std::vector<ColumnInfo> &columns) {
  std::string sql = "SELECT DISTINCT Count(*)";
  std::string group = " GROUP BY";
  for (size_t i = first; i < last; i++) {
    int pos = pragma[i].first;
    const std::string &name = pragma[i].second;
    // Each column adds its position, its name as a literal, its type and its greatest length. %Q
    // quotes the name as a string, while %w doubles any double quote inside the identifier. The
    // position in the aliases keeps them distinct whatever the columns are called.
    sql += take(sqlite3_mprintf(", %d, %Q AS col_%d, typeof(\"%w\") AS typ_%d, max(length(\"%w\"))", pos, name.c_str(),
                                pos, name.c_str(), pos, name.c_str()));
    group += take(sqlite3_mprintf("%s col_%d, typ_%d", i == first ? "" : ",", pos, pos));
  }
  sql += " FROM " + quoted(layer) + " " + group;
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    // With three rows (integer, text) and two rows (integer, null), the groups count 3 and 2. The
    // first column ends with 5 integers, the second with 3 texts and 2 nulls.
    int64_t count = sqlite3_column_int64(s.stmt, 0);
    for (size_t i = 0; i < last - first; i++) {
      // Result column 0 is the count, and four follow for each table column. For i = 1 the base is
      // 5, so position, name, type and length are at 5, 6, 7 and 8.
      int base = 1 + static_cast<int>(i) * 4;
      const char *name = columnText(s.stmt, base + 1);
      const char *type = columnText(s.stmt, base + 2);
      if (name == nullptr || type == nullptr) continue;
      // In a group where the column is null, max(length()) is NULL too and becomes -1, which can
      // never win against a real length.
      int64_t length = sqlite3_column_type(s.stmt, base + 3) == SQLITE_NULL ? -1
                                                                            : sqlite3_column_int64(s.stmt, base + 3);
      ColumnInfo *c = findColumn(columns, name);
      if (c == nullptr) {
        // Growing the vector may move its elements, so the pointer is taken only after the push
        // and is not kept beyond this pass.
        columns.push_back({});
        c = &columns.back();
        c->ordinal = sqlite3_column_int(s.stmt, base);
        c->name = name;
      }
      if (sqlite3_stricmp(type, "null") == 0) {
        c->nulls += count;
      } else if (sqlite3_stricmp(type, "integer") == 0) {
        c->integers += count;
      } else if (sqlite3_stricmp(type, "real") == 0) {
        c->doubles += count;
      } else if (sqlite3_stricmp(type, "text") == 0) {
        c->texts += count;
        // Groups report their own maximum, so the largest one is kept. length() counts characters
        // for text and bytes for a blob; the lengths it reports for numbers are ignored.
        c->maxSize = std::max(c->maxSize, length);
      } else if (sqlite3_stricmp(type, "blob") == 0) {
        c->blobs += count;
        c->maxSize = std::max(c->maxSize, length);
      }
    }
  }
  return rc == SQLITE_DONE;
}

// The integer and real ranges of the candidate columns; a chunk of candidates per statement.
bool computeFieldRanges(sqlite3 *db, const std::string &layer, std::vector<ColumnInfo> &columns, size_t chunk) {
  // One range to ask for: tag 0 reads integers, tag 1 reads doubles, and index points into
  // columns.
  struct Candidate {
    int tag;
    size_t index;
  };
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < columns.size(); i++) {
    const ColumnInfo &c = columns[i];
    // A column qualifies when its values other than null are all of one numeric class. Five
    // integers and two nulls give tag 0; a mix of integers and reals gives neither. A column of
    // nulls alone gives both tags, and its NULL bounds are passed over below.
    if (c.doubles == 0 && c.texts == 0 && c.blobs == 0) candidates.push_back({0, i});
    if (c.integers == 0 && c.texts == 0 && c.blobs == 0) candidates.push_back({1, i});
  }
  for (size_t first = 0; first < candidates.size(); first += chunk) {
    size_t last = std::min(candidates.size(), first + chunk);
    std::string sql = "SELECT DISTINCT";
    for (size_t k = first; k < last; k++) {
      const std::string &name = columns[candidates[k].index].name;
      // The tag travels through the result, so each group of four tells by itself how its bounds
      // are to be read.
      sql += take(sqlite3_mprintf("%s %d, %Q, min(\"%w\"), max(\"%w\")", k == first ? "" : ",", candidates[k].tag,
                                  name.c_str(), name.c_str(), name.c_str()));
    }
    sql += " FROM " + quoted(layer);
    Stmt s;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      for (size_t k = 0; k < last - first; k++) {
        // No count stands in front here, so the groups start at result column 0, unlike in
        // runCensus. For k = 1 they are tag 4, name 5, min 6 and max 7.
        int base = static_cast<int>(k) * 4;
        if (sqlite3_column_type(s.stmt, base + 2) == SQLITE_NULL ||
            sqlite3_column_type(s.stmt, base + 3) == SQLITE_NULL)
          continue;
        const char *name = columnText(s.stmt, base + 1);
        if (name == nullptr) continue;
        ColumnInfo *c = findColumn(columns, name);
        if (c == nullptr) continue;
        // Integers need the 64-bit reader, since a double cannot hold all of them:
        // 9007199254740993 would come back as 9007199254740992.
        if (sqlite3_column_int(s.stmt, base) == 1) {
          c->hasDoubleRange = true;
          c->doubleMin = sqlite3_column_double(s.stmt, base + 2);
          c->doubleMax = sqlite3_column_double(s.stmt, base + 3);
        } else {
          c->hasIntegerRange = true;
          c->integerMin = sqlite3_column_int64(s.stmt, base + 2);
          c->integerMax = sqlite3_column_int64(s.stmt, base + 3);
        }
      }
    }
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Replaces the stored census of one layer. The kind must be 1 to 3, which computeFieldInfos checks
// before calling, as it indexes the arrays unchecked.
bool writeFieldInfos(sqlite3 *db, int kind, const char *layer, const char *geometry,
                     const std::vector<ColumnInfo> &columns) {
  static const char *const kTables[3] = {"geometry_columns_field_infos", "views_geometry_columns_field_infos",
                                         "virts_geometry_columns_field_infos"};
  static const char *const kNames[3][2] = {{"f_table_name", "f_geometry_column"},
                                           {"view_name", "view_geometry"},
                                           {"virt_name", "virt_geometry"}};
  const char *t = kTables[kind - 1];
  const char *n1 = kNames[kind - 1][0];
  const char *n2 = kNames[kind - 1][1];
  // The old rows go first, so columns since dropped from the table leave no trace and the plain
  // INSERT below meets no earlier row of this layer. For a layer without rows this leaves none at
  // all.
  std::string del = take(sqlite3_mprintf("DELETE FROM %s WHERE Lower(%s) = Lower(%Q) AND Lower(%s) = Lower(%Q)", t, n1,
                                         layer, n2, geometry));
  if (!execStatement(db, del.c_str())) return false;
  std::string insert = take(sqlite3_mprintf(
      "INSERT INTO %s (%s, %s, ordinal, column_name, null_values, integer_values, double_values, text_values, "
      "blob_values, max_size, integer_min, integer_max, double_min, double_max) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?)",
      t, n1, n2));
  Stmt s;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  for (const ColumnInfo &c : columns) {
    // A statement that has been stepped must be reset before it can be bound again. The reset
    // keeps the old values, hence the clearing: otherwise a text column following an integer
    // column would inherit its minimum and maximum.
    sqlite3_reset(s.stmt);
    sqlite3_clear_bindings(s.stmt);
    sqlite3_bind_text(s.stmt, 1, layer, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.stmt, 2, geometry, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s.stmt, 3, c.ordinal);
    sqlite3_bind_text(s.stmt, 4, c.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.stmt, 5, c.nulls);
    sqlite3_bind_int64(s.stmt, 6, c.integers);
    sqlite3_bind_int64(s.stmt, 7, c.doubles);
    sqlite3_bind_int64(s.stmt, 8, c.texts);
    sqlite3_bind_int64(s.stmt, 9, c.blobs);
    // Parameters 10 to 14 are bound only when there is a value; left unbound after the clearing,
    // they are stored as NULL.
    if (c.maxSize >= 0) sqlite3_bind_int64(s.stmt, 10, c.maxSize);
    if (c.hasIntegerRange) {
      sqlite3_bind_int64(s.stmt, 11, c.integerMin);
      sqlite3_bind_int64(s.stmt, 12, c.integerMax);
    }
    if (c.hasDoubleRange) {
      sqlite3_bind_double(s.stmt, 13, c.doubleMin);
      sqlite3_bind_double(s.stmt, 14, c.doubleMax);
    }
    int rc = sqlite3_step(s.stmt);
    // A failure is remembered here because the final sqlite3_finalize reports only on the latest
    // run, not on earlier columns.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) ok = false;
  }
  int fin = sqlite3_finalize(s.stmt);
  s.stmt = nullptr;
  return ok && fin == SQLITE_OK;
}

}  // namespace

int createLayerStatisticsTable(sqlite3 *db) {
  LegacyTable t{"layer_statistics",
                {"raster_layer", "table_name", "geometry_column", "row_count", "extent_min_x", "extent_min_y",
                 "extent_max_x", "extent_max_y"}};
  // The foreign key only when geometry_columns has a primary key to point at.
  bool withKey = false;
  {
    Stmt s;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(geometry_columns)", -1, &s.stmt, nullptr) != SQLITE_OK) return 0;
    int rc;
    // Result column 5 of table_info is the position of the column within the primary key, and 0
    // for a column outside it.
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW)
      if (sqlite3_column_int(s.stmt, 5) != 0) withKey = true;
    if (rc != SQLITE_DONE) return 0;
  }
  std::string create = std::string(
                           "CREATE TABLE layer_statistics (\n"
                           "raster_layer INTEGER NOT NULL,\n"
                           "table_name TEXT NOT NULL,\n"
                           "geometry_column TEXT NOT NULL,\n") +
                       kExtentColumns +
                       "CONSTRAINT pk_layer_statistics PRIMARY KEY (raster_layer, table_name, geometry_column)";
  if (withKey)
    create +=
        ",\nCONSTRAINT fk_layer_statistics FOREIGN KEY (table_name, geometry_column) REFERENCES "
        "geometry_columns (f_table_name, f_geometry_column) ON DELETE CASCADE";
  // The closing parenthesis comes last because the foreign key clause, when wanted, belongs inside
  // the column list.
  create += ")";
  return createLegacyStatisticsTable(db, t, create);
}

int createViewsLayerStatisticsTable(sqlite3 *db) {
  LegacyTable t{"views_layer_statistics",
                {"view_name", "view_geometry", "row_count", "extent_min_x", "extent_min_y", "extent_max_x",
                 "extent_max_y"}};
  std::string create = std::string(
                           "CREATE TABLE views_layer_statistics (\n"
                           "view_name TEXT NOT NULL,\n"
                           "view_geometry TEXT NOT NULL,\n") +
                       kExtentColumns +
                       "CONSTRAINT pk_views_layer_statistics PRIMARY KEY (view_name, view_geometry),\n"
                       "CONSTRAINT fk_views_layer_statistics FOREIGN KEY (view_name, view_geometry) REFERENCES "
                       "views_geometry_columns (view_name, view_geometry) ON DELETE CASCADE)";
  return createLegacyStatisticsTable(db, t, create);
}

int createVirtsLayerStatisticsTable(sqlite3 *db) {
  LegacyTable t{"virts_layer_statistics",
                {"virt_name", "virt_geometry", "row_count", "extent_min_x", "extent_min_y", "extent_max_x",
                 "extent_max_y"}};
  std::string create = std::string(
                           "CREATE TABLE virts_layer_statistics (\n"
                           "virt_name TEXT NOT NULL,\n"
                           "virt_geometry TEXT NOT NULL,\n") +
                       kExtentColumns +
                       "CONSTRAINT pk_virts_layer_statistics PRIMARY KEY (virt_name, virt_geometry),\n"
                       "CONSTRAINT fk_virts_layer_statistics FOREIGN KEY (virt_name, virt_geometry) REFERENCES "
                       "virts_geometry_columns (virt_name, virt_geometry) ON DELETE CASCADE)";
  return createLegacyStatisticsTable(db, t, create);
}

// Takes the census of a layer in two passes, counts first and then ranges, since the counts decide
// which columns have a range. Kinds 1 to 3 store the result in the database; kind 4 appends it to
// entry and writes nothing.
int computeFieldInfos(sqlite3 *db, const char *layer, const char *geometry, int kind, veskVectorLayerEntry *entry) {
  try {
    std::vector<std::pair<int, std::string>> pragma;
    {
      std::string sql = "PRAGMA table_info(" + quoted(layer) + ")";
      Stmt s;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return 0;
      int rc;
      while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        const char *n = columnText(s.stmt, 1);
        if (n != nullptr) pragma.emplace_back(sqlite3_column_int(s.stmt, 0), n);
      }
      if (rc != SQLITE_DONE) return 0;
    }
    // No columns means that the layer does not exist, which is a failure.
    if (pragma.empty()) return 0;
    std::vector<ColumnInfo> columns;
    size_t chunk = censusChunk(db);
    // Each chunk is a scan of its own. The chunks do not overlap, so no column is counted twice;
    // 250 columns in chunks of 100 take three scans.
    for (size_t first = 0; first < pragma.size(); first += chunk)
      if (!runCensus(db, layer, pragma, first, std::min(pragma.size(), first + chunk), columns)) return 0;
    bool ranges = computeFieldRanges(db, layer, columns, chunk);
    if (kind >= 1 && kind <= 3) {
      bool written = writeFieldInfos(db, kind, layer, geometry, columns);
      // The counts are written even when the ranges failed, but the call then still reports 0.
      return written && ranges ? 1 : 0;
    }
    if (kind == 4 && entry != nullptr) {
      if (!ranges) return 0;
      for (const ColumnInfo &c : columns) {
        FieldSummary f;
        f.ordinal = c.ordinal;
        f.name = c.name;
        f.nulls = c.nulls;
        f.integers = c.integers;
        f.doubles = c.doubles;
        f.texts = c.texts;
        f.blobs = c.blobs;
        // The flag carries the meaning of the -1 marker, so readers must test it before they use
        // maxSize.
        f.hasMaxSize = c.maxSize >= 0;
        f.maxSize = clampCount(c.maxSize);
        f.hasIntegerRange = c.hasIntegerRange;
        f.integerMin = c.integerMin;
        f.integerMax = c.integerMax;
        f.hasDoubleRange = c.hasDoubleRange;
        f.doubleMin = c.doubleMin;
        f.doubleMax = c.doubleMax;
        appendEntryField(entry, f);
      }
      return 1;
    }
    return 0;
  } catch (...) {
    // The callers include a function that SQLite calls from C, and a C++ exception must not pass
    // through its frames.
    return failedWithCaught("UpdateLayerStatistics");
  }
}

// Measures one layer and stores the result; kind is 1 to 3 as in statisticsWriter. The field
// census follows only in the current layout.
int computeLayerStatistics(sqlite3 *db, const char *layer, const char *geometry, int kind) {
  try {
    bool current = quorvex::detectMetadataLayout(db) == METADATA_LAYOUT_CURRENT;
    std::string g = quoted(geometry);
    // An aggregate without GROUP BY returns one row even for an empty layer: a count of 0 and four
    // NULL bounds. Min and Max skip NULL, so rows without a geometry are counted but do not affect
    // the extent.
    std::string sql = "SELECT Count(*), Min(MbrMinX(" + g + ")), Min(MbrMinY(" + g + ")), Max(MbrMaxX(" + g +
                      ")), Max(MbrMaxY(" + g + ")) FROM " + quoted(layer);
    Stmt s;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return 0;
    bool ok = true;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
      sqlite3_int64 rows = sqlite3_column_int64(s.stmt, 0);
      double extent[4];
      bool hasExtent = true;
      for (int i = 0; i < 4; i++) {
        // One missing bound discards the whole extent. The 0.0 that SQLite returns for a NULL is
        // then never written.
        if (sqlite3_column_type(s.stmt, 1 + i) == SQLITE_NULL) hasExtent = false;
        extent[i] = sqlite3_column_double(s.stmt, 1 + i);
      }
      if (!statisticsWriter(db, kind, current, layer, geometry, rows, hasExtent, extent)) ok = false;
    }
    if (rc != SQLITE_DONE) ok = false;
    int fin = sqlite3_finalize(s.stmt);
    s.stmt = nullptr;
    // The reading statement is closed before the census starts its own scans and writes.
    if (fin != SQLITE_OK || !ok) return 0;
    if (current && !computeFieldInfos(db, layer, geometry, kind, nullptr)) return 0;
    return 1;
  } catch (...) {
    return failedWithCaught("UpdateLayerStatistics");
  }
}

namespace {

// Reads every (name, name) row of a query; false when it fails.
bool readPairs(sqlite3 *db, const std::string &sql, std::vector<std::pair<std::string, std::string>> &out) {
  // The rows are copied before any layer is computed. SQLite's text pointers last only until the
  // next step, and the computing replaces rows in tables that some of these queries read.
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    const char *a = columnText(s.stmt, 0);
    const char *b = columnText(s.stmt, 1);
    if (a != nullptr && b != nullptr) out.emplace_back(a, b);
  }
  return rc == SQLITE_DONE;
}

// Builds the condition for one named layer, or nothing when no table is named. For table roads and
// column geom it gives the prefix, then Lower(f_table_name) = Lower('roads') AND
// Lower(f_geometry_column) = Lower('geom'). Only the values are quoted; the column names are
// inserted as they stand.
std::string filter(const char *prefix, const char *nameColumn, const char *geometryColumn, const char *table,
                   const char *column, const char *joiner) {
  if (table == nullptr) return "";
  std::string out = prefix;
  out += take(sqlite3_mprintf("Lower(%s) = Lower(%Q)", nameColumn, table));
  if (column != nullptr) out += take(sqlite3_mprintf(" AND Lower(%s) = Lower(%Q)", geometryColumn, column));
  out += joiner;
  return out;
}

// Tells whether a registry exists, so that querying an absent one is not taken for a failure.
bool registryListsColumns(sqlite3 *db, const char *registry) {
  std::vector<std::string> names;
  return pragmaColumns(db, registry, names) && !names.empty();
}

}  // namespace

}  // namespace quorvex::metadata

using namespace quorvex::metadata;

// Refreshes tables, then views, then virtual tables, and stops at the first failure with 0. Layers
// already written stay written as far as this function is concerned, so undoing them is up to the
// caller's savepoint. Having nothing to refresh counts as success.
int quorvex::update_layer_statistics(sqlite3 *db, const char *table, const char *column) {
  if (db == nullptr) return 0;
  try {
    // A geometry column without its table selects nothing.
    if (table == nullptr && column != nullptr) return 1;
    std::vector<std::pair<std::string, std::string>> layers;
    if (quorvex::detectMetadataLayout(db) == METADATA_LAYOUT_CURRENT && table == nullptr) {
      // Stamps have millisecond resolution: a write stamped in the same millisecond as the
      // last refresh may have come after its count, so an equal stamp counts as a change.
      std::string sql =
          "SELECT t.f_table_name, t.f_geometry_column FROM geometry_columns_time AS t, geometry_columns_statistics "
          "AS s WHERE Lower(s.f_table_name) = Lower(t.f_table_name) AND Lower(s.f_geometry_column) = "
          "Lower(t.f_geometry_column) AND (s.last_verified <= t.last_insert OR s.last_verified <= t.last_update OR "
          "s.last_verified <= t.last_delete OR s.last_verified IS NULL)";
      if (!readPairs(db, sql, layers)) return 0;
    } else {
      // Named layers, and every layer of the other layouts, are recomputed as asked.
      std::string sql = "SELECT f_table_name, f_geometry_column FROM geometry_columns" +
                        filter(" WHERE ", "f_table_name", "f_geometry_column", table, column, "");
      if (!readPairs(db, sql, layers)) return 0;
    }
    for (const auto &[t, c] : layers)
      if (!computeLayerStatistics(db, t.c_str(), c.c_str(), 1)) return 0;
    // The time stamps are consulted for tables only; views and virtual tables that match the
    // filter are recomputed on every call.
    if (registryListsColumns(db, "views_geometry_columns")) {
      std::vector<std::pair<std::string, std::string>> views;
      std::string sql = "SELECT view_name, view_geometry FROM views_geometry_columns" +
                        filter(" WHERE ", "view_name", "view_geometry", table, column, "");
      if (!readPairs(db, sql, views)) return 0;
      for (const auto &[t, c] : views)
        if (!computeLayerStatistics(db, t.c_str(), c.c_str(), 2)) return 0;
    }
    if (registryListsColumns(db, "virts_geometry_columns")) {
      std::vector<std::pair<std::string, std::string>> virts;
      std::string sql = "SELECT virt_name, virt_geometry FROM virts_geometry_columns" +
                        filter(" WHERE ", "virt_name", "virt_geometry", table, column, "");
      if (!readPairs(db, sql, virts)) return 0;
      for (const auto &[t, c] : virts)
        if (!computeLayerStatistics(db, t.c_str(), c.c_str(), 3)) return 0;
    }
    return 1;
  } catch (...) {
    return failedWithCaught("UpdateLayerStatistics");
  }
}

// Reads the optional table and column arguments. An argument that is not given leaves its pointer
// null, which stands for all. The pointers belong to the SQL values and are valid only during the
// function call.
bool quorvex::metadata::optionalLayerArguments(const char *fn, int argc, sqlite3_value **argv, const char **table,
                                               const char **column) {
  static const char *const kNames[2] = {"table_name", "column_name"};
  const char **out[2] = {table, column};
  for (int i = 0; i < 2; i++) {
    *out[i] = nullptr;
    if (argc <= i) continue;
    // An SQL NULL is not text either, so ('roads', NULL) is refused at argument 2 rather than read
    // as all columns.
    if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
      quorvex::logMessage("%s() error: argument %d [%s] is not of the String type\n", fn, i + 1, kNames[i]);
      return false;
    }
    *out[i] = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
  }
  return true;
}

// 1 when the main database holds a table or view of that name (compared without regard to
// case), 0 when it holds none, -1 when the lookup failed.
static int namedTableOrView(sqlite3 *db, const char *name) {
  sqlite3_stmt *stmt = nullptr;
  // Looks in the main schema only, so temporary tables and those of attached databases are not
  // found.
  if (sqlite3_prepare_v2(db,
                         "SELECT count(*) FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
                         "COLLATE NOCASE",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return -1;
  }
  // SQLITE_STATIC avoids a copy and requires the name to outlive the statement, which is finalized
  // before this function returns.
  sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
  int found = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) found = sqlite3_column_int(stmt, 0) > 0 ? 1 : 0;
  sqlite3_finalize(stmt);
  return found;
}

static void fnct_UpdateLayerStatistics(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  // The result is 0 from the start, so each early return below reports failure; only the last line
  // replaces it.
  sqlite3_result_int(context, 0);
  const char *table = nullptr;
  const char *column = nullptr;
  if (!optionalLayerArguments("UpdateLayerStatistics", argc, argv, &table, &column)) return;
  if (quorvex::detectMetadataLayout(db) == METADATA_LAYOUT_NONE) return;
  if (table != nullptr) {
    // A name that is no table or view of the database has no statistics to bring up to date:
    // that is a failure with its reason, not "nothing to do".
    const int found = namedTableOrView(db, table);
    if (found != 1) {
      if (found == 0)
        quorvex::logMessage("UpdateLayerStatistics() error: no such table or view: %s\n", table);
      else
        quorvex::logMessage("UpdateLayerStatistics() error: %s\n", sqlite3_errmsg(db));
      return;
    }
  }
  // Opened after the checks, so a refused call starts no savepoint. A return before commit()
  // leaves it uncommitted.
  AdminSavepoint savepoint(db);
  if (!savepoint.active() || !quorvex::update_layer_statistics(db, table, column)) return;
  // The event is recorded before the commit, so it falls within the same savepoint as the
  // statistics it describes.
  recordHistoryEvent(db, table ? table : "ALL-TABLES", column ? column : "ALL-GEOMETRY-COLUMNS",
                     "UpdateLayerStatistics");
  // Success is reported only after the commit has worked.
  if (!savepoint.commit()) return;
  sqlite3_result_int(context, 1);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// SQLite tells functions apart by their number of arguments, so each accepted count has its own
// row; the shared function finds out from argc.
constexpr SqlRegistration kLayerStatisticsRows[] = {
    scalarRow("UpdateLayerStatistics", 0, fnct_UpdateLayerStatistics, DIRECT),
    scalarRow("UpdateLayerStatistics", 1, fnct_UpdateLayerStatistics, DIRECT),
    scalarRow("UpdateLayerStatistics", 2, fnct_UpdateLayerStatistics, DIRECT),
};

}  // namespace

// constinit makes the compiler prove that the block needs no code at start-up, so it can be read
// at any point of static initialization.
constinit const SqlRowBlock kLayerStatisticsBlock = rowBlock<kLayerStatisticsRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
