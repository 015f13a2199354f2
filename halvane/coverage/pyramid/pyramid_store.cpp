// Pyramid storage: the statement set of a build, level and tile rows, section lookups and the
// deletion of pyramids.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "halvane/coverage/pyramid/pyramid_internal.h"
#include "quorvex/encodings/encodings.h"
#include "quorvex/geometry/geometry.h"

namespace hv2pyr {

// Stores and removes the pyramid rows of one coverage in SQLite tables named after it, such as its
// _levels, _tiles and _tile_data. prepare_pyramid_statements fills the Statements set that the
// insert functions then reuse. encode_and_store turns a raster into blobs, and insert_pyramid_tile
// writes the tile row first and the data row second, under the id of the first. Work on a single
// section starts by resolving its name in _sections. The functions inside the namespace report
// success as 1, while the two C entry points work with 0 and -1 and hold a savepoint around their
// deletes.
std::string quoted(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    // An embedded quote is doubled, as SQL identifiers require: a"b becomes "a""b" and stays one
    // name.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// The suffix joins the name before quoting, so roads and _tiles give "roads_tiles", one
// identifier.
std::string table(const char *coverage, const char *suffix) { return quoted(std::string(coverage) + suffix); }

bool prepare(sqlite3 *db, const std::string &sql, sqlite3_stmt **out) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, out, nullptr) == SQLITE_OK) return true;
  *out = nullptr;
  return false;
}

// An INSERT normally ends in SQLITE_DONE; any code other than these two, such as a constraint
// failure or a busy database, counts as an error.
bool step_ok(int rc) { return rc == SQLITE_ROW || rc == SQLITE_DONE; }

// The tile's rectangle as a geometry blob (malloc'ed); nullptr when memory runs out.
unsigned char *rectangle_blob(int srid, double minx, double miny, double maxx, double maxy, int *size) {
  veskGeomColl *geom = hv2_build_tile_rectangle(srid, minx, miny, maxx, maxy);
  if (geom == nullptr) return nullptr;
  unsigned char *blob = nullptr;
  veskToQuorvexBlobWkb(geom, &blob, size);
  // The geometry is only a step towards the blob and is released here; the blob goes to the
  // caller, who must free it.
  veskFreeGeomColl(geom);
  return blob;
}

}  // namespace

