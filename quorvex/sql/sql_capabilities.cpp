// The version, capability and constraint SQL functions.
#include <geos_c.h>
#include <libxml/xmlversion.h>
#include <libxml/parser.h>
#include <proj.h>

#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "quorvex/encodings/blob_layout.hpp"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/lwgeom_bridge.h"
#include "quorvex/sql/sql_registrations.h"
#include "quorvex/runtime/registry_raster_checks.h"
#include "quorvex/runtime/registry_rows.hpp"

namespace {

// Reports library versions and fixed capability flags to SQL, checks a geometry against a wanted
// class and SRID, writes a geometry's bounding box into an index table and validates raster
// arguments. The functions here that take arguments test the SQL types first and answer -1 on a
// mismatch instead of raising an error. The raster validators are registered through a template
// that prefers a check supplied at run time and otherwise falls back to a local one that looks at
// argument types alone. RTreeAlign inserts through the calling connection and is the one row not
// marked INNOCUOUS.
bool equalsNoCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; a++, b++) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// The linked libxml2's version ("2.9.14"), from its numeric form "20914".
void libxml2Version(char (&out)[32]) {
  int v = 0;
  // Reading stops at the first character that is not a digit, so a suffix after the number is
  // ignored. The bound is tested before each multiplication: the largest v that gets in is
  // 99999999, which can grow to 999999999 and still fits an int.
  for (const char *p = xmlParserVersion; *p >= '0' && *p <= '9' && v < 100000000; p++) v = v * 10 + (*p - '0');
  // For 20914 the three parts are 20914 / 10000 = 2, 209 % 100 = 9 and 20914 % 100 = 14.
  sqlite3_snprintf(sizeof(out), out, "%d.%d.%d", v / 10000, (v / 100) % 100, v % 100);
}

bool typeIs(sqlite3_value *v, int type) { return sqlite3_value_type(v) == type; }

// The value as text; NULL, with the out-of-memory error set, when SQLite could not give it.
const char *textOrNoMemory(sqlite3_context *context, sqlite3_value *v) {
  // sqlite3_value_text also gives null for an SQL NULL, so callers must have checked for
  // SQLITE_TEXT first; only then does null mean that memory ran out.
  const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
  if (text == nullptr) sqlite3_result_error_nomem(context);
  return text;
}

// Coverage tiles live in "<coverage>_tile_data"; populated means at least one row there.
int checkPopulatedCoverage(sqlite3 *db, const char *coverage) {
  // Answers 1 or 0 and raises no error: running out of memory counts as not populated.
  char *table = sqlite3_mprintf("%s_tile_data", coverage);
  if (table == nullptr) return 0;
  char *quoted = veskDoubleQuotedSql(table);
  // Two allocators are in play: text from sqlite3_mprintf goes back through sqlite3_free, and text
  // from veskDoubleQuotedSql through std::free. Swapping them would corrupt the heap.
  sqlite3_free(table);
  if (quoted == nullptr) return 0;
  char *sql = sqlite3_mprintf("SELECT ROWID FROM \"%s\" LIMIT 10", quoted);
  std::free(quoted);
  if (sql == nullptr) return 0;
  sqlite3_stmt *stmt = nullptr;
  int found = 0;
  // A missing table makes the prepare fail, which gives the same 0 as an empty table. The
  // statement is stepped once, so one row is enough whatever the LIMIT says.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) found = 1;
  // stmt is still null when the prepare failed; sqlite3_finalize accepts that and does nothing.
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  return found;
}

// These values equal the thousands digit of an integer geometry code, and GeometryConstraints
// casts that digit straight to them, so they cannot be renumbered on their own.
constexpr int kXY = 0, kXYZ = 1, kXYM = 2, kXYZM = 3;

// The way back from a dimension model to the thousands of a class code: kXYM gives 2000, so a
// LINESTRING in XYM is 2 + 2000 = 2002. XY, like any other value, gives 0.
int dimensionOffset(int dims) { return dims == kXYZ ? 1000 : dims == kXYM ? 2000 : dims == kXYZM ? 3000 : 0; }

