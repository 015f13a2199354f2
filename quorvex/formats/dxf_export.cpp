// DXF export of a query: a first pass over the rows collects the layers and the extent that
// the header and tables need, a second pass writes every row's geometry on its layer.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/formats/formats.h"
#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/runtime/message_log_internal.h"

using quorvex::formats::equalsIgnoringCase;

namespace {

struct DxfLayer {
  std::string name;  // spelling first met
  double minx, miny, maxx, maxy;
};

// While hasExtent is false the four zeros are placeholders, yet they still reach the drawing's
// header when no row had a geometry.
struct DxfLayerList {
  bool hasExtent = false;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  std::vector<DxfLayer> layers;
};

// The result column with that name (the last one when several match), or -1.
int findColumn(sqlite3_stmt *stmt, const char *name) {
  // A null name counts as not found, which is how the optional label, height and rotation columns
  // are left out.
  if (name == nullptr) return -1;
  int found = -1;
  for (int i = 0; i < sqlite3_column_count(stmt); i++) {
    const char *col = sqlite3_column_name(stmt, i);
    if (col != nullptr && equalsIgnoringCase(col, name)) found = i;
  }
  return found;
}

// The caller owns the result and releases it with veskFreeGeomColl. Null means the row has no
// usable geometry: another column type, an empty blob or one that could not be parsed.
veskGeomColl *rowGeometry(sqlite3_stmt *stmt, int col) {
  if (sqlite3_column_type(stmt, col) != SQLITE_BLOB) return nullptr;
  const unsigned char *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, col));
  const int n = sqlite3_column_bytes(stmt, col);
  if (blob == nullptr || n <= 0) return nullptr;
  return veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(n));
}

// A text column's whole value, NUL bytes included (the writer writes them as blanks, as it
// does every control character); false for NULL.
bool columnText(sqlite3_stmt *stmt, int col, std::string &out) {
  // The text is fetched before its byte count, because fetching may convert the value to UTF-8 and
  // so change its length.
  const unsigned char *text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return false;
  const int n = sqlite3_column_bytes(stmt, col);
  out.assign(reinterpret_cast<const char *>(text), static_cast<std::size_t>(n > 0 ? n : 0));
  for (char &c : out) {
    if (c == '\0') c = ' ';
  }
  return true;
}

// A layer name as the drawing holds it: the characters DXF forbids in names as '_' (the
// writer does the same), so that names differing only in those meet as one layer.
void asLayerName(std::string &name) {
  // The test for NUL is needed because strchr also finds the terminator of its list. "A/B" and
  // "A:B" both become "A_B".
  for (char &c : name)
    if (c != '\0' && std::strchr(";/\\<>*?\"=:|`", c) != nullptr) c = '_';
}

// Names are matched without regard to case, so "Roads" after "roads" widens the first entry
// instead of declaring the layer twice.
void addToLayers(DxfLayerList &list, const char *layer, const veskGeomColl *g) {
  DxfLayer *target = nullptr;
  for (auto &l : list.layers)
    if (equalsIgnoringCase(l.name.c_str(), layer)) target = &l;
  if (target == nullptr) {
    list.layers.push_back(DxfLayer{layer, g->MinX, g->MinY, g->MaxX, g->MaxY});
  } else {
    if (g->MinX < target->minx) target->minx = g->MinX;
    if (g->MinY < target->miny) target->miny = g->MinY;
    if (g->MaxX > target->maxx) target->maxx = g->MaxX;
    if (g->MaxY > target->maxy) target->maxy = g->MaxY;
  }
  // The first geometry sets the extent outright; merged with the initial zeros, a drawing spanning
  // 500 to 600 would start at 0.
  if (!list.hasExtent) {
    list.hasExtent = true;
    list.minx = g->MinX;
    list.miny = g->MinY;
    list.maxx = g->MaxX;
    list.maxy = g->MaxY;
    return;
  }
  if (g->MinX < list.minx) list.minx = g->MinX;
  if (g->MinY < list.miny) list.miny = g->MinY;
  if (g->MaxX > list.maxx) list.maxx = g->MaxX;
  if (g->MaxY > list.maxy) list.maxy = g->MaxY;
}

