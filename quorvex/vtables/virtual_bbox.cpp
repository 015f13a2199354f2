// The VirtualBBox module: a table whose rows carry a box in four number columns, shown
// read-only with each box as a rectangle polygon (optionally reprojected to WGS 84) beside
// chosen columns. Each cursor keeps its own row and rectangle and restarts in xFilter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/reproject.h"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/table_vtab.hpp"
#include "quorvex/runtime/runtime_internal.h"

using namespace quorvex::vtables;

namespace {

// Builds one rectangle polygon per row from four number columns of a wrapped table. At creation,
// init matches the arguments against the table's columns and records the bounds, the SRID source
// and the shown columns. scanSql then sets the statement layout that readRow and makeRectangle
// depend on: bounds in result columns 1 to 4, SRID in 5, shown values from 6 on. readRow copies
// the row into the cursor, and column answers from those copies. A change of order in scanSql
// needs the same change of indexes in the other two.
constexpr const char *kIllegal =
    "[VirtualBBox module] CREATE VIRTUAL: illegal arg list {table_name, col_minx, col_miny, col_maxx, col_maxy, "
    "srid, longlat=1|0, columns}\n";

struct VirtualBBoxTable : WrappedTable {
  // From the module's client data; when it is null, makeRectangle uses the transform that takes no
  // cache.
  ConnectionCache *cache = nullptr;
  std::vector<size_t> shown;  // indexes of the shown columns, in table order
  // The SRID of a row when there is no SRID column or the row holds no integer in it.
  int fixedSrid = 0;
  std::string sridColumn;
  bool hasSridColumn = false;
  bool longlat = false;
  std::string bounds[4];  // minx, miny, maxx, maxy as the table spells them
};

struct VirtualBBoxCursor : ScanCursor {
  std::vector<CachedColumnValue> values;  // one per shown column
  std::string rectangle;                  // the current row's internal BLOB, empty for none
};

// The row's rectangle as an internal BLOB in out (empty for none).
void makeRectangle(const VirtualBBoxTable *t, sqlite3_stmt *s, std::string &out) {
  out.clear();
  double b[4];
  for (int i = 0; i < 4; i++) {
    // Only the float storage class counts: a bound that arrives as an integer, text or NULL leaves
    // out empty, and column then answers NULL.
    if (sqlite3_column_type(s, i + 1) != SQLITE_FLOAT) return;
    b[i] = sqlite3_column_double(s, i + 1);
  }
  // Without a SRID column scanSql selects a literal NULL in this place, so the test fails and the
  // fixed SRID applies.
  const bool rowSrid = sqlite3_column_type(s, 5) == SQLITE_INTEGER;
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) throw std::bad_alloc();
  veskPolygon *poly = veskAddPolygonToGeomColl(geom, 5, 0);
  double *c = poly->Exterior->Coords;
  // Five points, the first repeated to close the ring: bounds 1, 2, 3, 4 give (1 2), (3 2), (3 4),
  // (1 4), (1 2).
  const double ring[10] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3], b[0], b[1]};
  std::memcpy(c, ring, sizeof ring);
  if (!rowSrid) {
    geom->Srid = t->fixedSrid;
  } else {
    geom->Srid = sqlite3_column_int(s, 5);
    if (t->longlat) {
      char *from = nullptr, *to = nullptr;
      quorvex::lookupProj4Text(t->db, geom->Srid, &from);
      quorvex::lookupProj4Text(t->db, 4326, &to);
      veskGeomColl *moved = nullptr;
      // When either definition is missing, moved stays null and the row gets no rectangle, rather
      // than unmoved coordinates labelled 4326.
      if (from != nullptr && to != nullptr)
        moved = t->cache != nullptr ? veskTransform_r(t->cache, geom, from, to) : veskTransform(geom, from, to);
      free(from);
      free(to);
      veskFreeGeomColl(geom);
      geom = moved;
      if (geom == nullptr) return;
      geom->Srid = 4326;
    }
  }
  internalBlob(geom, out);
}

struct VirtualBBox : WholeTableScan<VirtualBBox> {
  using Table = VirtualBBoxTable;
  using Cursor = VirtualBBoxCursor;
  static constexpr const char *kName = "VirtualBBox";
  static constexpr WrapperKind kKind{kName, "BoundingBox"};