// Takes 1000000 off the listed line and polygon codes, so 1002003 becomes 2003 and compares equal
// to the ordinary polygon code with the same dimensions. Other codes pass through unchanged, and
// so does a code with that offset that is not listed.
int plainClass(int cls) {
  switch (cls) {
    case 1000002: return 2;
    case 1000003: return 3;
    case 1001002: return 1002;
    case 1001003: return 1003;
    case 1002002: return 2002;
    case 1002003: return 2003;
    case 1003002: return 3002;
    case 1003003: return 3003;
    default: return cls;
  }
}

}  // namespace

namespace quorvex::sqlfn {

static void fnct_quorvex_version(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_text(context, quorvex_version(), -1, SQLITE_TRANSIENT);
}
static void fnct_quorvex_target_cpu(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_text(context, quorvex_target_cpu(), -1, SQLITE_TRANSIENT);
}
static void fnct_proj4_version(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_text(context, proj_info().release, -1, SQLITE_TRANSIENT);
}
static void fnct_geos_version(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_text(context, GEOSversion(), -1, SQLITE_TRANSIENT);
}
static void fnct_lwgeom_version(sqlite3_context *context, int, sqlite3_value **) {
  sqlite3_result_text(context, vesk_lwgeom_version(), -1, SQLITE_TRANSIENT);
}
static void fnct_libxml2_version(sqlite3_context *context, int, sqlite3_value **) {
  char v[32];
  libxml2Version(v);
  // v lives on the stack, so SQLITE_TRANSIENT is required here: it makes SQLite copy the text
  // before this function returns.
  sqlite3_result_text(context, v, -1, SQLITE_TRANSIENT);
}

// Each flag is a constant fixed at compile time; nothing is probed when the SQL function runs.
#define QUORVEX_CAPABILITY(name, value) \
  static void fnct_##name(sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_int(context, value); }
QUORVEX_CAPABILITY(HasProj, 1)
QUORVEX_CAPABILITY(HasGeos, 1)
QUORVEX_CAPABILITY(HasGeosAdvanced, 1)
QUORVEX_CAPABILITY(HasGeosTrunk, 0)
QUORVEX_CAPABILITY(HasLwGeom, 1)
QUORVEX_CAPABILITY(HasMathSql, 1)
QUORVEX_CAPABILITY(HasGeoCallbacks, 0)
QUORVEX_CAPABILITY(HasIconv, 1)
QUORVEX_CAPABILITY(HasLedgra, 1)
QUORVEX_CAPABILITY(HasEpsg, 1)
QUORVEX_CAPABILITY(HasLibXML2, 1)
QUORVEX_CAPABILITY(HasGeoPackage, 1)
#undef QUORVEX_CAPABILITY

static void fnct_GeometryConstraints(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // Answers 1 when the geometry fits the wanted class and SRID, 0 when either differs, and -1 when
  // an argument, the type name or the blob header cannot be used. The type comes as a name or as
  // an integer code, and the optional fourth argument names the dimensions.
  sqlite3_value *blobArg = argv[0];
  if (!(typeIs(blobArg, SQLITE_BLOB) || typeIs(blobArg, SQLITE_NULL)) ||
      !(typeIs(argv[1], SQLITE_TEXT) || typeIs(argv[1], SQLITE_INTEGER)) || !typeIs(argv[2], SQLITE_INTEGER)) {
    sqlite3_result_int(context, -1);
    return;
  }
  const int srid = sqlite3_value_int(argv[2]);
  static const char *const kNames[] = {"GEOMETRY",   "POINT",           "LINESTRING",   "POLYGON",
                                       "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};
  const char *typeName = "";
  int dims = kXY;
  if (typeIs(argv[1], SQLITE_TEXT)) {
    typeName = textOrNoMemory(context, argv[1]);
    if (typeName == nullptr) return;
  } else {
    sqlite3_int64 code = sqlite3_value_int64(argv[1]);
    sqlite3_int64 base = code % 1000, group = code / 1000;
    // Code 2003 splits into base 3 and group 2, a POLYGON in XYM, while 1008 has base 8 and is
    // unknown. The test for code >= 0 matters because the remainder of a negative number is
    // negative in C++ and would index in front of kNames.
    if (code >= 0 && base <= 7 && group <= 3) {
      typeName = kNames[base];
      dims = static_cast<int>(group);
    } else {
      // This text matches no entry of kNames, so expected stays -1 and the function answers -1
      // further down.
      typeName = "UNKNOWN";
    }
  }
  if (argc == 4) {
    // A dimension text that is not text at all is a bad argument.
    if (!typeIs(argv[3], SQLITE_TEXT)) {
      sqlite3_result_int(context, -1);
      return;
    }
    const char *d = textOrNoMemory(context, argv[3]);
    if (d == nullptr) return;
    // A fourth argument replaces the dimensions taken from an integer code: 1003 with "XYM" asks
    // for 2003. Text that is none of the three names means XY.
    dims = equalsNoCase(d, "XYZ") ? kXYZ : equalsNoCase(d, "XYM") ? kXYM : equalsNoCase(d, "XYZM") ? kXYZM : kXY;
  }
  // GEOMETRY accepts a blob of any class and thereby any dimensions too, since dims has an effect
  // only through expected. The SRID is still compared.
  bool anyClass = equalsNoCase(typeName, "GEOMETRY");
  int expected = -1;
  // The loop starts at 1 because entry 0 is GEOMETRY, and the index doubles as the class number:
  // "polygon" with "XYZ" gives 3 + 1000 = 1003.
  for (int i = 1; i <= 7; i++) {
    if (equalsNoCase(typeName, kNames[i])) expected = i + dimensionOffset(dims);
  }
  // A BLOB of zero length is treated like NULL, so its header is never read.
  bool haveBlob = typeIs(blobArg, SQLITE_BLOB) && sqlite3_value_bytes(blobArg) > 0;
  int blobSrid = 0, blobClass = 0;
  if (haveBlob) {
    const auto *p = static_cast<const unsigned char *>(sqlite3_value_blob(blobArg));
    quorvex::blob::Header h;
    if (!quorvex::blob::readHeader(p, static_cast<size_t>(sqlite3_value_bytes(blobArg)), &h)) {
      sqlite3_result_int(context, -1);
      return;
    }
    blobSrid = h.srid;
    blobClass = plainClass(h.geometryClass);
  }
  // This test stands before the shortcut for a missing geometry, so a wrong type name is reported
  // even when the geometry is NULL.
  if (!anyClass && expected < 0) {
    sqlite3_result_int(context, -1);
    return;
  }
  if (!haveBlob) {
    sqlite3_result_int(context, 1);
    return;
  }
  bool fits = blobSrid == srid && (anyClass || blobClass == expected);
  sqlite3_result_int(context, fits ? 1 : 0);
}

// Inserts the bounding box of the geometry in argv[2] into the table named by argv[0], with
// argv[1] as pkid. Answers 1 when the row went in or there was no geometry to insert, 0 when the
// statement could not be prepared or run, and -1 for unusable arguments.
static void fnct_RTreeAlign(sqlite3_context *context, int, sqlite3_value **argv) {
  if (!typeIs(argv[0], SQLITE_TEXT) || !typeIs(argv[1], SQLITE_INTEGER) ||
      !(typeIs(argv[2], SQLITE_BLOB) || typeIs(argv[2], SQLITE_NULL))) {
    sqlite3_result_int(context, -1);
    return;
  }
  if (typeIs(argv[2], SQLITE_NULL)) {
    sqlite3_result_int(context, 1);
    return;
  }
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[2]));
  int size = sqlite3_value_bytes(argv[2]);
  // sqlite3_value_blob gives null for a BLOB of zero length, which then takes the same way out as
  // one that does not decode: answer 1, no row written.
  veskGeomColl *geom = blob != nullptr ? veskFromQuorvexBlobWkb(blob, static_cast<unsigned int>(size)) : nullptr;
  if (geom == nullptr) {
    sqlite3_result_int(context, 1);
    return;
  }
  veskMbrGeometry(geom);
  // The bounds are copied out so that the geometry can be freed at once; the early returns below
  // then have nothing of it to release.
  const double minx = geom->MinX, miny = geom->MinY, maxx = geom->MaxX, maxy = geom->MaxY;
  veskFreeGeomColl(geom);
  const char *name = textOrNoMemory(context, argv[0]);
  if (name == nullptr) return;
  size_t len = std::strlen(name);
  char *quoted = nullptr;
  // A name that arrives already in double quotes is unquoted and quoted again, so that its own
  // quotes do not become part of the table name. The length test keeps a lone quote character from
  // counting as both the opening and the closing one.
  if (len >= 2 && name[0] == '"' && name[len - 1] == '"') {
    char *bare = veskDequotedSql(name);
    if (bare == nullptr) {
      sqlite3_result_int(context, -1);
      return;
    }
    quoted = veskDoubleQuotedSql(bare);
    std::free(bare);
  } else {
    quoted = veskDoubleQuotedSql(name);
  }
  if (quoted == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // The name can only be quoted into the statement; every value is bound.
  char *sql = sqlite3_mprintf("INSERT INTO \"%s\" (pkid, xmin, ymin, xmax, ymax) VALUES (?, ?, ?, ?, ?)", quoted);
  std::free(quoted);
  if (sql == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // Using the caller's own connection puts the insert inside whatever transaction the calling
  // statement runs in.
  sqlite3 *db = sqlite3_context_db_handle(context);
  sqlite3_stmt *stmt = nullptr;
  int ok = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, sqlite3_value_int64(argv[1]));
    sqlite3_bind_double(stmt, 2, minx);
    sqlite3_bind_double(stmt, 3, miny);
    sqlite3_bind_double(stmt, 4, maxx);
    sqlite3_bind_double(stmt, 5, maxy);
    // An INSERT without a RETURNING clause yields no rows, so SQLITE_DONE is its only successful
    // outcome; a constraint failure, for instance, ends as 0.
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  sqlite3_finalize(stmt);
  sqlite3_free(sql);
  sqlite3_result_int(context, ok ? 1 : 0);
}

// The fallback for when no check is provided. It sees argument types and not pixels, so it answers
// 0 for well-typed arguments and -1 otherwise, never 1; the three validators below keep to the
// same rule.
static void fnct_IsValidNoDataPixel(sqlite3_context *context, int, sqlite3_value **argv) {
  bool ok = typeIs(argv[0], SQLITE_BLOB) && typeIs(argv[1], SQLITE_TEXT) && typeIs(argv[2], SQLITE_INTEGER);
  sqlite3_result_int(context, ok ? 0 : -1);
}

static void fnct_IsValidRasterPalette(sqlite3_context *context, int, sqlite3_value **argv) {
  bool ok = typeIs(argv[0], SQLITE_BLOB) && typeIs(argv[1], SQLITE_TEXT);
  sqlite3_result_int(context, ok ? 0 : -1);
}

static void fnct_IsValidRasterStatistics(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // The two forms order their arguments differently: text then BLOB with two, BLOB then text then
  // integer with three. argc has to decide first, because argv[2] does not exist in the short
  // form.
  bool ok = argc == 2 ? typeIs(argv[0], SQLITE_TEXT) && typeIs(argv[1], SQLITE_BLOB)
                      : typeIs(argv[0], SQLITE_BLOB) && typeIs(argv[1], SQLITE_TEXT) && typeIs(argv[2], SQLITE_INTEGER);
  sqlite3_result_int(context, ok ? 0 : -1);
}

static void fnct_IsValidRasterTile(sqlite3_context *context, int, sqlite3_value **argv) {
  // The fourth argument may be NULL, but the third must be a BLOB.
  bool ok = typeIs(argv[0], SQLITE_TEXT) && typeIs(argv[1], SQLITE_INTEGER) && typeIs(argv[2], SQLITE_BLOB) &&
            (typeIs(argv[3], SQLITE_BLOB) || typeIs(argv[3], SQLITE_NULL));
  sqlite3_result_int(context, ok ? 0 : -1);
}

static void fnct_IsPopulatedCoverage(sqlite3_context *context, int, sqlite3_value **argv) {
  if (!typeIs(argv[0], SQLITE_TEXT)) {
    sqlite3_result_int(context, -1);
    return;
  }
  const char *coverage = textOrNoMemory(context, argv[0]);
  if (coverage == nullptr) return;
  sqlite3_result_int(context, checkPopulatedCoverage(sqlite3_context_db_handle(context), coverage));
}

// The raster validators answer through the checks a raster library provided, when it did.
template <quorvex_sql_scalar quorvex_raster_checks::*Member, SqlScalar Own>
void rasterChecked(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // Looked up on each call, so the choice follows whatever is provided at that moment. Both a
  // missing table and a null entry in it lead to Own, so a provider may fill in just some of the
  // checks.
  const quorvex_raster_checks *provided = providedRasterChecks();
  const quorvex_sql_scalar check = provided != nullptr ? provided->*Member : nullptr;
  if (check != nullptr)
    check(context, argc, argv);
  else
    Own(context, argc, argv);
}

}  // namespace quorvex::sqlfn

