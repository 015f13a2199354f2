// The vector layers list: its records, how rows are attached to layers, the list built from
// the current layout's views or the legacy registries, the layer extent and the
// invalidation of stored statistics.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/encodings/blob_encode_internal.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/metadata/metadata_internal.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/runtime/message_log_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace quorvex::metadata {
namespace {

// Null becomes an empty string, so a layer built from a NULL name column still has a non-null
// name. The buffer comes from malloc because the list is released with std::free. Throws
// std::bad_alloc instead of returning null.
char *copy(const char *s) {
  if (s == nullptr) s = "";
  size_t n = std::strlen(s);
  char *out = static_cast<char *>(std::malloc(n + 1));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, s, n + 1);
  return out;
}

// Zeroed memory is what the cleanup paths rely on: pointers not yet filled in are null, so a
// half-built record can be freed at any point. Use it only for plain structs for which all-zero
// bytes are a valid state.
template <typename T>
T *allocZeroed() {
  T *p = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Linear search that ignores ASCII case and returns the first match. If two entries had the same
// names, extents, flags and fields would all go to the earlier one.
veskVectorLayerEntry *findLayer(veskVectorLayersList *list, const char *table, const char *column) {
  for (veskVectorLayerEntry *e = list->head; e != nullptr; e = e->next)
    if (sqlite3_stricmp(e->table_name, table) == 0 && sqlite3_stricmp(e->geometry_column, column) == 0) return e;
  return nullptr;
}

// Also works on a partly filled record, since makeField starts from zeroed memory and std::free
// accepts null. It does not follow the next pointer; the caller must read that before the call.
void freeField(veskLayerFieldInfo *f) {
  std::free(f->column_name);
  std::free(f->max_size);
  std::free(f->integer_range);
  std::free(f->double_range);
  std::free(f);
}

// Builds an unlinked record which the caller then owns. The max size and the two ranges are
// separate allocations made only when the summary has them, so a null pointer means "no value" and
// stays distinct from a stored 0.
veskLayerFieldInfo *makeField(const FieldSummary &s) {
  veskLayerFieldInfo *f = allocZeroed<veskLayerFieldInfo>();
  try {
    f->ordinal = s.ordinal;
    f->column_name = copy(s.name.c_str());
    f->null_values = clampCount(s.nulls);
    f->integer_values = clampCount(s.integers);
    f->double_values = clampCount(s.doubles);
    f->text_values = clampCount(s.texts);
    f->blob_values = clampCount(s.blobs);
    if (s.hasMaxSize) {
      f->max_size = allocZeroed<veskFieldMaxSize>();
      f->max_size->max_size = s.maxSize;
    }
    if (s.hasIntegerRange) {
      f->integer_range = allocZeroed<veskFieldIntegerRange>();
      f->integer_range->min = s.integerMin;
      f->integer_range->max = s.integerMax;
    }
    if (s.hasDoubleRange) {
      f->double_range = allocZeroed<veskFieldDoubleRange>();
      f->double_range->min = s.doubleMin;
      f->double_range->max = s.doubleMax;
    }
  } catch (...) {
    // Any of the later allocations can throw, so what has been built so far is released before the
    // exception goes on.
    freeField(f);
    throw;
  }
  return f;
}

}  // namespace