  static int init(Table &t, sqlite3 *db, void *aux, int argc, const char *const *argv, std::string &decl,
                  char **pzErr) {
    // SQLite puts the module, database and table names first, so 10 means the seven required
    // arguments and no shown column.
    if (argc < 10) return failWith(pzErr, sqlite3_mprintf("%s", kIllegal));
    std::vector<std::string> args;
    for (int i = 2; i < argc; i++) args.push_back(dequotedArgument(argv[i]));
    // args: 0 new table, 1 wrapped, 2..5 bounds, 6 srid, 7 longlat, 8.. shown
    if (args[7] != "0" && args[7] != "1") return failWith(pzErr, sqlite3_mprintf("%s", kIllegal));
    if (const int rc = t.wrap(db, argv[1], args[1], kKind, pzErr); rc != SQLITE_OK) return rc;
    t.cache = static_cast<ConnectionCache *>(aux);
    // The same argument is read as a number here and tried as a column name in the loop below.
    t.fixedSrid = readIntegerArgument(args[6].c_str());
    t.longlat = args[7] == "1";
    bool found[4] = {false, false, false, false};
    // Walking the table's columns, not the arguments, gives shown its table order and lists a
    // column once even if it is named twice. A shown name that matches no column is ignored, and
    // one column may serve as several bounds.
    for (size_t c = 0; c < t.columns.size(); c++) {
      const std::string &name = t.columns[c].name;
      for (int b = 0; b < 4; b++)
        if (!found[b] && sameName(name, args[2 + b])) {
          t.bounds[b] = name;
          found[b] = true;
        }
      if (!t.hasSridColumn && sameName(name, args[6])) {
        t.sridColumn = name;
        t.hasSridColumn = true;
      }
      for (size_t a = 8; a < args.size(); a++)
        if (sameName(name, args[a])) {
          t.shown.push_back(c);
          break;
        }
    }
    if (!found[0] || !found[1] || !found[2] || !found[3]) return t.refuse(pzErr);
    decl = "CREATE TABLE " + quotedName(args[0]) + " (Geometry Polygon";
    for (size_t c : t.shown) decl += ", " + quotedName(t.columns[c].name) + " " + t.columns[c].type;
    decl += ")";
    return SQLITE_OK;
  }

  static std::string scanSql(const Table &t) {
    std::string selected;
    for (const std::string &b : t.bounds) selected += "," + quotedName(b);
    selected += t.hasSridColumn ? "," + quotedName(t.sridColumn) : std::string(",NULL");
    for (size_t c : t.shown) selected += "," + quotedColumn(t, c);
    return rowidScanSql(t, selected);
  }

  static int openCursor(Table &t, Cursor &cur) {
    // readRow fills as many values as it finds here, so the size must be set before a row is read.
    cur.values.resize(t.shown.size());
    return WholeTableScan::openCursor(t, cur);
  }

  // The row the scan reached: its rectangle and its shown values.
  static void readRow(const Table &t, Cursor &cur) {
    makeRectangle(&t, cur.scan.stmt, cur.rectangle);
    for (size_t k = 0; k < cur.values.size(); k++) cur.values[k].setFromColumn(cur.scan.stmt, static_cast<int>(k) + 6);
  }

  // Column 0 is the rectangle, so shown value k is column k + 1. SQLite copies the BLOB
  // (SQLITE_TRANSIENT) because the next row overwrites the buffer.
  static int column(const Table &, Cursor &cur, sqlite3_context *ctx, int column) {
    if (column != 0)
      resultValue(ctx, cur.values, column - 1);
    else if (cur.rectangle.empty())
      sqlite3_result_null(ctx);
    else
      sqlite3_result_blob(ctx, cur.rectangle.data(), static_cast<int>(cur.rectangle.size()), SQLITE_TRANSIENT);
    return SQLITE_OK;
  }
};

}  // namespace

// The cache reaches init as aux and is registered without a destructor, so it must outlive the
// module's tables.
int quorvex::VirtualBBoxModuleInit(sqlite3 *db, ConnectionCache *cache) {
  return sqlite3_create_module_v2(db, "VirtualBBox", &kTableModule<VirtualBBox>, cache, nullptr);
}
