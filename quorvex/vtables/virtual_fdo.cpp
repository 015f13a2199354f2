// The VirtualFDO module: a table of the FDO/OGR layout seen with its geometry columns as
// internal geometry BLOBs. Reads convert from each column's storage format (WKT, WKB, FGF,
// internal); INSERT, UPDATE and DELETE go to the wrapped table, geometries checked against
// the column's SRID and class and converted back. Each cursor keeps its own row and
// restarts its scan in xFilter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quorvex/encodings/encodings.h"
#include "quorvex/encodings/exchange.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/encodings/fdo_forms.hpp"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/table_vtab.hpp"

using namespace quorvex::vtables;
using namespace quorvex::fdo;

namespace {

// Translates geometries between the storage format that the catalog names for a column and the
// internal BLOB, in both directions. adopt turns the catalog rows into GeometryColumn entries and
// maps table columns to them through geometryOf; reading and writing both consult that map. On a
// scan, readRow sends mapped columns through readGeometry and copies the others. On a write,
// update builds a statement with one placeholder per column and binds through encodeGeometry or
// bindPlain. A geometry that cannot be read shows as NULL, while one that cannot be written stops
// the statement with a constraint error.
enum Format { kOther = 0, kWkt = 1, kWkb = 2, kFgf = 3, kQuorvex = 4 };

struct GeometryColumn {
  std::string name;
  int srid = 0;
  int type = 0;
  int format = kOther;
  int dims = 0;  // 0 XY, 1 XYZ, 3 XYZM
};

struct VirtualFdoTable : WrappedTable {
  // Has one entry per wrapped column once adopt has run, so it can be indexed with any column
  // index of the table.
  std::vector<int> geometryOf;  // per column: index into geometries, or -1
  std::vector<GeometryColumn> geometries;
};

struct VirtualFdoCursor : ScanCursor {
  std::vector<CachedColumnValue> values;
};

// Matches without regard to case. A missing or unknown name gives kOther, whose column reads as
// NULL and accepts nothing but NULL on writing.
int formatCode(const char *text) {
  if (text == nullptr) return kOther;
  if (sqlite3_stricmp(text, "WKT") == 0) return kWkt;
  if (sqlite3_stricmp(text, "WKB") == 0) return kWkb;
  if (sqlite3_stricmp(text, "FGF") == 0) return kFgf;
  if (sqlite3_stricmp(text, "QUORVEX") == 0) return kQuorvex;
  return kOther;
}

// The stored geometry of result column i as an internal BLOB, or NULL.
void readGeometry(sqlite3_stmt *stmt, int i, const GeometryColumn &g, CachedColumnValue &out) {
  // Starting from NULL lets every early exit below, for a wrong storage class or a failed parse,
  // leave a proper NULL instead of the previous row's value.
  out.setNull();
  const int type = sqlite3_column_type(stmt, i);
  veskGeomColl *geom = nullptr;
  switch (g.format) {
    case kWkt:
      if (type == SQLITE_TEXT) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        if (text == nullptr) throw std::bad_alloc();
        // Text of an XYZ column gets its Z tags added before parsing; if that fails, geom stays
        // null and so does the value.
        if (g.dims == 1) {
          char *tagged = fdoAddWktZTags(text);
          if (tagged != nullptr) geom = veskParseWkt(tagged, -1);
          free(tagged);
        } else {
          geom = veskParseWkt(text, -1);
        }
      }
      break;
    case kWkb:
    case kFgf:
      if (type == SQLITE_BLOB) {
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
        const auto size = static_cast<unsigned int>(sqlite3_column_bytes(stmt, i));
        geom = g.format == kWkb ? veskFromWkb(blob, size) : veskFromFgf(blob, size);
      }
      break;
    case kQuorvex:
      // The stored BLOB is already in the internal form and is passed on as it is: it is not
      // parsed, and the catalog's SRID is not stamped on it.
      if (type == SQLITE_BLOB) out.setBlob(sqlite3_column_blob(stmt, i), sqlite3_column_bytes(stmt, i));
      return;
    default: return;
  }
  if (geom == nullptr) return;
  // The SRID comes from the catalog here, whatever the parser left in the geometry.
  geom->Srid = g.srid;
  internalBlob(geom, out.bytes);
  // The kind changes only when there are bytes, so a failed encoding remains the NULL set at the
  // top.
  if (!out.bytes.empty()) out.kind = 4;
}