// Adds one entry at the tail, so layers keep the order in which the query returned them. Extent,
// auth and field pointers stay null until the attach functions find the entry by name, which is
// why layers must be appended before anything is attached to them.
void appendVectorLayer(veskVectorLayersList *list, const char *layerType, const char *table, const char *column,
                       int combinedType, int srid, int indexKind) {
  veskVectorLayerEntry *e = allocZeroed<veskVectorLayerEntry>();
  try {
    e->table_name = copy(table);
    e->geometry_column = copy(column);
  } catch (...) {
    // Only the table name can be set here: if copying the column name throws, geometry_column was
    // never assigned. The entry is not linked yet, so the list is unchanged.
    std::free(e->table_name);
    std::free(e);
    throw;
  }
  // An unknown or null type name leaves -1.
  e->layer_type = -1;
  if (layerType != nullptr) {
    if (sqlite3_stricmp(layerType, "SpatialTable") == 0) e->layer_type = 1;
    if (sqlite3_stricmp(layerType, "SpatialView") == 0) e->layer_type = 2;
    if (sqlite3_stricmp(layerType, "VirtualShape") == 0) e->layer_type = 3;
  }
  e->srid = srid;
  // The thousands digit is the dimension model and the remainder the base type: 3006 gives model 3
  // and base 6, while 1 gives model 0 and base 1. A code such as 4001 or 1008 falls outside the
  // ranges, and then both fields become -1. The sign test is needed because -1 / 1000 is 0 and -1
  // % 1000 is -1, which would pass the two upper limits.
  int model = combinedType / 1000, base = combinedType % 1000;
  if (combinedType >= 0 && model <= 3 && base <= 7) {
    e->geometry_type = base;
    e->dimension_model = model;
  } else {
    e->geometry_type = -1;
    e->dimension_model = -1;
  }
  // Index kinds other than 0, 1 and 2 are stored as -1.
  e->spatial_index = indexKind >= 0 && indexKind <= 2 ? indexKind : -1;
  if (list->tail != nullptr)
    list->tail->next = e;
  else
    list->head = e;
  list->tail = e;
  // Drops the entry remembered by appendLayerField, so the next field row searches the list again.
  list->cursor = nullptr;
}

void attachLayerExtent(veskVectorLayersList *list, const char *table, const char *column, int rowCount, double minx,
                       double miny, double maxx, double maxy) {
  veskVectorLayerEntry *e = findLayer(list, table, column);
  // A statistics row whose layer is not in the list is ignored.
  if (e == nullptr) return;
  // An extent already present is overwritten in place, so with duplicate rows the last one wins
  // and nothing leaks.
  if (e->extent == nullptr) e->extent = allocZeroed<veskLayerExtentInfo>();
  *e->extent = {rowCount, minx, miny, maxx, maxy};
}

void attachLayerAuth(veskVectorLayersList *list, const char *table, const char *column, int readOnly, int hidden) {
  veskVectorLayerEntry *e = findLayer(list, table, column);
  if (e == nullptr) return;
  if (e->auth == nullptr) e->auth = allocZeroed<veskLayerAuthFlags>();
  *e->auth = {readOnly, hidden};
}

// Takes the entry directly, without a name search. The record is complete before it is linked, so
// an exception from makeField leaves the chain as it was.
void appendEntryField(veskVectorLayerEntry *entry, const FieldSummary &field) {
  veskLayerFieldInfo *f = makeField(field);
  if (entry->last_field != nullptr)
    entry->last_field->next = f;
  else
    entry->first_field = f;
  entry->last_field = f;
}

void appendLayerField(veskVectorLayersList *list, const char *table, const char *column, const FieldSummary &field) {
  // The cursor remembers the layer of the previous field row. Rows of one layer that arrive in a
  // run then cost one search for the whole run. The names are compared on each call, so
  // interleaved layers still give the right result, only with more searches.
  veskVectorLayerEntry *e = list->cursor;
  if (e == nullptr || sqlite3_stricmp(e->table_name, table) != 0 || sqlite3_stricmp(e->geometry_column, column) != 0) {
    e = findLayer(list, table, column);
    list->cursor = e;
  }
  // A row without a matching layer is dropped; the cursor is then null and the next row searches
  // again.
  if (e != nullptr) appendEntryField(e, field);
}

namespace {

using Names = std::pair<const char *, const char *>;

// Builds the name condition for a query. Table "Roads" without a column gives " WHERE
// Lower(table_name) = Lower('Roads')"; a null table gives an empty string whatever the column is,
// which selects all rows. Pass " AND " as lead to extend an existing WHERE. The column names go in
// through %s without quoting, so they must be fixed identifiers; the values go through %Q, which
// quotes them and doubles embedded quotes.
std::string filterFor(const char *table, const char *column, Names cols, const char *lead = " WHERE ") {
  if (table == nullptr) return "";
  std::string out = lead + take(sqlite3_mprintf("Lower(%s) = Lower(%Q)", cols.first, table));
  if (column != nullptr) out += take(sqlite3_mprintf(" AND Lower(%s) = Lower(%Q)", cols.second, column));
  return out;
}

// Runs a query and hands every row to fn; false when it cannot be prepared or a step fails.
template <typename Fn>
bool eachRow(sqlite3 *db, const std::string &sql, Fn fn) {
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) fn(s.stmt);
  // The loop also ends on an error code, so only SQLITE_DONE counts as success. Rows handed to fn
  // before a failing step keep their effect, and the caller has to discard them if they matter.
  return rc == SQLITE_DONE;
}