// May be called repeatedly: sqlite3_finalize ignores null and each pointer is cleared afterwards,
// so no statement is finalized twice.
void Statements::finalize() {
  for (sqlite3_stmt **s : {&tile_data, &level_insert, &tile_insert, &data_insert}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

// The old statements go first and the new ones collect in a local set, so after a failure out
// holds four null pointers and never a partial set.
int prepare_pyramid_statements(sqlite3 *db, const char *coverage, Statements *out) {
  out->finalize();
  Statements st;
  // fetch_tile reads column 0 as the odd blob and column 1 as the even one, so this column order
  // must be kept.
  const std::string select = "SELECT tile_data_odd, tile_data_even FROM " + table(coverage, "_tile_data") +
                             " WHERE tile_id = ?";
  if (!prepare(db, select, &st.tile_data)) {
    hv2msg::error("SQL error: %s\n%s\n", select.c_str(), sqlite3_errmsg(db));
    return 0;
  }
  // With OR IGNORE, a level row that breaks a uniqueness constraint is skipped without an error
  // and the stored row stays unchanged.
  if (!prepare(db,
               "INSERT OR IGNORE INTO " + table(coverage, "_levels") +
                   " (pyramid_level, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, y_resolution_1_2, "
                   "x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8) VALUES (?, ?, ?, ?, ?, "
                   "?, ?, ?, ?)",
               &st.level_insert)) {
    hv2msg::report("INSERT INTO levels SQL error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  // The NULL tile_id leaves the choice of id to SQLite; insert_pyramid_tile reads it back for the
  // data row.
  if (!prepare(db,
               "INSERT INTO " + table(coverage, "_tiles") +
                   " (tile_id, pyramid_level, section_id, geometry) VALUES (NULL, ?, ?, ?)",
               &st.tile_insert)) {
    hv2msg::report("INSERT INTO tiles SQL error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  if (!prepare(db,
               "INSERT INTO " + table(coverage, "_tile_data") +
                   " (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)",
               &st.data_insert)) {
    hv2msg::report("INSERT INTO tile_data SQL error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  // Since out was emptied at the start, these swaps leave st with nulls, and each statement has a
  // single owner.
  std::swap(out->tile_data, st.tile_data);
  std::swap(out->level_insert, st.level_insert);
  std::swap(out->tile_insert, st.tile_insert);
  std::swap(out->data_insert, st.data_insert);
  return 1;
}

int insert_pyramid_level(sqlite3 *db, int level, double x, double y, sqlite3_stmt *stmt) {
  // A statement that has been stepped must be reset before new values can be bound to it.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  sqlite3_bind_int(stmt, 1, level);
  // Four resolution pairs, each twice the one before: x = 0.5 gives 0.5, 1, 2 and 4. They fill
  // parameters 2 to 9, after the level in parameter 1.
  const double values[8] = {x, y, 2 * x, 2 * y, 4 * x, 4 * y, 8 * x, 8 * y};
  for (int i = 0; i < 8; i++) sqlite3_bind_double(stmt, i + 2, values[i]);
  if (step_ok(sqlite3_step(stmt))) return 1;
  hv2msg::error("INSERT INTO levels; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
  return 0;
}

// Takes over odd and even on every path, success or failure: they are either freed here or handed
// to SQLite with std::free as destructor. The caller must not touch them afterwards. even may be
// null and is then stored as NULL.
int insert_pyramid_tile(sqlite3 *db, unsigned char *odd, int odd_size, unsigned char *even, int even_size, int level,
                        int64_t section_id, int srid, double minx, double miny, double maxx, double maxy,
                        const Statements &st) {
  sqlite3_stmt *tiles = st.tile_insert, *data = st.data_insert;
  sqlite3_reset(tiles);
  sqlite3_clear_bindings(tiles);
  sqlite3_bind_int(tiles, 1, level);
  // A negative id means the tile belongs to no section. It is stored as NULL, which no "section_id
  // = n" test matches, so the section lookups and deletes below pass over such tiles;
  // delete_all_pyramids still removes them.
  if (section_id < 0)
    sqlite3_bind_null(tiles, 2);
  else
    sqlite3_bind_int64(tiles, 2, section_id);
  int geom_size = 0;
  unsigned char *geom = rectangle_blob(srid, minx, miny, maxx, maxy, &geom_size);
  if (geom == nullptr) {
    std::free(odd);
    std::free(even);
    return 0;
  }
  sqlite3_bind_blob(tiles, 3, geom, geom_size, std::free);
  if (!step_ok(sqlite3_step(tiles))) {
    hv2msg::error("INSERT INTO tiles; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    std::free(odd);
    std::free(even);
    return 0;
  }
  // Must be read before the next insert on this connection, which would replace the value.
  const sqlite3_int64 tile_id = sqlite3_last_insert_rowid(db);
  sqlite3_reset(data);
  sqlite3_clear_bindings(data);
  sqlite3_bind_int64(data, 1, tile_id);
  sqlite3_bind_blob(data, 2, odd, odd_size, std::free);
  if (even != nullptr)
    sqlite3_bind_blob(data, 3, even, even_size, std::free);
  else
    sqlite3_bind_null(data, 3);
  // Both blobs belong to SQLite by now, so the failure branch must not free them. They live until
  // the parameters are bound again or cleared, or the statement is finalized.
  if (!step_ok(sqlite3_step(data))) {
    hv2msg::error("INSERT INTO tile_data; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return 0;
  }
  return 1;
}

int encode_and_store(sqlite3 *db, hv2_raster *raster, unsigned char compression, int quality, int level,
                     int64_t section_id, int srid, double minx, double miny, double maxx, double maxy,
                     const Statements &st) {
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  if (hv2_raster_encode(raster, compression, &odd, &odd_size, &even, &even_size, quality, 1) != 0) {
    hv2msg::error("ERROR: unable to encode a Pyramid tile\n");
    return 0;
  }
  return insert_pyramid_tile(db, odd, odd_size, even, even_size, level, section_id, srid, minx, miny, maxx, maxy, st);
}

// Takes ownership of sql, which must come from sqlite3_mprintf. Null, its result when memory runs
// out, gives nullptr without a message.
sqlite3_stmt *prepare_logged(sqlite3 *db, char *sql) {
  if (sql == nullptr) return nullptr;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(db));
    stmt = nullptr;
  }
  // Freed only now because the error message above still prints the text.
  sqlite3_free(sql);
  return stmt;
}

// Returns 0 both for an unknown section and for an SQL error. Only a return of 1 makes *id
// meaningful; if several rows match, the last one wins.
int find_section_id(sqlite3 *db, const char *coverage, const char *section, int64_t *id) {
  // The table name arrives already quoted, hence %s; %Q makes the section name a string literal
  // and doubles its apostrophes.
  char *sql = sqlite3_mprintf("SELECT section_id FROM %s WHERE section_name = %Q", table(coverage, "_sections").c_str(),
                              section);
  sqlite3_stmt *stmt = prepare_logged(db, sql);
  if (stmt == nullptr) return 0;
  int found = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SELECT section_info; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      found = 0;
      break;
    }
    *id = sqlite3_column_int64(stmt, 0);
    found = 1;
  }
  sqlite3_finalize(stmt);
  return found;
}

int load_section_info(sqlite3 *db, const char *coverage, const char *section, SectionInfo *out) {
  char *sql = sqlite3_mprintf(
      "SELECT section_id, width, height, MbrMinX(geometry), MbrMinY(geometry), MbrMaxX(geometry), "
      "MbrMaxY(geometry) FROM %s WHERE section_name = %Q",
      table(coverage, "_sections").c_str(), section);
  sqlite3_stmt *stmt = prepare_logged(db, sql);
  if (stmt == nullptr) return 0;
  int found = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SELECT section_info; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      found = 0;
      break;
    }
    // Sizes outside what a section can hold (stored by hand or by a hostile writer) are refused.
    const sqlite3_int64 w = sqlite3_column_int64(stmt, 1), h = sqlite3_column_int64(stmt, 2);
    // Checked as 64-bit values before the casts below, which would otherwise wrap: 4294967297
    // would become a width of 1. A side of 65535 passes, 65536 does not.
    bool ok = w > 0 && h > 0 && w <= UINT16_MAX && h <= UINT16_MAX;
    // All four bounds must be real numbers; a NULL in one of them refuses the section.
    for (int i = 3; i < 7; i++) ok = ok && sqlite3_column_type(stmt, i) == SQLITE_FLOAT;
    if (!ok) {
      found = 0;
      break;
    }
    out->id = sqlite3_column_int64(stmt, 0);
    out->width = static_cast<unsigned>(w);
    out->height = static_cast<unsigned>(h);
    out->minx = sqlite3_column_double(stmt, 3);
    out->miny = sqlite3_column_double(stmt, 4);
    out->maxx = sqlite3_column_double(stmt, 5);
    out->maxy = sqlite3_column_double(stmt, 6);
    found = 1;
  }
  sqlite3_finalize(stmt);
  if (!found) return 0;
  // The coverage name is compared without regard to case. A coverage with no row here is no error:
  // the palette and no-data pixel stay as they were.
  sql = sqlite3_mprintf("SELECT palette, nodata_pixel FROM raster_coverages WHERE Lower(coverage_name) = Lower(%Q)",
                        coverage);
  stmt = prepare_logged(db, sql);
  if (stmt == nullptr) return 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SELECT section_info; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      sqlite3_finalize(stmt);
      return 0;
    }
    if (sqlite3_column_type(stmt, 0) == SQLITE_BLOB) {
      // out owns its palette, so the previous one is destroyed before the pointer is replaced; the
      // no-data pixel is handled the same way.
      hv2_destroy_palette(out->palette);
      out->palette = hv2_palette_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0)),
                                           sqlite3_column_bytes(stmt, 0));
    }
    if (sqlite3_column_type(stmt, 1) == SQLITE_BLOB) {
      hv2_destroy_pixel(out->no_data);
      out->no_data = hv2_pixel_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 1)),
                                         sqlite3_column_bytes(stmt, 1));
    }
  }
  sqlite3_finalize(stmt);
  return 1;
}

