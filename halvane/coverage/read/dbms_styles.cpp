// Coverage styles and group styles read from the styling tables.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/coverage/store/coverage_internal.h"

namespace {

char *copy_column(sqlite3_stmt *stmt, int i) {
  if (sqlite3_column_type(stmt, i) != SQLITE_TEXT) return nullptr;
  const char *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
  const size_t n = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
  char *out = static_cast<char *>(std::malloc(n + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, t, n);
  out[n] = '\0';
  return out;
}

// Name, title, abstract and document of the last row of the style query; false on an SQL error.
struct StyleRow {
  char *text[4] = {nullptr, nullptr, nullptr, nullptr};
  ~StyleRow() {
    for (char *t : text) std::free(t);
  }
  char *take(int i) {
    char *t = text[i];
    text[i] = nullptr;
    return t;
  }
};

bool read_style_row(sqlite3 *db, const char *sql, const char *owner, const char *style, StyleRow *row) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return false;
  }
  sqlite3_bind_text(stmt, 1, owner, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, style, -1, SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    for (int i = 0; i < 4; i++) {
      std::free(row->text[i]);
      row->text[i] = copy_column(stmt, i);
    }
  if (rc != SQLITE_DONE) hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

// Whether a query with two text parameters yields a row; an SQL error counts as no.
bool has_row(sqlite3 *db, const char *sql, const char *a, const char *b) {
  sqlite3_stmt *stmt = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, a, -1, SQLITE_TRANSIENT);
    if (b != nullptr) sqlite3_bind_text(stmt, 2, b, -1, SQLITE_TRANSIENT);
    found = sqlite3_step(stmt) == SQLITE_ROW;
  }
  sqlite3_finalize(stmt);
  return found;
}

bool check_raster_group_member(sqlite3 *db, const char *group, const char *coverage) {
  return has_row(db, "SELECT coverage_name FROM raster_coverages WHERE Lower(coverage_name) = Lower(?)", coverage,
                 nullptr) &&
         has_row(db,
                 "SELECT coverage_name FROM SE_styled_group_refs WHERE Lower(group_name) = Lower(?) AND "
                 "Lower(coverage_name) = Lower(?)",
                 group, coverage);
}

bool check_raster_style(sqlite3 *db, const char *coverage, const char *style) {
  return has_row(db,
                 "SELECT style_name FROM SE_raster_styled_layers WHERE Lower(coverage_name) = Lower(?) AND "
                 "Lower(style_name) = Lower(?)",
                 coverage, style);
}

}  // namespace

extern "C" {

hv2_coverage_style *hv2_create_coverage_style_from_dbms(sqlite3 *handle, const char *coverage_name,
                                                        const char *style_name) {
  if (handle == nullptr || coverage_name == nullptr || style_name == nullptr) return nullptr;
  StyleRow row;
  if (!read_style_row(handle,
                      "SELECT style_name, XB_GetTitle(style), XB_GetAbstract(style), XB_GetDocument(style) FROM "
                      "SE_raster_styled_layers WHERE Lower(coverage_name) = Lower(?) AND Lower(style_name) = Lower(?)",
                      coverage_name, style_name, &row))
    return nullptr;
  if (row.text[0] == nullptr || row.text[3] == nullptr) return nullptr;
  return hv2_create_coverage_style(row.take(0), row.take(1), row.take(2), row.take(3));
}

hv2_group_style *hv2_create_group_style_from_dbms(sqlite3 *handle, const char *group_name, const char *style_name) {
  if (handle == nullptr || group_name == nullptr || style_name == nullptr) return nullptr;
  StyleRow row;
  if (!read_style_row(handle,
                      "SELECT style_name, XB_GetTitle(style), XB_GetAbstract(style), XB_GetDocument(style) FROM "
                      "SE_group_styles WHERE Lower(group_name) = Lower(?) AND Lower(style_name) = Lower(?)",
                      group_name, style_name, &row))
    return nullptr;
  if (row.text[0] == nullptr || row.text[3] == nullptr) return nullptr;
  hv2_group_style *g = hv2_create_group_style(row.take(0), row.take(1), row.take(2), row.take(3));
  if (g == nullptr) return nullptr;
  int valid = 1;
  for (hv2_group_style_layer *l = g->first; l != nullptr; l = l->next) {
    l->layer_valid = l->layer_name != nullptr && check_raster_group_member(handle, group_name, l->layer_name);
    if (l->layer_valid)
      l->style_valid = l->style_name == nullptr || std::strcmp(l->style_name, "default") == 0 ||
                       check_raster_style(handle, l->layer_name, l->style_name);
    if (!l->layer_valid || !l->style_valid) valid = 0;
  }
  g->valid = valid;
  return g;
}

}  // extern "C"