// Both bounds are inclusive. Callers test before converting because SQLite's numeric column
// readers return 0 for NULL, which looks the same as a real 0.
bool anyNull(sqlite3_stmt *s, int first, int last) {
  for (int i = first; i <= last; i++)
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return true;
  return false;
}

// Expects the column order table, geometry, row count, min x, min y, max x, max y, which the
// queries of both layouts follow. One NULL discards the whole row, so an extent is either complete
// or absent, never partly zero.
void attachExtentRow(veskVectorLayersList *list, sqlite3_stmt *s) {
  if (anyNull(s, 0, 6)) return;
  attachLayerExtent(list, columnText(s, 0), columnText(s, 1), clampCount(sqlite3_column_int64(s, 2)),
                    sqlite3_column_double(s, 3), sqlite3_column_double(s, 4), sqlite3_column_double(s, 5),
                    sqlite3_column_double(s, 6));
}

// The layers query has to come first, because the later ones attach to existing entries by name.
// One filter string serves all four queries since they share the same two column names. A false
// return may leave a partly filled list, which buildList frees.
bool readCurrentLayout(sqlite3 *db, veskVectorLayersList *list, const char *table, const char *column) {
  Names names{"table_name", "geometry_column"};
  std::string f = filterFor(table, column, names);
  if (!eachRow(db,
               "SELECT layer_type, table_name, geometry_column, geometry_type, srid, spatial_index_enabled FROM "
               "vector_layers" +
                   f,
               [&](sqlite3_stmt *s) {
                 appendVectorLayer(list, columnText(s, 0), columnText(s, 1), columnText(s, 2), sqlite3_column_int(s, 3),
                                   sqlite3_column_int(s, 4), sqlite3_column_int(s, 5));
               }))
    return false;
  bool ok = eachRow(db,
                    "SELECT table_name, geometry_column, row_count, extent_min_x, extent_min_y, extent_max_x, "
                    "extent_max_y FROM vector_layers_statistics" +
                        f,
                    [&](sqlite3_stmt *s) { attachExtentRow(list, s); });
  // The query stands to the left of "&& ok" so that it runs even when the previous one failed; the
  // failure is still carried into the result.
  ok = eachRow(db, "SELECT table_name, geometry_column, read_only, hidden FROM vector_layers_auth" + f,
               [&](sqlite3_stmt *s) {
                 if (anyNull(s, 0, 3)) return;
                 attachLayerAuth(list, columnText(s, 0), columnText(s, 1), sqlite3_column_int(s, 2),
                                 sqlite3_column_int(s, 3));
               }) &&
       ok;
  // Field details are read only when a table was named. A list of all layers therefore has empty
  // field chains here.
  if (table != nullptr) {
    ok = eachRow(db,
                 "SELECT table_name, geometry_column, ordinal, column_name, null_values, integer_values, "
                 "double_values, text_values, blob_values,max_size, integer_min, integer_max, double_min, "
                 "double_max FROM vector_layers_field_infos" +
                     f,
                 [&](sqlite3_stmt *s) {
                   if (anyNull(s, 0, 1)) return;
                   FieldSummary field;
                   field.ordinal = sqlite3_column_int(s, 2);
                   const char *n = columnText(s, 3);
                   field.name = n ? n : "";
                   field.nulls = sqlite3_column_int64(s, 4);
                   field.integers = sqlite3_column_int64(s, 5);
                   field.doubles = sqlite3_column_int64(s, 6);
                   field.texts = sqlite3_column_int64(s, 7);
                   field.blobs = sqlite3_column_int64(s, 8);
                   // The NULL test decides whether the value exists; the read below gives 0 for
                   // NULL, and makeField ignores it when the flag is false.
                   field.hasMaxSize = sqlite3_column_type(s, 9) != SQLITE_NULL;
                   field.maxSize = clampCount(sqlite3_column_int64(s, 9));
                   // A range counts only when both its ends are stored.
                   field.hasIntegerRange = !anyNull(s, 10, 11);
                   field.integerMin = sqlite3_column_int64(s, 10);
                   field.integerMax = sqlite3_column_int64(s, 11);
                   field.hasDoubleRange = !anyNull(s, 12, 13);
                   field.doubleMin = sqlite3_column_double(s, 12);
                   field.doubleMax = sqlite3_column_double(s, 13);
                   appendLayerField(list, columnText(s, 0), columnText(s, 1), field);
                 }) &&
         ok;
  }
  return ok;
}