// Answers 1 not only when the section has no tiles above level 0 but also when it is unknown or a
// query fails. Only 0 confirms that a pyramid exists.
int is_section_pyramid_missing(sqlite3 *db, const char *coverage, const char *section) {
  int64_t id = 0;
  if (!find_section_id(db, coverage, section, &id)) return 1;
  char *sql = sqlite3_mprintf("SELECT Count(*) FROM %s WHERE section_id = %lld AND pyramid_level > 0",
                              table(coverage, "_tiles").c_str(), static_cast<long long>(id));
  sqlite3_stmt *stmt = prepare_logged(db, sql);
  if (stmt == nullptr) return 1;
  sqlite3_int64 count = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SELECT pyramid_exists; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      count = 0;
      break;
    }
    count = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return count > 0 ? 0 : 1;
}

// An unknown section is a failure here, while a known one without pyramid tiles succeeds with
// nothing deleted. Level 0 tiles and the _levels rows, which carry no section, are left alone.
int remove_section_pyramid_tiles(sqlite3 *db, const char *coverage, const char *section) {
  int64_t id = 0;
  if (!find_section_id(db, coverage, section, &id)) return 0;
  char *sql = sqlite3_mprintf("DELETE FROM %s WHERE pyramid_level > 0 AND section_id = %lld",
                              table(coverage, "_tiles").c_str(), static_cast<long long>(id));
  if (sql == nullptr) return 0;
  char *err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) {
    // SQLite may fail to allocate its message, so a null err falls back to the connection's last
    // error.
    hv2msg::error("DELETE FROM \"%s_tiles\" error: %s\n", coverage, err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return 0;
  }
  return 1;
}

