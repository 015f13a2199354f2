// The rows every load into a coverage writes: sections with their footprints, the level-0
// resolutions, section statistics, and the tile and tile-data rows of each encoded tile.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/coverage_store.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/runtime/runtime.h"

namespace {

// sqlite3_step gives SQLITE_DONE for a finished INSERT or UPDATE and SQLITE_ROW when a row is
// ready. Every other code, such as a constraint failure or a trigger's RAISE(ABORT), counts as an
// error for the writers below.
bool stepped(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

// Binds the footprint's geometry BLOB (owned by SQLite from here on); false when it cannot be made.
bool bind_footprint(sqlite3_stmt *stmt, int index, int srid, double minx, double miny, double maxx, double maxy) {
  // The geometry is only a stepping stone: it is freed as soon as the BLOB is made, so the early
  // returns below have at most the BLOB left to free.
  veskGeomColl *geom = hv2_build_tile_rectangle(srid, minx, miny, maxx, maxy);
  if (geom == nullptr) return false;
  unsigned char *blob = nullptr;
  int size = 0;
  veskToQuorvexBlobWkb(geom, &blob, &size);
  veskFreeGeomColl(geom);
  // An empty BLOB is refused like a missing one. std::free accepts NULL, so one branch serves both
  // cases.
  if (blob == nullptr || size <= 0) {
    std::free(blob);
    return false;
  }
  // SQLite runs the std::free destructor even when the bind itself fails, so the BLOB must not be
  // freed again on a false result.
  return sqlite3_bind_blob(stmt, index, blob, size, std::free) == SQLITE_OK;
}

// "<coverage><suffix>", quoted for use between double quotes; NULL when memory runs out.
char *quoted_table(const char *coverage, const char *suffix) {
  // Two allocators are at work: text from sqlite3_mprintf goes back through sqlite3_free, while
  // the quoted name returned to the caller is released with std::free.
  char *table = sqlite3_mprintf("%s%s", coverage, suffix);
  if (table == nullptr) return nullptr;
  char *quoted = veskDoubleQuotedSql(table);
  sqlite3_free(table);
  return quoted;
}

// The format must hold exactly one %s, placed between double quotes, which receives the quoted
// table name. The result is NULL when memory runs out or the SQL does not compile, for instance
// because the coverage's table does not exist. On success the caller owns the statement.
sqlite3_stmt *prepare_on(sqlite3 *db, const char *coverage, const char *suffix, const char *format, const char *what) {
  char *table = quoted_table(coverage, suffix);
  if (table == nullptr) return nullptr;
  char *sql = sqlite3_mprintf(format, table);
  std::free(table);
  if (sql == nullptr) return nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::report("%s SQL error: %s\n", what, sqlite3_errmsg(db));
    stmt = nullptr;
  }
  sqlite3_free(sql);
  return stmt;
}

}  // namespace