// 1 every required column present, 0 some missing, -1 the pragma failed.
int hasColumns(sqlite3 *db, const char *table, std::initializer_list<const char *> required) {
  std::vector<std::string> names;
  std::string sql = std::string("PRAGMA table_info(") + table + ")";
  if (!eachRow(db, sql, [&](sqlite3_stmt *s) {
        if (const char *n = columnText(s, 1)) names.push_back(n);
      }))
    return -1;
  for (const char *r : required) {
    bool found = false;
    for (const std::string &n : names)
      if (sqlite3_stricmp(n.c_str(), r) == 0) found = true;
    if (!found) return 0;
  }
  return 1;
}

// Produces the combined code that appendVectorLayer splits again: "MULTIPOLYGON" with "XYZM" gives
// 6 + 3000 = 3006, and "POINT" with "XY" gives 1. An unknown or null type gives -1, which ends up
// as type -1 and model -1.
int legacyCombinedCode(const char *type, const char *dims) {
  // The position in this array is the base type code, so the order must not change.
  static const char *const kBases[8] = {"GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
                                        "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
  int base = -1;
  for (int b = 0; b < 8; b++)
    if (type != nullptr && sqlite3_stricmp(type, kBases[b]) == 0) base = b;
  if (base < 0) return -1;
  int add = 0;
  if (dims != nullptr) {
    // Dimensions may be spelled as letters or as a digit: "3" means the same as "XYZ" and "4" the
    // same as "XYZM". Null or other text, such as "2" or "XY", adds nothing.
    if (sqlite3_stricmp(dims, "XYZ") == 0 || std::strcmp(dims, "3") == 0) add = 1000;
    if (sqlite3_stricmp(dims, "XYM") == 0) add = 2000;
    if (sqlite3_stricmp(dims, "XYZM") == 0 || std::strcmp(dims, "4") == 0) add = 3000;
  }
  return base + add;
}

bool readLegacyLayout(sqlite3 *db, veskVectorLayersList *list, const char *table, const char *column) {
  int gc =
      hasColumns(db, "geometry_columns",
                 {"f_table_name", "f_geometry_column", "type", "coord_dimension", "srid", "spatial_index_enabled"});
  if (gc < 0) return false;
  auto addLayer = [&](const char *kind) {
    // kind is captured by value because it is a parameter of addLayer and is gone by the time the
    // returned lambda runs. The other captures refer to readLegacyLayout's own variables, which
    // outlive the query.
    return [&, kind](sqlite3_stmt *s) {
      if (anyNull(s, 0, 1)) return;
      appendVectorLayer(list, kind, columnText(s, 0), columnText(s, 1),
                        legacyCombinedCode(columnText(s, 2), columnText(s, 3)), sqlite3_column_int(s, 4),
                        sqlite3_column_int(s, 5));
    };
  };
  if (gc == 1) {
    if (!eachRow(db,
                 "SELECT f_table_name, f_geometry_column, type, coord_dimension, srid, spatial_index_enabled FROM "
                 "geometry_columns" +
                     filterFor(table, column, {"f_table_name", "f_geometry_column"}),
                 addLayer("SpatialTable")))
      return false;
    // Views are read only inside this branch because a view row has no type, dimension, srid or
    // index of its own here; the join takes them from the geometry column that the view refers to.
    int vg =
        hasColumns(db, "views_geometry_columns", {"view_name", "view_geometry", "f_table_name", "f_geometry_column"});
    if (vg < 0) return false;
    if (vg == 1 &&
        !eachRow(db,
                 "SELECT a.view_name, a.view_geometry, b.type, b.coord_dimension, b.srid, b.spatial_index_enabled "
                 "FROM views_geometry_columns AS a JOIN geometry_columns AS b ON (Lower(a.f_table_name) = "
                 "Lower(b.f_table_name) AND Lower(a.f_geometry_column) = Lower(b.f_geometry_column))" +
                     filterFor(table, column, {"a.view_name", "a.view_geometry"}),
                 addLayer("SpatialView")))
      return false;
  }
  int ls = hasColumns(db, "layer_statistics",
                      {"table_name", "geometry_column", "row_count", "extent_min_x", "extent_min_y", "extent_max_x",
                       "extent_max_y"});
  if (ls < 0) return false;
  // Statistics are optional in this layout: if the table is unsuitable or the query fails, the
  // layers stay in the list without an extent.
  if (ls == 1)
    eachRow(db,
            "SELECT table_name, geometry_column, row_count, extent_min_x, extent_min_y, extent_max_x, "
            "extent_max_y FROM layer_statistics" +
                filterFor(table, column, {"table_name", "geometry_column"}),
            [&](sqlite3_stmt *s) { attachExtentRow(list, s); });
  int vs = hasColumns(db, "views_layer_statistics",
                      {"view_name", "view_geometry", "row_count", "extent_min_x", "extent_min_y", "extent_max_x",
                       "extent_max_y"});
  if (vs < 0) return false;
  if (vs == 1)
    eachRow(db,
            "SELECT view_name, view_geometry, row_count, extent_min_x, extent_min_y, extent_max_x, "
            "extent_max_y FROM views_layer_statistics" +
                filterFor(table, column, {"view_name", "view_geometry"}),
            [&](sqlite3_stmt *s) { attachExtentRow(list, s); });
  int au = hasColumns(db, "geometry_columns_auth", {"f_table_name", "f_geometry_column", "read_only", "hidden"});
  if (au < 0) return false;
  if (au == 1)
    eachRow(db,
            "SELECT f_table_name, f_geometry_column, read_only, hidden FROM geometry_columns_auth" +
                filterFor(table, column, {"f_table_name", "f_geometry_column"}),
            [&](sqlite3_stmt *s) {
              if (anyNull(s, 0, 3)) return;
              attachLayerAuth(list, columnText(s, 0), columnText(s, 1), sqlite3_column_int(s, 2),
                              sqlite3_column_int(s, 3));
            });
  return true;
}

// Missing statistics: the selected layers whose statistics row is absent or incomplete.
bool refreshMissing(sqlite3 *db, const char *table, const char *column) {
  if (table == nullptr && column != nullptr) return true;
  std::vector<std::pair<std::string, std::string>> missing;
  auto collect = [&](sqlite3_stmt *s) {
    const char *a = columnText(s, 0), *b = columnText(s, 1);
    if (a != nullptr && b != nullptr) missing.emplace_back(a, b);
  };
  // With a LEFT JOIN a layer without a statistics row has NULL in every s column, so one test
  // finds both absent and incomplete rows. The outer parentheses are required: filterFor appends
  // an AND, which would otherwise bind only to the last OR term and let other tables' layers
  // through.
  const char *missingTest =
      "(s.row_count IS NULL OR s.extent_min_x IS NULL OR s.extent_min_y IS NULL OR s.extent_max_x IS NULL OR "
      "s.extent_max_y IS NULL)";
  // This query is only a probe. If it can be prepared and stepped, the vector_layers relations
  // exist and cover all registries at once; otherwise the separate registries below are tried. An
  // empty result also counts as success.
  if (eachRow(db,
              "SELECT g.table_name, g.geometry_column, s.row_count, s.extent_min_x, s.extent_min_y, "
              "s.extent_max_x, s.extent_max_y FROM vector_layers AS g LEFT JOIN vector_layers_statistics AS s ON "
              "(g.table_name = s.table_name AND g.geometry_column = s.geometry_column) LIMIT 1",
              [](sqlite3_stmt *) {})) {
    if (!eachRow(db,
                 std::string("SELECT g.table_name, g.geometry_column FROM vector_layers AS g LEFT JOIN "
                             "vector_layers_statistics AS s ON (g.table_name = s.table_name AND "
                             "g.geometry_column = s.geometry_column) WHERE ") +
                     missingTest + filterFor(table, column, {"g.table_name", "g.geometry_column"}, " AND "),
                 collect))
      return false;
  } else {
    struct Tier {
      const char *registry, *stats, *n1, *n2, *s1, *s2;
      int (*create)(sqlite3 *);
    };
    const Tier tiers[3] = {{"geometry_columns", "layer_statistics", "f_table_name", "f_geometry_column", "table_name",
                            "geometry_column", createLayerStatisticsTable},
                           {"views_geometry_columns", "views_layer_statistics", "view_name", "view_geometry",
                            "view_name", "view_geometry", createViewsLayerStatisticsTable},
                           {"virts_geometry_columns", "virts_layer_statistics", "virt_name", "virt_geometry",
                            "virt_name", "virt_geometry", createVirtsLayerStatisticsTable}};
    auto probe = [&](const Tier &t) {
      // The statistics table must exist before the join can be prepared, so the create function
      // runs first. Probing can therefore change the database.
      if (!t.create(db)) return false;
      return eachRow(db,
                     take(sqlite3_mprintf("SELECT g.%s, g.%s, s.row_count, s.extent_min_x, s.extent_min_y, "
                                          "s.extent_max_x, s.extent_max_y FROM %s AS g LEFT JOIN %s AS s ON (g.%s = "
                                          "s.%s AND g.%s = s.%s) LIMIT 1",
                                          t.n1, t.n2, t.registry, t.stats, t.n1, t.s1, t.n2, t.s2)),
                     [](sqlite3_stmt *) {});
    };
    int tierCount = 0;
    // Either all three registries are used or just geometry_columns; the second probe covers a
    // database where a later tier fails. If even the first tier cannot be queried, the result is
    // false.
    if (probe(tiers[0]) && probe(tiers[1]) && probe(tiers[2]))
      tierCount = 3;
    else if (probe(tiers[0]))
      tierCount = 1;
    else
      return false;
    for (int i = 0; i < tierCount; i++) {
      const Tier &t = tiers[i];
      // Named strings keep the qualified names alive while filterFor uses their pointers. The
      // prefix is needed because registry and statistics table can share a column name, as with
      // view_name, and an unqualified name would be ambiguous.
      std::string n1 = std::string("g.") + t.n1, n2 = std::string("g.") + t.n2;
      if (!eachRow(db,
                   take(sqlite3_mprintf("SELECT g.%s, g.%s FROM %s AS g LEFT JOIN %s AS s ON (g.%s = s.%s AND g.%s = "
                                        "s.%s) WHERE %s",
                                        t.n1, t.n2, t.registry, t.stats, t.n1, t.s1, t.n2, t.s2, missingTest)) +
                       filterFor(table, column, {n1.c_str(), n2.c_str()}, " AND "),
                   collect))
        return false;
    }
  }
  // Updates start only after the selects have run to their end, so the statistics tables are not
  // changed underneath a query that is still reading them. The first failing update stops the
  // loop.
  for (const auto &[t, c] : missing)
    if (!quorvex::update_layer_statistics(db, t.c_str(), c.c_str())) return false;
  return true;
}

// Mode 2 updates the statistics of the selection before reading, mode 1 only those that are
// missing, and any other value reads what is stored. The caller owns the returned list. Null
// stands for a failure as well as for no matching layer.
veskVectorLayersList *buildList(sqlite3 *db, const char *table, const char *column, int mode) {
  if (mode == 2) {
    if (!quorvex::update_layer_statistics(db, table, column)) return nullptr;
  } else if (mode == 1) {
    if (!refreshMissing(db, table, column) && !quorvex::update_layer_statistics(db, table, column)) return nullptr;
  }
  veskVectorLayersList *list = allocZeroed<veskVectorLayersList>();
  try {
    bool ok;
    if (quorvex::detectMetadataLayout(db) == METADATA_LAYOUT_CURRENT) {
      ok = readCurrentLayout(db, list, table, column);
    } else {
      ok = readLegacyLayout(db, list, table, column);
      // In this layout field details are not read from a table but computed per layer, straight
      // into the entry. This happens only for a named table in mode 2; in other modes the field
      // chains stay empty.
      if (ok && table != nullptr && mode == 2) {
        for (veskVectorLayerEntry *e = list->head; e != nullptr && ok; e = e->next) {
          if (sqlite3_stricmp(e->table_name, table) != 0) continue;
          if (column != nullptr && sqlite3_stricmp(e->geometry_column, column) != 0) continue;
          ok = computeFieldInfos(db, e->table_name, e->geometry_column, 4, e) == 1;
        }
      }
    }
    // A non-null result therefore has at least one layer.
    if (!ok || list->head == nullptr) {
      veskFreeVectorLayersList(list);
      return nullptr;
    }
    return list;
  } catch (...) {
    // The list must be released before the exception continues, since no caller has seen the
    // pointer yet.
    veskFreeVectorLayersList(list);
    throw;
  }
}

}  // namespace
}  // namespace quorvex::metadata

