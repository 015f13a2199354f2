// The tile pyramids of a GeoPackage: gpkgCreateTilesTable, gpkgCreateTilesZoomLevel,
// gpkgAddTileTriggers, the inverted zoom and row translations and gpkgGetImageType.
#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/metadata/gpkg_internal.hpp"
#include "quorvex/metadata/metadata_registrations.h"
#include "quorvex/metadata/spatial_tables_internal.h"
#include "quorvex/runtime/registry_rows.hpp"

using namespace quorvex::metadata;

using namespace quorvex::gpkg;

namespace {

// Beyond this level 2^zoom no longer fits the 32-bit matrix sizes.
constexpr int kMaxZoomLevel = 30;

// SQLite copies the message, so a temporary string may be passed. Returning void lets callers
// report and leave in one return statement.
void error(sqlite3_context *context, const std::string &text) { sqlite3_result_error(context, text.c_str(), -1); }

// Runs one statement with bound values (text first, then integers and doubles as given);
// SQLite's message becomes the error.
struct Value {
  // Tells which one of the three fields below holds the value; runBound ignores the other two.
  enum Kind { Text, Integer, Double } kind;
  std::string text;
  sqlite3_int64 integer = 0;
  double real = 0;
};
Value textValue(const std::string &s) { return {Value::Text, s, 0, 0}; }
Value intValue(sqlite3_int64 i) { return {Value::Integer, {}, i, 0}; }
Value doubleValue(double d) { return {Value::Double, {}, 0, d}; }

// Binds values to the question marks by position, so their order must follow the SQL. When it
// returns false the error is already set on context, and callers just return.
bool runBound(sqlite3_context *context, sqlite3 *db, const char *sql, const std::vector<Value> &values) {
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    error(context, sqlite3_errmsg(db));
    return false;
  }
  // SQLite numbers bound parameters from 1.
  int i = 1;
  for (const Value &v : values) {
    if (v.kind == Value::Text)
      sqlite3_bind_text(stmt, i, v.text.c_str(), -1, SQLITE_TRANSIENT);
    else if (v.kind == Value::Integer)
      sqlite3_bind_int64(stmt, i, v.integer);
    else
      sqlite3_bind_double(stmt, i, v.real);
    i++;
  }
  // One step carries an INSERT through to the end, so there is no loop. A returned row would count
  // as success as well.
  const int rc = sqlite3_step(stmt);
  const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  // The message is read before sqlite3_finalize, while it still belongs to the failed step.
  if (!ok) error(context, sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return ok;
}

// Returns six CREATE TRIGGER statements: insert and update checks for zoom_level, tile_column and
// tile_row. They consult gpkg_tile_matrix each time they fire, so a zoom level needs its row there
// before any tile of that level can be stored.
std::vector<std::string> tileTriggers(const std::string &t) {
  // inMsg ends up inside a single-quoted message, so the quotes around the table name are doubled:
  // for table tiles the user reads insert on table 'tiles' violates constraint.
  const std::string T = identifier(t), lit = literal(t), inMsg = "''" + literalContent(t) + "''";
  const auto trigger = [&](const char *suffix, const std::string &event,
                           const std::vector<std::pair<std::string, std::string>> &checks) {
    std::string sql = "CREATE TRIGGER " + identifier(t + suffix) + "\nBEFORE " + event + " ON " + T +
                      "\nFOR EACH ROW BEGIN\n";
    // Each check becomes its own SELECT and they run in list order, so the first one that applies
    // supplies the message. RAISE(ABORT) undoes the current statement but leaves the transaction
    // open.
    for (const auto &[message, condition] : checks)
      sql += "SELECT RAISE(ABORT, '" + message + "')\nWHERE " + condition + ";\n";
    return sql + "END";
  };
  std::vector<std::string> out;
  const std::string zoomCond =
      "NOT (NEW.zoom_level IN (SELECT zoom_level FROM gpkg_tile_matrix WHERE table_name = " + lit + "))";
  for (const char *ev : {"insert", "update"}) {
    // The update variant fires only for statements that set zoom_level, so rewriting just
    // tile_data does not cause the lookup.
    const std::string event = std::string(ev) == "insert" ? "INSERT" : "UPDATE OF zoom_level";
    out.push_back(trigger(std::string(ev) == "insert" ? "_zoom_insert" : "_zoom_update", event,
                          {{std::string(ev) + " on table " + inMsg +
                                " violates constraint: zoom_level not specified for table in gpkg_tile_matrix",
                            zoomCond}}));
  }
  for (const char *axis : {"tile_column", "tile_row"}) {
    const std::string a = axis;
    // Numbering starts at 0 and the limit itself is excluded: a matrix_width of 4 admits columns 0
    // to 3.
    const std::string limit = a == "tile_column" ? "matrix_width" : "matrix_height";
    for (const char *ev : {"insert", "update"}) {
      const std::string e = ev;
      const std::string event = e == "insert" ? "INSERT" : "UPDATE OF " + a;
      // When the zoom level has no matrix row, the subquery is NULL, the comparison is NULL as
      // well and the upper-limit check stays silent. An insert with such a level is rejected by
      // the zoom trigger instead.
      out.push_back(
          trigger(("_" + a + "_" + e).c_str(), event,
                  {{e + " on table " + inMsg + " violates constraint: " + a + " cannot be < 0", "(NEW." + a + " < 0)"},
                   {e + " on table " + inMsg + " violates constraint: " + a + " must be < " + limit +
                        " specified for table and zoom level in gpkg_tile_matrix",
                    "NOT (NEW." + a + " < (SELECT " + limit + " FROM gpkg_tile_matrix WHERE table_name = " + lit +
                        " AND zoom_level = NEW.zoom_level))"}}));
    }
  }
  return out;
}

// Checks all arguments before touching the database, then registers the table, creates it and adds
// its triggers under one savepoint. A return before commit() leaves the undoing to the savepoint.
void createTilesTable(sqlite3_context *context, sqlite3_value **argv) {
  const std::string fn = "gpkgCreateTilesTable() error: ";
  if (!isText(argv[0])) return error(context, fn + "argument 1 [table] is not of the String type");
  if (!isInteger(argv[1])) return error(context, fn + "argument 2 [srid] is not of the integer type");
  static const char *const kNames[] = {"min_x", "min_y", "max_x", "max_y"};
  double extent[4];
  // The message numbers arguments from 1, so argv[2 + i] is reported as argument 3 + i: i = 0 is
  // argument 3, min_x.
  for (int i = 0; i < 4; i++) {
    if (!isNumber(argv[2 + i]))
      return error(context, fn + "argument " + std::to_string(3 + i) + " [" + kNames[i] + "] is not a numeric type");
    extent[i] = sqlite3_value_double(argv[2 + i]);
  }
  const std::string table = textOf(argv[0]);
  const int srid = sqlite3_value_int(argv[1]);
  sqlite3 *db = sqlite3_context_db_handle(context);
  // Everything or nothing: the registrations go with the table and its triggers.
  quorvex::metadata::AdminSavepoint savepoint(db);
  if (!savepoint.active()) return error(context, fn + sqlite3_errmsg(db));
  // The extent is bound as doubles: a formatted text would keep six decimals only.
  std::vector<Value> values = {textValue(table),       intValue(srid),         doubleValue(extent[0]),
                               doubleValue(extent[1]), doubleValue(extent[2]), doubleValue(extent[3])};
  if (!runBound(context, db,
                "INSERT INTO gpkg_contents (table_name, data_type, srs_id, min_x, min_y, max_x, max_y) "
                "VALUES (?, 'tiles', ?, ?, ?, ?, ?)",
                values))
    return;
  // Binds the same six values as the insert above, in the same order, so a column added to one
  // statement affects the other. The word 'tiles' is fixed in the first SQL text and is not among
  // them.
  if (!runBound(context, db,
                "INSERT INTO gpkg_tile_matrix_set (table_name, srs_id, min_x, min_y, max_x, max_y) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                values))
    return;
  // The table must come first in the list because the triggers are created on it. The UNIQUE
  // constraint allows one tile for each position in a zoom level.
  std::vector<std::string> statements = {"CREATE TABLE " + identifier(table) +
                                         " (\n"
                                         "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                         "zoom_level INTEGER NOT NULL DEFAULT 0,\n"
                                         "tile_column INTEGER NOT NULL DEFAULT 0,\n"
                                         "tile_row INTEGER NOT NULL DEFAULT 0,\n"
                                         "tile_data BLOB NOT NULL,\n"
                                         "UNIQUE (zoom_level, tile_column, tile_row))"};
  for (std::string &trigger : tileTriggers(table)) statements.push_back(std::move(trigger));
  if (!runStatements(context, db, statements)) return;
  // Runs only when every statement has succeeded; a commit that fails is reported as the
  // function's error.
  if (!savepoint.commit()) error(context, fn + sqlite3_errmsg(db));
}

// Adds the gpkg_tile_matrix row for one zoom level; the tile triggers read this row. The tile
// table itself is neither looked up nor changed here.
void createTilesZoomLevel(sqlite3_context *context, sqlite3_value **argv) {
  const std::string fn = "gpkgCreateTilesZoomLevel() error: ";
  if (!isText(argv[0])) return error(context, fn + "argument 1 [table] is not of the String type");
  if (!isInteger(argv[1])) return error(context, fn + "argument 2 [zoom level] is not of the integer type");
  // Kept in 64 bits until the range tests are done, so a value such as 4294967296 is refused and
  // not cut down to 0.
  const sqlite3_int64 zoom = sqlite3_value_int64(argv[1]);
  if (zoom < 0) return error(context, fn + "argument 2 [zoom level] must be >= 0");
  if (zoom > kMaxZoomLevel) return error(context, fn + "argument 2 [zoom level] must be <= 30");
  if (!isNumber(argv[2])) return error(context, fn + "argument 3 [extent_width] is not of a numerical type");
  if (!isNumber(argv[3])) return error(context, fn + "argument 4 [extent_height] is not of a numerical type");
  const double width = sqlite3_value_double(argv[2]), height = sqlite3_value_double(argv[3]);
  // Each level doubles the tiles along both axes, so the matrix is square whatever the shape of
  // the extent: zoom 3 gives 8 by 8. The top level, 30, gives 1073741824, which still fits in a
  // signed 32-bit integer.
  const sqlite3_int64 n = sqlite3_int64{1} << zoom;
  // Pixels along one axis, at 256 for each tile. At zoom 3 that is 2048, so an extent 360 wide
  // gives a pixel_x_size of 0.17578125.
  const double pixels = 256.0 * static_cast<double>(n);
  // The return value can be ignored because runBound has already reported a failure. On success no
  // result is set, so the SQL function returns NULL.
  runBound(context, sqlite3_context_db_handle(context),
           "INSERT INTO gpkg_tile_matrix(table_name, zoom_level, matrix_width, matrix_height, tile_width, "
           "tile_height, pixel_x_size, pixel_y_size) VALUES (?, ?, ?, ?, 256, 256, ?, ?)",
           {textValue(textOf(argv[0])), intValue(zoom), intValue(n), intValue(n), doubleValue(width / pixels),
            doubleValue(height / pixels)});
}

// One stored integer read back: false for an empty, negative, non-numeric or overflowing
// value.
bool parseStored(const char *text, long &out) {
  if (!text) return false;
  const char *end = text + std::char_traits<char>::length(text);
  long value = 0;
  // from_chars takes no leading blanks, ignores the locale and reports a number too large for long
  // as an error instead of wrapping. out is written only after every test has passed.
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr == text || value < 0) return false;
  out = value;
  return true;
}

// The single value of a one-column query, or an error with the given texts.
bool lookupOne(sqlite3_context *context, const std::string &sql, const char *notFound, const char *corrupt,
               bool nullIsMissing, long &out) {
  sqlite3 *db = sqlite3_context_db_handle(context);
  char **results = nullptr;
  char *message = nullptr;
  int rows = 0, columns = 0;
  // This interface takes finished SQL text without bound values, which is why the callers put the
  // table name in through literal.
  if (sqlite3_get_table(db, sql.c_str(), &results, &rows, &columns, &message) != SQLITE_OK) {
    // The error text is copied before the message is freed. sqlite3_free accepts a null pointer,
    // so the fallback to sqlite3_errmsg needs no separate path.
    error(context, message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
  }
  bool ok = false;
  // The headings fill the first row, so results[columns] is the first data value. nullIsMissing is
  // for aggregates: MAX() over no rows still returns one row, holding NULL, so an unknown table
  // shows up as NULL and not as zero rows. Without the flag a NULL goes on to parseStored and is
  // reported as corrupt.
  if (rows != 1 || columns < 1 || (nullIsMissing && results[columns] == nullptr))
    error(context, notFound);
  else if (!parseStored(results[columns], out))
    error(context, corrupt);
  else
    ok = true;
  // Freed only after parseStored, which reads straight from this array.
  sqlite3_free_table(results);
  return ok;
}

// Inverted levels count down from the table's highest registered level. With a maximum of 5,
// inverted 0 gives 5 and inverted 5 gives 0.
void getNormalZoom(sqlite3_context *context, sqlite3_value **argv) {
  if (!isText(argv[0]))
    return error(context, "gpkgGetNormalZoom() error: argument 1 [tile_table_name] is not of the String type");
  if (!isInteger(argv[1]))
    return error(context, "gpkgGetNormalZoom() error: argument 2 [inverted zoom level] is not of the integer type");
  const sqlite3_int64 inverted = sqlite3_value_int64(argv[1]);
  long max = 0;
  if (!lookupOne(context, "SELECT MAX(zoom_level) FROM gpkg_tile_matrix WHERE table_name=" + literal(textOf(argv[0])),
                 "gpkgGetNormalZoom: tile table not found in gpkg_tile_matrix",
                 "gpkgGetNormalZoom: could not parse result (corrupt GeoPackage?)", true, max))
    return;
  // Only the range is checked; a level missing between 0 and the maximum is not noticed here.
  if (inverted < 0 || inverted > max)
    return error(context, "gpkgGetNormalZoom: input zoom level number outside of valid zoom levels");
  sqlite3_result_int64(context, max - inverted);
}

// Flips a row number counted from the opposite edge of the matrix, using the height of that zoom
// level. With a height of 8, row 0 becomes 7 and row 7 becomes 0.
void getNormalRow(sqlite3_context *context, sqlite3_value **argv) {
  if (!isText(argv[0]))
    return error(context, "gpkgGetNormalRow() error: argument 1 [tile_table_name] is not of the String type");
  if (!isInteger(argv[1]))
    return error(context, "gpkgGetNormalRow() error: argument 2 [normal zoom level] is not of the integer type");
  if (!isInteger(argv[2]))
    return error(context, "gpkgGetNormalRow() error: argument 3 [inverted_row_number] is not of the integer type");
  const sqlite3_int64 zoom = sqlite3_value_int64(argv[1]), inverted = sqlite3_value_int64(argv[2]);
  long height = 0;
  // nullIsMissing is false because this is a plain column lookup: an unknown table or level gives
  // no row at all, which is already reported as not found.
  if (!lookupOne(context,
                 "SELECT matrix_height FROM gpkg_tile_matrix WHERE table_name=" + literal(textOf(argv[0])) +
                     " AND zoom_level=" + std::to_string(zoom),
                 "gpkgGetNormalRow: tile table or zoom level not found",
                 "gpkgGetNormalRow: could not parse result (corrupt GeoPackage?)", false, height))
    return;
  // The height itself is out of range because rows start at 0, which is also why 1 is subtracted
  // below.
  if (inverted < 0 || inverted >= height)
    return error(context, "gpkgGetNormalRow: row number outside of matrix height range");
  sqlite3_result_int64(context, height - inverted - 1);
}

// Runs the body and turns bad_alloc into SQLite's out-of-memory error, since an exception must not
// travel through SQLite's C code. The body's result is discarded, so the lambdas report through
// context.
template <typename Body>
void guarded(sqlite3_context *context, Body body) {
  try {
    body();
  } catch (const std::bad_alloc &) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

static void fnct_gpkgCreateTilesTable(sqlite3_context *context, int, sqlite3_value **argv) {
  guarded(context, [&] { createTilesTable(context, argv); });
}

static void fnct_gpkgCreateTilesZoomLevel(sqlite3_context *context, int, sqlite3_value **argv) {
  guarded(context, [&] { createTilesZoomLevel(context, argv); });
}

static void fnct_gpkgAddTileTriggers(sqlite3_context *context, int, sqlite3_value **argv) {
  guarded(context, [&] {
    if (!isText(argv[0]))
      return error(context, "gpkgAddTileTriggers() error: argument 1 [table] is not of the String type");
    // Meant for a table that lacks these triggers. One made by gpkgCreateTilesTable already has
    // them under the same names, so the first CREATE TRIGGER fails and its message becomes the
    // error.
    runStatements(context, sqlite3_context_db_handle(context), tileTriggers(textOf(argv[0])));
  });
}

static void fnct_gpkgGetNormalZoom(sqlite3_context *context, int, sqlite3_value **argv) {
  guarded(context, [&] { getNormalZoom(context, argv); });
}

static void fnct_gpkgGetNormalRow(sqlite3_context *context, int, sqlite3_value **argv) {
  guarded(context, [&] { getNormalRow(context, argv); });
}

// Only the BLOB type is accepted, and any other argument is an error. A BLOB that is not one of
// the four listed image kinds is no error and gives "unknown".
static void fnct_gpkgGetImageType(sqlite3_context *context, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB)
    return error(context, "gpkgGetImageType() error: argument 1 [image blob] is not of the BLOB type");
  const auto *blob = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
  const char *name = "unknown";
  switch (veskGuessBlobType(blob, sqlite3_value_bytes(argv[0]))) {
    case VESK_BLOB_PNG: name = "png"; break;
    case VESK_BLOB_JPEG: name = "jpeg"; break;
    case VESK_BLOB_TIFF: name = "tiff"; break;
    case VESK_BLOB_WEBP: name = "x-webp"; break;
    default: break;
  }
  // SQLITE_STATIC avoids a copy, which is correct because name always points to a string literal.
  sqlite3_result_text(context, name, -1, SQLITE_STATIC);
}

namespace quorvex::metadata {
namespace {
using namespace quorvex::registration;

// The three functions that write to the database carry DIRECT, the two lookups that read
// gpkg_tile_matrix carry no flag, and gpkgGetImageType, which depends on its argument alone, is
// INNOCUOUS. A new function has to be listed here to be part of the block below.
constexpr SqlRegistration kGpkgTilesRows[] = {
    scalarRow("gpkgCreateTilesTable", 6, fnct_gpkgCreateTilesTable, DIRECT),
    scalarRow("gpkgCreateTilesZoomLevel", 4, fnct_gpkgCreateTilesZoomLevel, DIRECT),
    scalarRow("gpkgAddTileTriggers", 1, fnct_gpkgAddTileTriggers, DIRECT),
    scalarRow("gpkgGetNormalZoom", 2, fnct_gpkgGetNormalZoom),
    scalarRow("gpkgGetNormalRow", 3, fnct_gpkgGetNormalRow),
    scalarRow("gpkgGetImageType", 1, fnct_gpkgGetImageType, INNOCUOUS),
};

}  // namespace

constinit const SqlRowBlock kGpkgTilesBlock = rowBlock<kGpkgTilesRows>(SqlProvider::Metadata);
}  // namespace quorvex::metadata