extern "C" {

// Compiles the five statements a load reuses for its rows. It gives 1 only when all five exist;
// otherwise 0, with every pointer in st NULL. The coverage's tables must have been created
// beforehand, since compiling checks their names and columns.
int hv2_prepare_section_statements(sqlite3 *handle, const char *coverage, hv2_section_statements *st) {
  if (st == nullptr) return 0;
  // The pointers are cleared before the remaining arguments are checked, so after any 0 with a
  // non-null st the struct can still be passed to hv2_finalize_section_statements.
  st->section_insert = st->section_update = st->level_insert = st->tile_insert = st->tile_data_insert = nullptr;
  if (handle == nullptr || coverage == nullptr) return 0;
  // The tables' triggers call the validators: they must exist before the statements are compiled.
  if (hv2_register_coverage_validators(handle) != SQLITE_OK) return 0;
  // The parameter numbers matter to hv2_insert_section, which binds 1 name, 2 path, 3 width, 4
  // height and 5 geometry. The NULL section_id lets SQLite assign the key, and statistics is left
  // out, so it stays NULL until the UPDATE below is run.
  st->section_insert = prepare_on(handle, coverage, "_sections",
                                  "INSERT INTO \"%s\" (section_id, section_name, file_path, width, height, geometry) "
                                  "VALUES (NULL, ?, ?, ?, ?, ?)",
                                  "INSERT INTO sections");
  // From here each statement is compiled only if the one before it was. The first failure leaves
  // all later pointers NULL, so one message is printed rather than a series.
  if (st->section_insert != nullptr)
    st->section_update = prepare_on(handle, coverage, "_sections",
                                    "UPDATE \"%s\" SET statistics = ? WHERE section_id = ?", "UPDATE sections");
  // Level 0 has one row per coverage. OR IGNORE makes the insert for a second section a no-op, so
  // the resolutions written first are the ones kept.
  if (st->section_update != nullptr)
    st->level_insert = prepare_on(handle, coverage, "_levels",
                                  "INSERT OR IGNORE INTO \"%s\" (pyramid_level, x_resolution_1_1, y_resolution_1_1, "
                                  "x_resolution_1_2, y_resolution_1_2, x_resolution_1_4, y_resolution_1_4, "
                                  "x_resolution_1_8, y_resolution_1_8) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?)",
                                  "INSERT INTO levels");
  if (st->level_insert != nullptr)
    st->tile_insert = prepare_on(handle, coverage, "_tiles",
                                 "INSERT INTO \"%s\" (tile_id, pyramid_level, section_id, geometry) "
                                 "VALUES (NULL, 0, ?, ?)",
                                 "INSERT INTO tiles");
  if (st->tile_insert != nullptr)
    st->tile_data_insert = prepare_on(handle, coverage, "_tile_data",
                                      "INSERT INTO \"%s\" (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)",
                                      "INSERT INTO tile_data");
  // Because of the chain above, testing the last pointer is enough: it can be non-null only if the
  // other four are too. On failure the statements already compiled are released here.
  if (st->tile_data_insert == nullptr) {
    hv2_finalize_section_statements(st);
    return 0;
  }
  return 1;
}

void hv2_finalize_section_statements(hv2_section_statements *st) {
  if (st == nullptr) return;
  // Holding the addresses of the pointers lets the loop reset the caller's struct as well as
  // finalize. sqlite3_finalize ignores NULL, so a partly filled struct or a second call does no
  // harm.
  sqlite3_stmt **all[5] = {&st->section_update, &st->section_insert, &st->level_insert, &st->tile_insert,
                           &st->tile_data_insert};
  for (sqlite3_stmt **s : all) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

// Gives a geometry with one polygon, which the caller must release with veskFreeGeomColl, or NULL
// when memory runs out. The corners are taken as given: no check is made that the minimums lie
// below the maximums.
veskGeomColl *hv2_build_tile_rectangle(int srid, double minx, double miny, double maxx, double maxy) {
  veskGeomColl *geom = veskAllocGeomColl();
  if (geom == nullptr) return nullptr;
  geom->Srid = srid;
  // A rectangle needs five vertices, because a polygon's ring must end on the point where it
  // began; the 0 means no interior rings.
  veskPolygon *polygon = veskAddPolygonToGeomColl(geom, 5, 0);
  if (polygon == nullptr || polygon->Exterior == nullptr || polygon->Exterior->Coords == nullptr) {
    veskFreeGeomColl(geom);
    return nullptr;
  }
  // The values are x, y pairs running counter-clockwise from the lower left. For 0, 0, 10, 5 the
  // ring is (0 0), (10 0), (10 5), (0 5), (0 0).
  const double xy[10] = {minx, miny, maxx, miny, maxx, maxy, minx, maxy, minx, miny};
  for (int i = 0; i < 10; i++) polygon->Exterior->Coords[i] = xy[i];
  return geom;
}

// Takes the text after the last slash up to the last dot in it: "/data/north.v2.tif" gives
// "north.v2", and "/a.b/north" gives "north". A path ending in a slash, or a file name whose only
// dot is its first character, gives an empty string. The caller frees the result with std::free.
char *hv2_section_name_from_path(const char *path) {
  if (path == nullptr) return nullptr;
  const size_t len = std::strlen(path);
  size_t start = 0, end = len;
  bool dot_seen = false;
  // Scanning backwards meets the last dot first and stops at the last slash, so dots in directory
  // names are never looked at. Counting from len down to 1 and reading i - 1 keeps the unsigned
  // index from wrapping below zero, also for an empty path.
  for (size_t i = len; i > 0; i--) {
    const char c = path[i - 1];
    if (c == '/') {
      start = i;
      break;
    }
    if (c == '.' && !dot_seen) {
      dot_seen = true;
      end = i - 1;
    }
  }
  const size_t n = end - start;
  char *name = static_cast<char *>(std::malloc(n + 1));
  if (name == nullptr) return nullptr;
  std::memcpy(name, path + start, n);
  name[n] = '\0';
  return name;
}

// Writes one row to the sections table and hands back its key, which the tile and statistics
// writers need. It gives 1 on success and 0 on failure, and *section_id is set only on success.
// Nothing here opens a transaction; that is the caller's concern.
int hv2_insert_section(sqlite3 *handle, const char *file_path, const char *section_name, int srid, int width,
                       int height, double minx, double miny, double maxx, double maxy, sqlite3_stmt *stmt,
                       int64_t *section_id) {
  if (handle == nullptr || file_path == nullptr || stmt == nullptr || section_id == nullptr) return 0;
  // sqlite3_reset does not drop earlier bindings, so both calls are needed to keep values of a
  // previous row out of this one. Binding also requires a statement that has been reset.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (section_name != nullptr) {
    sqlite3_bind_text(stmt, 1, section_name, -1, SQLITE_STATIC);
  } else {
    // If no name can be derived, parameter 1 stays NULL and the NOT NULL constraint on
    // section_name makes the step fail. Otherwise SQLite takes over the derived string and frees
    // it.
    char *derived = hv2_section_name_from_path(file_path);
    if (derived != nullptr) sqlite3_bind_text(stmt, 1, derived, -1, std::free);
  }
  sqlite3_bind_text(stmt, 2, file_path, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 3, width);
  sqlite3_bind_int(stmt, 4, height);
  if (!bind_footprint(stmt, 5, srid, minx, miny, maxx, maxy)) {
    hv2msg::error("INSERT INTO sections; unable to build the section's footprint\n");
    sqlite3_clear_bindings(stmt);
    return 0;
  }
  const int rc = sqlite3_step(stmt);
  // The message is read before the reset and clear, while the failed step is still the latest
  // event on the connection.
  if (!stepped(rc)) {
    hv2msg::error("INSERT INTO sections; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return 0;
  }
  *section_id = sqlite3_last_insert_rowid(handle);
  sqlite3_reset(stmt);
  // The given name and the path stay the caller's: nothing may refer to them after the call.
  sqlite3_clear_bindings(stmt);
  return 1;
}

// Writes the level 0 row from the section's resolution times factor. Where foreign keys are
// enforced, this must come before the first tile, because each tile row refers to pyramid level 0.
int hv2_insert_section_levels(sqlite3 *handle, double x_res, double y_res, double factor, unsigned char sample_type,
                              sqlite3_stmt *stmt) {
  if (handle == nullptr || stmt == nullptr) return 0;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const double x = x_res * factor, y = y_res * factor;
  sqlite3_bind_double(stmt, 1, x);
  sqlite3_bind_double(stmt, 2, y);
  // For samples smaller than a byte the 1:2, 1:4 and 1:8 columns are stored as NULL, which the
  // levels table allows; only the 1:1 pair is mandatory.
  const bool sub_byte = sample_type == HV2_SAMPLE_1_BIT || sample_type == HV2_SAMPLE_2_BIT ||
                        sample_type == HV2_SAMPLE_4_BIT;
  for (int i = 0; i < 3; i++) {
    // 2 << i yields 2, 4 and 8, and the parameter pairs are 3 and 4, 5 and 6, 7 and 8. With x =
    // 0.5 the x columns become 1.0, 2.0 and 4.0.
    const double times = static_cast<double>(2 << i);
    if (sub_byte) {
      sqlite3_bind_null(stmt, 3 + 2 * i);
      sqlite3_bind_null(stmt, 4 + 2 * i);
    } else {
      sqlite3_bind_double(stmt, 3 + 2 * i, x * times);
      sqlite3_bind_double(stmt, 4 + 2 * i, y * times);
    }
  }
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (!stepped(rc)) {
    hv2msg::error("INSERT INTO levels; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
    return 0;
  }
  return 1;
}

// Stores the statistics of a section already inserted, normally once its tiles have been
// accumulated. A section_id that matches no row still gives 1, because an UPDATE that changes
// nothing ends in SQLITE_DONE.
int hv2_update_section_statistics(sqlite3 *handle, const hv2_raster_statistics *statistics, int64_t section_id,
                                  sqlite3_stmt *stmt) {
  if (handle == nullptr || statistics == nullptr || stmt == nullptr) return 0;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  unsigned char *blob = nullptr;
  int size = 0;
  // This encoder reports success as 0, the reverse of the functions in this file that give 1.
  if (hv2_statistics_to_blob(statistics, &blob, &size) != 0) return 0;
  sqlite3_bind_blob(stmt, 1, blob, size, std::free);
  sqlite3_bind_int64(stmt, 2, section_id);
  const int rc = sqlite3_step(stmt);
  // The table's update trigger checks the BLOB through IsValidRasterStatistics, so statistics that
  // do not fit the coverage show up here as a failed step.
  if (!stepped(rc)) {
    hv2msg::error("UPDATE sections; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return 0;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return 1;
}

int hv2_insert_section_tile(sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size, unsigned char *blob_even,
                            int blob_even_size, int64_t section_id, int srid, double x_res, double y_res,
                            unsigned int tile_width, unsigned int tile_height, double section_miny, double section_maxx,
                            double tile_minx, double tile_maxy, double *tile_maxx, double *tile_miny,
                            hv2_palette *palette, const hv2_pixel *no_data, sqlite3_stmt *tiles, sqlite3_stmt *data,
                            hv2_raster_statistics *accumulator) {
  // The trailing nullptr means no ready-made statistics, so they are computed from the encoded
  // blobs. The ownership rules of insert_section_tile apply unchanged: the blobs must not be used
  // or freed by the caller afterwards, whatever the result.
  return hv2cov::insert_section_tile(handle, blob_odd, blob_odd_size, blob_even, blob_even_size, section_id, srid,
                                     x_res, y_res, tile_width, tile_height, section_miny, section_maxx, tile_minx,
                                     tile_maxy, tile_maxx, tile_miny, palette, no_data, tiles, data, accumulator,
                                     nullptr);
}

}  // extern "C"

// Adds one tile's statistics to the accumulator, then writes its tiles row and its tile_data row,
// in that order. When statistics is given it is merged as it stands and remains the caller's;
// otherwise the blobs are decoded to compute it. blob_even may be NULL, blob_odd may not.
int hv2cov::insert_section_tile(sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size, unsigned char *blob_even,
                                int blob_even_size, int64_t section_id, int srid, double x_res, double y_res,
                                unsigned int tile_width, unsigned int tile_height, double section_miny,
                                double section_maxx, double tile_minx, double tile_maxy, double *tile_maxx,
                                double *tile_miny, hv2_palette *palette, const hv2_pixel *no_data, sqlite3_stmt *tiles,
                                sqlite3_stmt *data, hv2_raster_statistics *accumulator,
                                const hv2_raster_statistics *statistics) {
  // The blobs belong to this call from the start: freed here unless handed to the data statement.
  hv2cov::Buffer odd(blob_odd), even(blob_even);
  // The blobs need no explicit free here, since odd and even release them on return, but the
  // palette has no such holder and must be destroyed by hand.
  if (handle == nullptr || blob_odd == nullptr || tiles == nullptr || data == nullptr || accumulator == nullptr) {
    hv2_destroy_palette(palette);
    return 0;
  }
  // With ready-made statistics the palette is not needed for decoding, so it is destroyed at once,
  // before the merge can fail.
  if (statistics != nullptr) {
    hv2_destroy_palette(palette);
    if (hv2_merge_raster_statistics(statistics, accumulator) != 0) return 0;
  } else {
    // The statistics must be computed while this call still holds the blobs; after the bindings
    // further down, SQLite decides when they are freed.
    hv2_raster_statistics *stats = hv2_compute_tile_statistics(blob_odd, blob_odd_size, blob_even,
                                                               blob_even ? blob_even_size : 0, palette, no_data);
    if (stats == nullptr) return 0;
    const int merged = hv2_merge_raster_statistics(stats, accumulator);
    hv2_destroy_raster_statistics(stats);
    if (merged != 0) return 0;
  }

  sqlite3_reset(tiles);
  sqlite3_clear_bindings(tiles);
  sqlite3_bind_int64(tiles, 1, section_id);
  // Edge tiles keep their full pixel size, but their footprint is cut at the section's border.
  // With tile_minx 0, 256 pixels, x_res 0.5 and section_maxx 100, the right edge is 128 and
  // becomes 100. The bottom edge is held at section_miny in the same way.
  double right = tile_minx + static_cast<double>(tile_width) * x_res;
  if (right > section_maxx) right = section_maxx;
  double bottom = tile_maxy - static_cast<double>(tile_height) * y_res;
  if (bottom < section_miny) bottom = section_miny;
  // The clipped corner is reported before anything is inserted, so these outputs can be set even
  // when the call later gives 0.
  if (tile_maxx != nullptr) *tile_maxx = right;
  if (tile_miny != nullptr) *tile_miny = bottom;
  if (!bind_footprint(tiles, 2, srid, tile_minx, bottom, right, tile_maxy)) {
    hv2msg::error("INSERT INTO tiles; unable to build the tile's footprint\n");
    sqlite3_clear_bindings(tiles);
    return 0;
  }
  int rc = sqlite3_step(tiles);
  sqlite3_reset(tiles);
  sqlite3_clear_bindings(tiles);
  if (!stepped(rc)) {
    hv2msg::error("INSERT INTO tiles; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
    return 0;
  }
  // The key must be read before another insert runs on this connection. It ties the two rows
  // together, and the trigger on tile_data uses it to look up the tile's pyramid level, so the
  // tiles row has to come first.
  const sqlite3_int64 tile_id = sqlite3_last_insert_rowid(handle);

  sqlite3_reset(data);
  sqlite3_clear_bindings(data);
  sqlite3_bind_int64(data, 1, tile_id);
  // SQLite owns the blobs from the binding on, also when binding fails.
  sqlite3_bind_blob(data, 2, odd.release(), blob_odd_size, std::free);
  if (blob_even != nullptr)
    sqlite3_bind_blob(data, 3, even.release(), blob_even_size, std::free);
  else
    sqlite3_bind_null(data, 3);
  rc = sqlite3_step(data);
  sqlite3_reset(data);
  sqlite3_clear_bindings(data);
  // No savepoint is opened here: after this failure the tiles row written above remains until the
  // caller rolls back.
  if (!stepped(rc)) {
    hv2msg::error("INSERT INTO tile_data; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
    return 0;
  }
  return 1;
}

extern "C" {

// Same work as hv2_insert_section_tile for callers that do not need the clipped corner back, hence
// the two null output pointers. The blobs are consumed here as well.
int hv2_insert_wms_tile(sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size, unsigned char *blob_even,
                        int blob_even_size, int64_t section_id, int srid, double x_res, double y_res,
                        unsigned int tile_width, unsigned int tile_height, double section_miny, double section_maxx,
                        double tile_minx, double tile_maxy, hv2_palette *palette, const hv2_pixel *no_data,
                        sqlite3_stmt *tiles, sqlite3_stmt *data, hv2_raster_statistics *accumulator) {
  return hv2_insert_section_tile(handle, blob_odd, blob_odd_size, blob_even, blob_even_size, section_id, srid, x_res,
                                 y_res, tile_width, tile_height, section_miny, section_maxx, tile_minx, tile_maxy,
                                 nullptr, nullptr, palette, no_data, tiles, data, accumulator);
}

// Folds each band's list of partial variances into sum_sq_diff. The list is left in place and the
// sum is assigned rather than added, so calling this twice gives the same result.
void hv2_finalize_raster_statistics(hv2_raster_statistics *statistics) {
  if (statistics == nullptr) return;
  for (unsigned b = 0; b < statistics->num_bands; b++) {
    hv2_band_statistics &band = statistics->bands[b];
    // A band without partial variances keeps the sum_sq_diff it already has instead of being set
    // to zero.
    if (band.first == nullptr) continue;
    // Each part contributes (count - 1) times its variance. Parts with count 5 and variance 2, and
    // count 3 and variance 4, give 8 + 8 = 16.
    double sum = 0.0;
    for (const hv2_partial_variance *part = band.first; part != nullptr; part = part->next)
      sum += (part->count - 1.0) * part->variance;
    band.sum_sq_diff = sum;
  }
}

}  // extern "C"