using namespace quorvex::metadata;

// Releases the list with everything attached to it; pointers taken from it are invalid afterwards.
// Null is accepted, and a partly built list is fine because unset pointers are null.
extern "C" void veskFreeVectorLayersList(veskVectorLayersList *list) {
  if (list == nullptr) return;
  veskVectorLayerEntry *e = list->head;
  while (e != nullptr) {
    // Read the link before the entry that holds it is freed; the field loop below does the same.
    veskVectorLayerEntry *next = e->next;
    veskLayerFieldInfo *f = e->first_field;
    while (f != nullptr) {
      veskLayerFieldInfo *fn = f->next;
      freeField(f);
      f = fn;
    }
    std::free(e->table_name);
    std::free(e->geometry_column);
    std::free(e->extent);
    std::free(e->auth);
    std::free(e);
    e = next;
  }
  std::free(list);
}

extern "C" veskVectorLayersList *veskGetVectorLayersList(sqlite3 *db, const char *table, const char *geometry,
                                                         int mode) {
  if (db == nullptr) return nullptr;
  // A geometry column has no meaning without its table, so it is dropped and all layers are
  // listed.
  if (table == nullptr) geometry = nullptr;
  try {
    // C++ exceptions must not leave a function with C linkage that C code may call, so they are
    // caught here and reported as null.
    return buildList(db, table, geometry, mode);
  } catch (...) {
    quorvex::metadata::failedWithCaught("GetVectorLayersList");
    return nullptr;
  }
}