// A new geometry value encoded for its column and bound: SQLITE_OK, SQLITE_CONSTRAINT when it
// must not be written, or the failure of the bind (a text converted to the database's encoding
// can run out of memory).
int encodeGeometry(sqlite3_stmt *stmt, int param, sqlite3_value *value, const GeometryColumn &g) {
  // NULL is accepted for any geometry column, before the checks of SRID, class and format.
  if (sqlite3_value_type(value) == SQLITE_NULL) return sqlite3_bind_null(stmt, param);
  if (sqlite3_value_type(value) != SQLITE_BLOB) return SQLITE_CONSTRAINT;
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(value));
  const auto size = static_cast<unsigned int>(sqlite3_value_bytes(value));
  veskGeomColl *geom = veskFromQuorvexBlobWkb(blob, size);
  if (geom == nullptr) return SQLITE_CONSTRAINT;
  // Both must agree with the catalog: a geometry with SRID 4326 sent to a column registered with
  // 3003 is refused, not reprojected.
  bool ok = geom->Srid == g.srid && fdoGeometryClass(geom) == g.type;
  int bound = SQLITE_OK;
  if (ok) {
    if (g.format == kWkt) {
      veskOutBuffer buf;
      veskOutBufferInitialize(&buf);
      if (g.dims == 1)
        fdoWriteWktZ(&buf, geom);
      else
        veskOutWkt(&buf, geom);
      ok = buf.Failed == 0 && buf.Text != nullptr;
      if (ok) {
        char *text = buf.Text;
        const int len = buf.Length;
        // The text now belongs to the bind, which releases it with free even when it fails.
        // Clearing the pointer keeps the reset below from freeing it a second time.
        buf.Text = nullptr;
        bound = sqlite3_bind_text(stmt, param, text, len, free);
      }
      veskOutBufferReset(&buf);
    } else if (g.format == kWkb || g.format == kFgf || g.format == kQuorvex) {
      unsigned char *out = nullptr;
      int outSize = 0;
      if (g.format == kWkb) {
        if (g.dims == 1)
          fdoWriteWkb25D(geom, &out, &outSize);
        else
          veskToWkb(geom, &out, &outSize);
      } else if (g.format == kFgf) {
        veskToFgf(geom, &out, &outSize, g.dims);
      } else {
        veskToQuorvexBlobWkb(geom, &out, &outSize);
      }
      ok = out != nullptr;
      // SQLite takes over out and frees it, on failure too, so it must not be freed here.
      if (ok) bound = sqlite3_bind_blob(stmt, param, out, outSize, free);
    } else {
      // A column in an unrecognized format has no form to write.
      ok = false;
    }
  }
  veskFreeGeomColl(geom);
  // A refusal takes precedence; otherwise the bind's own result goes back, so running out of
  // memory is not reported as a constraint.
  return ok ? bound : SQLITE_CONSTRAINT;
}

// A plain value bound: SQLite's result (a text converted to the database's encoding can run
// out of memory).
int bindPlain(sqlite3_stmt *stmt, int param, sqlite3_value *value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return sqlite3_bind_int64(stmt, param, sqlite3_value_int64(value));
    case SQLITE_FLOAT: return sqlite3_bind_double(stmt, param, sqlite3_value_double(value));
    case SQLITE_TEXT: {
      // The text is fetched before its length is asked for, since fetching may convert it to UTF-8
      // and change the byte count. For a value of type TEXT a null pointer means memory ran out.
      const unsigned char *text = sqlite3_value_text(value);
      if (text == nullptr) throw std::bad_alloc();
      // SQLITE_STATIC avoids a copy: the values stay alive until the update call returns, and the
      // statement runs within it.
      return sqlite3_bind_text(stmt, param, reinterpret_cast<const char *>(text), sqlite3_value_bytes(value),
                               SQLITE_STATIC);
    }
    case SQLITE_BLOB:
      return sqlite3_bind_blob(stmt, param, sqlite3_value_blob(value), sqlite3_value_bytes(value), SQLITE_STATIC);
    default: return sqlite3_bind_null(stmt, param);
  }
}

struct VirtualFDO : CataloguedWrapper<VirtualFDO> {
  using Table = VirtualFdoTable;
  using Cursor = VirtualFdoCursor;
  static constexpr const char *kName = "VirtualFDO";
  // adopt reads the listed catalog columns by position, 0 to 4, so their order here must match its
  // use of r.
  static constexpr WrapperKind kKind{kName, "FDO-OGR Geometry", "geometry_columns", "f_table_name",
                                     "f_geometry_column, geometry_type, srid, geometry_format, coord_dimension"};