// Finalizes the statement on every way out of exportDxf, exceptions included; finalizing a null
// statement does nothing.
struct Statement {
  sqlite3_stmt *stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Leaves *out untouched unless the value is an integer or a real, so the caller's default survives
// a missing column, a NULL or a number stored as text.
bool numberOf(sqlite3_stmt *stmt, int col, double *out) {
  if (col < 0) return false;
  const int type = sqlite3_column_type(stmt, col);
  if (type == SQLITE_INTEGER) {
    *out = static_cast<double>(sqlite3_column_int64(stmt, col));
    return true;
  }
  if (type == SQLITE_FLOAT) {
    *out = sqlite3_column_double(stmt, col);
    return true;
  }
  return false;
}

// Returns the writer's entity count, not the number of rows: a row with three points adds three.
// Failures return 0.
int exportDxf(veskDxfWriter *dxf, sqlite3 *db, const char *sql, const char *layer_col, const char *geom_col,
              const char *label_col, const char *height_col, const char *rotation_col, const veskGeomColl *filter) {
  Statement st;
  if (sqlite3_prepare_v2(db, sql, static_cast<int>(std::strlen(sql)), &st.stmt, nullptr) != SQLITE_OK) {
    quorvex::logMessage("exportDXF - CREATE STATEMENT error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  if (st.stmt == nullptr) return 0;  // an SQL text without a statement
  const int params = sqlite3_bind_parameter_count(st.stmt);
  // Every parameter receives the same filter geometry; without a filter they stay unbound, which
  // SQLite reads as NULL.
  if (params > 0 && filter != nullptr) {
    sqlite3_reset(st.stmt);
    sqlite3_clear_bindings(st.stmt);
    for (int i = 1; i <= params; i++) {
      unsigned char *blob = nullptr;
      int size = 0;
      // Each parameter needs a blob of its own, since SQLite takes ownership and calls free on it,
      // even when the bind fails.
      veskToQuorvexBlobWkb(const_cast<veskGeomColl *>(filter), &blob, &size);
      const int rc = blob == nullptr ? sqlite3_bind_null(st.stmt, i) : sqlite3_bind_blob(st.stmt, i, blob, size, free);
      if (rc != SQLITE_OK) {
        quorvex::logMessage("exportDXF - parameter BIND error: %s\n", sqlite3_errmsg(db));
        return 0;
      }
    }
  }
  DxfLayerList layers;
  int lc = -1, gc = -1, tc = -1, hc = -1, rc = -1;
  bool first = true;
  for (;;) {
    const int step = sqlite3_step(st.stmt);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return 0;
    // Columns are looked up once, on the first row, and the indexes serve both passes. An empty
    // result therefore reports no missing column and still yields a complete drawing without
    // entities.
    if (first) {
      first = false;
      lc = findColumn(st.stmt, layer_col);
      gc = findColumn(st.stmt, geom_col);
      tc = findColumn(st.stmt, label_col);
      hc = findColumn(st.stmt, height_col);
      rc = findColumn(st.stmt, rotation_col);
      if (lc < 0) {
        quorvex::logMessage("exportDXF - Layer Column not found into the resultset\n");
        return 0;
      }
      if (gc < 0) {
        quorvex::logMessage("exportDXF - Geometry Column not found into the resultset\n");
        return 0;
      }
    }
    std::string name;
    if (!columnText(st.stmt, lc, name)) continue;  // a row without a layer name is left out
    asLayerName(name);
    veskGeomColl *g = rowGeometry(st.stmt, gc);
    if (g == nullptr) continue;
    addToLayers(layers, name.c_str(), g);
    veskFreeGeomColl(g);
  }
  // The calls follow the writer's section state: layers go in between the tables and the end of
  // their section, which closes the layer table and adds the remaining tables and the blocks.
  veskDxfWriteHeader(dxf, layers.minx, layers.miny, 0, layers.maxx, layers.maxy, 0);
  veskDxfWriteTables(dxf);
  for (const auto &l : layers.layers) veskDxfWriteLayer(dxf, l.name.c_str());
  veskDxfWriteEndSection(dxf);
  veskDxfWriteEntities(dxf);
  // A reset keeps the bindings, so the second pass runs with the same filter.
  sqlite3_reset(st.stmt);
  for (;;) {
    const int step = sqlite3_step(st.stmt);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return 0;
    if (lc < 0 || gc < 0) break;  // no row in the first pass: nothing to look up
    // Set anew for each row, so one row's height or rotation does not carry over to the next.
    double height = 10.0, rotation = 0.0;
    std::string layer;
    // The rows skipped here must match those of the first pass, or an entity could name a layer
    // missing from the table.
    if (!columnText(st.stmt, lc, layer)) continue;
    asLayerName(layer);
    std::string label;
    const bool hasLabel = tc >= 0 && columnText(st.stmt, tc, label);
    numberOf(st.stmt, hc, &height);
    numberOf(st.stmt, rc, &rotation);
    veskGeomColl *g = rowGeometry(st.stmt, gc);
    if (g == nullptr) continue;
    // Only points use the label, height and rotation: a label turns each point into a text, while
    // a NULL one leaves a plain point. Lines and rings ignore all three.
    veskDxfWriteGeometry(dxf, layer.c_str(), hasLabel ? label.c_str() : nullptr, height, rotation, g);
    veskFreeGeomColl(g);
  }
  // Ending the entities section also writes the objects section, which must precede the footer.
  veskDxfWriteEndSection(dxf);
  veskDxfWriteFooter(dxf);
  return dxf->Count;
}

}  // namespace

// The label, height and rotation names and the filter may be null. Exceptions stop here and become
// 0, as they must not cross into C callers.
extern "C" int veskExportDxf(veskDxfWriter *dxf, struct sqlite3 *db, const char *sql, const char *layer_col_name,
                             const char *geom_col_name, const char *label_col_name, const char *text_height_col_name,
                             const char *text_rotation_col_name, const veskGeomColl *geom) {
  if (dxf == nullptr || dxf->Error || dxf->Out == nullptr || db == nullptr || sql == nullptr ||
      layer_col_name == nullptr || geom_col_name == nullptr)
    return 0;
  try {
    return exportDxf(dxf, db, sql, layer_col_name, geom_col_name, label_col_name, text_height_col_name,
                     text_rotation_col_name, geom);
  } catch (...) {
    return 0;
  }
}