namespace quorvex::sqlfn {
namespace {
using namespace quorvex::registration;

// A name that takes two argument counts needs a row for each; GeometryConstraints and
// IsValidRasterStatistics point both rows at one body that tells them apart by argc.
constexpr SqlRegistration kCapabilitiesRows[] = {
    scalarRow("quorvex_version", 0, fnct_quorvex_version, INNOCUOUS),
    scalarRow("quorvex_target_cpu", 0, fnct_quorvex_target_cpu, INNOCUOUS),
    scalarRow("proj4_version", 0, fnct_proj4_version, INNOCUOUS),
    scalarRow("geos_version", 0, fnct_geos_version, INNOCUOUS),
    scalarRow("lwgeom_version", 0, fnct_lwgeom_version, INNOCUOUS),
    scalarRow("libxml2_version", 0, fnct_libxml2_version, INNOCUOUS),
    scalarRow("HasProj", 0, fnct_HasProj, INNOCUOUS),
    scalarRow("HasGeos", 0, fnct_HasGeos, INNOCUOUS),
    scalarRow("HasGeosAdvanced", 0, fnct_HasGeosAdvanced, INNOCUOUS),
    scalarRow("HasGeosTrunk", 0, fnct_HasGeosTrunk, INNOCUOUS),
    scalarRow("HasLwGeom", 0, fnct_HasLwGeom, INNOCUOUS),
    scalarRow("HasMathSql", 0, fnct_HasMathSql, INNOCUOUS),
    scalarRow("HasGeoCallbacks", 0, fnct_HasGeoCallbacks, INNOCUOUS),
    scalarRow("HasIconv", 0, fnct_HasIconv, INNOCUOUS),
    scalarRow("HasLedgra", 0, fnct_HasLedgra, INNOCUOUS),
    scalarRow("HasEpsg", 0, fnct_HasEpsg, INNOCUOUS),
    scalarRow("HasLibXML2", 0, fnct_HasLibXML2, INNOCUOUS),
    scalarRow("HasGeoPackage", 0, fnct_HasGeoPackage, INNOCUOUS),
    scalarRow("GeometryConstraints", 3, fnct_GeometryConstraints, INNOCUOUS),
    scalarRow("GeometryConstraints", 4, fnct_GeometryConstraints, INNOCUOUS),
    scalarRow("RTreeAlign", 3, fnct_RTreeAlign),
    scalarRow("IsValidNoDataPixel", 3, rasterChecked<&quorvex_raster_checks::no_data_pixel, fnct_IsValidNoDataPixel>,
              INNOCUOUS),
    scalarRow("IsValidRasterPalette", 2, rasterChecked<&quorvex_raster_checks::palette, fnct_IsValidRasterPalette>,
              INNOCUOUS),
    scalarRow("IsValidRasterStatistics", 2,
              rasterChecked<&quorvex_raster_checks::statistics, fnct_IsValidRasterStatistics>, INNOCUOUS),
    scalarRow("IsValidRasterStatistics", 3,
              rasterChecked<&quorvex_raster_checks::statistics, fnct_IsValidRasterStatistics>, INNOCUOUS),
    scalarRow("IsValidRasterTile", 4, rasterChecked<&quorvex_raster_checks::tile, fnct_IsValidRasterTile>, INNOCUOUS),
    scalarRow("IsPopulatedCoverage", 1, fnct_IsPopulatedCoverage, INNOCUOUS),
};

}  // namespace

// constinit makes the compiler reject the block unless it is initialised at compile time, so it
// can be read during start-up without depending on the order in which other objects are
// constructed.
constinit const SqlRowBlock kCapabilitiesBlock = rowBlock<kCapabilitiesRows>(SqlProvider::Runtime);
}  // namespace quorvex::sqlfn