  // The wrapped table's geometry columns, each with its storage format, type and SRID.
  static void adopt(Table &t, const QueryRows &catalog) {
    for (int i = 0; i < catalog.rows(); i++) {
      GeometryColumn g;
      // Catalog cells may be NULL; each use below supplies an empty name or 0 for them.
      const auto r = [&](int c) { return catalog.at(i, c); };
      g.name = r(0) != nullptr ? r(0) : "";
      g.type = r(1) != nullptr ? std::atoi(r(1)) : 0;
      g.srid = r(2) != nullptr ? std::atoi(r(2)) : 0;
      g.format = formatCode(r(3));
      const int dims = r(4) != nullptr ? std::atoi(r(4)) : 0;
      // Maps the catalog's dimension count to the codes of GeometryColumn: 3 becomes 1, 4 becomes
      // 3, and 2 or anything else becomes 0.
      g.dims = dims == 3 ? 1 : (dims == 4 ? 3 : 0);
      t.geometries.push_back(std::move(g));
    }
    // Every column starts as a plain one; if two catalog rows name the same column, the first
    // wins.
    t.geometryOf.assign(t.columns.size(), -1);
    for (size_t c = 0; c < t.columns.size(); c++)
      for (size_t g = 0; g < t.geometries.size(); g++)
        if (sameName(t.columns[c].name, t.geometries[g].name)) {
          t.geometryOf[c] = static_cast<int>(g);
          break;
        }
  }

  static std::string scanSql(const Table &t) {
    std::string selected;
    for (size_t c = 0; c < t.columns.size(); c++) selected += "," + quotedColumn(t, c);
    return rowidScanSql(t, selected);
  }

  static int openCursor(Table &t, Cursor &cur) {
    cur.values.resize(t.columns.size());
    return WholeTableScan::openCursor(t, cur);
  }

  // The current row's values, converted from their storage forms.
  static void readRow(const Table &t, Cursor &cur) {
    sqlite3_stmt *stmt = cur.scan.stmt;
    for (size_t c = 0; c < t.columns.size(); c++) {
      // Result column 0 comes before the selected list, so table column 0 is result column 1.
      const int i = static_cast<int>(c) + 1;
      if (t.geometryOf[c] >= 0)
        readGeometry(stmt, i, t.geometries[static_cast<size_t>(t.geometryOf[c])], cur.values[c]);
      else
        cur.values[c].setFromColumn(stmt, i);
    }
  }

  static int column(const Table &, Cursor &cur, sqlite3_context *ctx, int column) {
    resultValue(ctx, cur.values, column);
    return SQLITE_OK;
  }

  // Follows SQLite's xUpdate convention: a single argument is a delete, a NULL argv[0] an insert,
  // and otherwise argv[0] is the rowid of the row to change, with the column values from argv[2]
  // on.
  static int update(Table &t, int argc, sqlite3_value **argv, sqlite3_int64 *pRowid) {
    if (argc == 1) {
      if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
      return runWrite(t, deleteSql(t), kName,
                      [&](sqlite3_stmt *stmt) { return sqlite3_bind_int64(stmt, 1, sqlite3_value_int64(argv[0])); });
    }
    const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    if (!insert && sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return SQLITE_MISMATCH;
    const auto placeholder = [](size_t) { return "?"; };
    const std::string sql = insert ? insertSql(t, placeholder) : updateSql(t, placeholder);
    const int rc = runWrite(t, sql, kName, [&](sqlite3_stmt *stmt) {
      // Value argv[j] goes to parameter j - 1. With three columns, argv[2] to argv[4] fill
      // parameters 1 to 3, and an update's rowid takes parameter 4.
      for (int j = 2; j < argc && static_cast<size_t>(j - 2) < t.columns.size(); j++) {
        const size_t c = static_cast<size_t>(j - 2);
        const int bound = t.geometryOf[c] < 0 ? bindPlain(stmt, j - 1, argv[j])
                                              : encodeGeometry(stmt, j - 1, argv[j],
                                                               t.geometries[static_cast<size_t>(t.geometryOf[c])]);
        // Stops at the first value that cannot be bound and hands its code to runWrite, so no
        // parameter is silently left as NULL.
        if (bound != SQLITE_OK) return bound;
      }
      if (insert) return SQLITE_OK;
      return sqlite3_bind_int64(stmt, static_cast<int>(t.columns.size()) + 1, sqlite3_value_int64(argv[0]));
    });
    // Read only after a successful insert; after a failed one the connection would still report an
    // earlier row.
    if (rc == SQLITE_OK && insert) *pRowid = sqlite3_last_insert_rowid(t.db);
    return rc;
  }
};

}  // namespace

int quorvex::VirtualFDOModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualFDO", &kTableModule<VirtualFDO>, nullptr, nullptr);
}