// Returns the layer's extent as a rectangle in the layer's srid; the caller owns it. Exactly one
// layer must match: for a table with two geometry columns and a null column the list has two
// entries and the result is null.
extern "C" veskGeomColl *veskGetLayerExtent(sqlite3 *db, const char *table, const char *column, int mode) {
  if (db == nullptr || table == nullptr) return nullptr;
  // Even mode 0 fills in missing statistics, because it maps to list mode 1; any other value maps
  // to 2 and forces a fresh computation. Either way the call may write to the database.
  veskVectorLayersList *list = veskGetVectorLayersList(db, table, column, mode ? 2 : 1);
  if (list == nullptr) return nullptr;
  // These start values mark "no extent". They survive when there is no single layer or no complete
  // statistics row, and the test below then returns null.
  double minx = -DBL_MAX, miny = -DBL_MAX, maxx = DBL_MAX, maxy = DBL_MAX;
  int srid = 0;
  veskVectorLayerEntry *only = list->head;
  if (only != nullptr && only->next == nullptr && only->extent != nullptr) {
    minx = only->extent->min_x;
    miny = only->extent->min_y;
    maxx = only->extent->max_x;
    maxy = only->extent->max_y;
    srid = only->srid;
  }
  // The numbers were copied out above, so the list can go before any of the later returns.
  veskFreeVectorLayersList(list);
  if (minx == -DBL_MAX || miny == -DBL_MAX || maxx == DBL_MAX || maxy == DBL_MAX) return nullptr;
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) return nullptr;
  geom->Srid = srid;
  veskPolygon *polygon = veskAddPolygonToGeomColl(geom, 5, 0);
  if (polygon == nullptr) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  // Five x, y pairs, with the first corner repeated to close the ring. For the extent 0, 0, 10, 5
  // they are (0,0), (10,0), (10,5), (0,5), (0,0). The count must match the 5 vertices requested
  // above, as the copy writes all ten doubles into that ring.
  const double ring[10] = {minx, miny, maxx, miny, maxx, maxy, minx, maxy, minx, miny};
  std::memcpy(polygon->Exterior->Coords, ring, sizeof ring);
  return geom;
}