// Two separate deletes: when the second fails, the first has already run, so a caller that needs
// both or neither must hold a transaction or savepoint around the call.
int delete_all_pyramids(sqlite3 *db, const char *coverage) {
  char *err = nullptr;
  std::string sql = "DELETE FROM " + table(coverage, "_tiles") + " WHERE pyramid_level > 0";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    hv2msg::error("DELETE FROM \"%s_tiles\" error: %s\n", coverage, err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return 0;
  }
  sql = "DELETE FROM " + table(coverage, "_levels") + " WHERE pyramid_level > 0";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    hv2msg::error("DELETE FROM \"%s_levels\" error: %s\n", coverage, err ? err : sqlite3_errmsg(db));
    sqlite3_free(err);
    return 0;
  }
  return 1;
}

}  // namespace hv2pyr

extern "C" int hv2_delete_section_pyramid(sqlite3 *handle, const char *coverage, const char *section) {
  if (handle == nullptr || coverage == nullptr || section == nullptr) return -1;
  hv2cov::Savepoint sp(handle);
  if (!sp.ok()) return -1;
  try {
    hv2::faultPoint("hv2_delete_section_pyramid");
    // The helper's 1 or 0 becomes 0 or -1 before commit receives it.
    return sp.commit(hv2pyr::remove_section_pyramid_tiles(handle, coverage, section) ? 0 : -1);
  } catch (...) {
    // Building the SQL strings can throw, and no exception may leave a function called from C.
    hv2_call_exception("hv2_delete_section_pyramid");
    return -1;
  }
}

// A coverage whose tables exist but hold no pyramid rows counts as success; missing tables make
// the first delete fail.
extern "C" int hv2_delete_all_pyramids(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return -1;
  hv2cov::Savepoint sp(handle);
  if (!sp.ok()) return -1;
  try {
    hv2::faultPoint("hv2_delete_all_pyramids");
    return sp.commit(hv2pyr::delete_all_pyramids(handle, coverage) ? 0 : -1);
  } catch (...) {
    hv2_call_exception("hv2_delete_all_pyramids");
    return -1;
  }
}