// Sets the three change times of the selected layers to now and leaves the stored statistics as
// they are. Returns 1 on success, even if no row matched, and 0 for a null handle, another
// metadata layout or an SQL error.
extern "C" int veskStatisticsInvalidate(sqlite3 *db, const char *table, const char *column) {
  if (db == nullptr || quorvex::detectMetadataLayout(db) != METADATA_LAYOUT_CURRENT) return 0;
  char *sql;
  if (table != nullptr && column != nullptr)
    sql = sqlite3_mprintf(
        "UPDATE geometry_columns_time SET last_insert = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', "
        "'now'), last_update = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), last_delete = "
        "strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now') WHERE Lower(f_table_name) = Lower(%Q) AND "
        "Lower(f_geometry_column) = Lower(%Q)",
        table, column);
  else if (table != nullptr)
    sql = sqlite3_mprintf(
        "UPDATE geometry_columns_time SET last_insert = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', "
        "'now'), last_update = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), last_delete = "
        "strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now') WHERE Lower(f_table_name) = Lower(%Q)",
        table);
  else
    sql = sqlite3_mprintf(
        "UPDATE geometry_columns_time SET last_insert = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', "
        "'now'), last_update = strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now'), last_delete = "
        "strftime('%%Y-%%m-%%dT%%H:%%M:%%fZ', 'now')");
  if (sql == nullptr) return 0;
  char *error = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // The statement text is part of the message, so it has to be logged before it is freed.
    quorvex::logMessage("SQL error: %s: %s\n", sql, error ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_free(sql);
    return 0;
  }
  sqlite3_free(sql);
  return 1;
}

static void fnct_GetLayerExtent(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  // NULL is the default result, so each early return below answers NULL without further work.
  sqlite3_result_null(context);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    quorvex::logMessage("GetLayerExtent() error: argument 1 [table_name] is not of the String type\n");
    return;
  }
  const char *column = nullptr;
  if (argc >= 2) {
    if (sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
      quorvex::logMessage("GetLayerExtent() error: argument 2 [column_name] is not of the String type\n");
      return;
    }
    column = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
  }
  int mode = 0;
  if (argc >= 3) {
    if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
      quorvex::logMessage("GetLayerExtent() error: argument 3 [OPTIMISTIC/PESSIMISTIC] is not of the Integer type\n");
      return;
    }
    mode = sqlite3_value_int64(argv[2]) != 0;
  }
  // The extent lookup can write statistics, so those changes are grouped in a savepoint.
  AdminSavepoint savepoint(db);
  veskGeomColl *geom =
      veskGetLayerExtent(db, reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), column, mode);
  savepoint.commit();
  quorvex::blob::EncodedBlob encoded = quorvex::blob::encodeAndFree(geom);
  if (encoded.bytes == nullptr) return;
  // SQLite takes over the buffer and releases it with std::free; release() gives up ownership here
  // so that it is not freed twice.
  sqlite3_result_blob(context, encoded.bytes.release(), encoded.size, std::free);
}

static void fnct_InvalidateLayerStatistics(sqlite3_context *context, int argc, sqlite3_value **argv) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  // The answer is 0 until everything, including the commit, has succeeded; each early return keeps
  // it.
  sqlite3_result_int(context, 0);
  const char *table = nullptr;
  const char *column = nullptr;
  if (!optionalLayerArguments("InvalidateLayerStatistics", argc, argv, &table, &column)) return;
  AdminSavepoint savepoint(db);
  if (!savepoint.active() || !veskStatisticsInvalidate(db, table, column)) return;
  // The event is recorded inside the savepoint, after the update and before the commit, so both
  // belong to the same unit. Fixed labels stand in for a table or column that was not given.
  recordHistoryEvent(db, table ? table : "ALL-TABLES", column ? column : "ALL-GEOMETRY-COLUMNS",
                     "InvalidateLayerStatistics");
  if (!savepoint.commit()) return;
  sqlite3_result_int(context, 1);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// One row per accepted argument count. The handlers index argv according to argc, so a new count
// needs a matching check in the handler as well.
constexpr SqlRegistration kVectorLayersRows[] = {
    scalarRow("GetLayerExtent", 1, fnct_GetLayerExtent, DIRECT),
    scalarRow("GetLayerExtent", 2, fnct_GetLayerExtent, DIRECT),
    scalarRow("GetLayerExtent", 3, fnct_GetLayerExtent, DIRECT),
    scalarRow("InvalidateLayerStatistics", 0, fnct_InvalidateLayerStatistics, DIRECT),
    scalarRow("InvalidateLayerStatistics", 1, fnct_InvalidateLayerStatistics, DIRECT),
    scalarRow("InvalidateLayerStatistics", 2, fnct_InvalidateLayerStatistics, DIRECT),
};

}  // namespace

// constinit requires the block to be initialized at compile time, so it can be used from other
// static initializers without depending on their order.
constinit const SqlRowBlock kVectorLayersBlock = rowBlock<kVectorLayersRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
