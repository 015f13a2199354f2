// A coverage's row in raster_coverages and its levels, sections, tiles and tile data tables.
// The tables of a coverage are defined here and nowhere else; the register raster_coverages
// itself is Quorvex's (CreateRasterCoveragesTable), and its triggers check the rows written
// here through the validators this library provides to Quorvex (sql_validators.cpp).
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "halvane/coverage/store/coverage_internal.h"

namespace {

// An identifier for SQL: trailing blanks cut, inner double quotes doubled, in double quotes.
std::string quoted(const std::string &name) {
  // The trimming works on a copy and cuts blanks at the end only. The name ab"c followed by two
  // blanks becomes "ab""c".
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  std::string out = "\"";
  for (char c : trimmed) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The counterpart of quoted for values: %Q adds the single quotes and doubles those inside, so
// O'Neil becomes 'O''Neil'. If memory runs out, the result is the SQL keyword NULL without quotes.
std::string literal(const std::string &text) {
  char *q = sqlite3_mprintf("%Q", text.c_str());
  std::string out = q ? q : "NULL";
  sqlite3_free(q);
  return out;
}

// Runs one statement; on failure prints message with object and SQLite's text and gives false.
bool run(sqlite3 *db, const std::string &sql, const char *message, const std::string &object) {
  // message must hold two %s, first for object and then for the error text. SQLite allocates err,
  // so it goes back through sqlite3_free, which accepts NULL; when no text was made, the
  // connection's last message is used.
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  hv2msg::error(message, object.c_str(), err ? err : sqlite3_errmsg(db));
  sqlite3_free(err);
  return false;
}

// The POLYGON geometry column of a coverage table and its spatial index.
bool add_geometry(sqlite3 *db, const std::string &table, int srid) {
  char *sql = sqlite3_mprintf("SELECT AddGeometryColumn(%Q, 'geometry', %d, 'POLYGON', 'XY')", table.c_str(), srid);
  if (sql == nullptr) return false;
  const std::string add = sql;
  sqlite3_free(sql);
  // The && fixes the order: the spatial index is asked for only once the column it covers has been
  // added.
  return run(db, add, "AddGeometryColumn \"%s\" error: %s\n", table) &&
         run(db, "SELECT CreateSpatialIndex(" + literal(table) + ", 'geometry')",
             "CreateSpatialIndex \"%s\" error: %s\n", table);
}

// Registers the coverage and creates its four tables with their triggers and indexes. It gives 0
// on success and -1 at the first failed step. It undoes nothing itself, so it has to run inside
// the savepoint that hv2_create_dbms_coverage opens.
int create_coverage(sqlite3 *db, const std::string &name, unsigned char sample, unsigned char pixel,
                    unsigned char bands, unsigned char compression, int quality, unsigned int tw, unsigned int th,
                    int srid, double xres, double yres, const hv2_pixel *no_data, const hv2_palette *palette) {
  // Pairings whose tiles could never be written are refused here.
  if (!hv2_is_valid_tile_encoding(sample, pixel, bands, compression)) {
    // The names can come back as NULL for unknown codes, and the message then shows "?" in their
    // place.
    const char *s = hv2_sample_type_name(sample), *p = hv2_pixel_type_name(pixel);
    hv2msg::error("ERROR: coverage \"%s\" refused: %s tiles cannot hold %s %s pixels of %u band%s\n", name.c_str(),
                  hv2cov::compression_label(compression).c_str(), s != nullptr ? s : "?", p != nullptr ? p : "?",
                  static_cast<unsigned>(bands), bands == 1 ? "" : "s");
    return -1;
  }
  // These buffers are bound with SQLITE_STATIC, so they must live until the statement is
  // finalized; that is why they are declared at function level and not inside the branches that
  // fill them.
  hv2cov::Buffer palette_blob, pixel_blob;
  int palette_size = 0, pixel_size = 0;
  // A palette is mandatory for palette pixels. For the other pixel types a palette passed in is
  // ignored and the column is stored as NULL.
  if (pixel == HV2_PIXEL_PALETTE) {
    unsigned char *b = nullptr;
    if (palette == nullptr || hv2_palette_to_blob(palette, &b, &palette_size) != 0) return -1;
    palette_blob.reset(b);
  }
  if (no_data != nullptr) {
    unsigned char *b = nullptr;
    if (hv2_pixel_to_blob(no_data, &b, &pixel_size) != 0) return -1;
    pixel_blob.reset(b);
  }
  // Lower() stores the coverage name in lower case, whatever case the caller used. The table names
  // below keep the given case, which does no harm because SQLite compares identifiers without
  // regard to ASCII case.
  const char *insert =
      "INSERT INTO raster_coverages (coverage_name, sample_type, pixel_type, num_bands, compression, quality, "
      "tile_width, tile_height, horz_resolution, vert_resolution, srid, nodata_pixel, palette) VALUES "
      "(Lower(?), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, insert, -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", insert, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return -1;
  }
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, hv2_sample_type_name(sample), -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 3, hv2_pixel_type_name(pixel), -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 4, bands);
  sqlite3_bind_text(stmt, 5, hv2_compression_name(compression), -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 6, quality);
  // Tile sizes are unsigned int, and a 64-bit bind holds their whole range, where a plain int bind
  // could turn large values negative.
  sqlite3_bind_int64(stmt, 7, tw);
  sqlite3_bind_int64(stmt, 8, th);
  sqlite3_bind_double(stmt, 9, xres);
  sqlite3_bind_double(stmt, 10, yres);
  sqlite3_bind_int(stmt, 11, srid);
  if (pixel_blob)
    sqlite3_bind_blob(stmt, 12, pixel_blob.get(), pixel_size, SQLITE_STATIC);
  else
    sqlite3_bind_null(stmt, 12);
  if (palette_blob)
    sqlite3_bind_blob(stmt, 13, palette_blob.get(), palette_size, SQLITE_STATIC);
  else
    sqlite3_bind_null(stmt, 13);
  const int rc = sqlite3_step(stmt);
  // The statement is finalized before the result is examined, so both outcomes release it; the
  // connection keeps the error text for the message that follows.
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    hv2msg::error("sqlite3_step() error: INSERT INTO raster_coverages \"%s\"\n", sqlite3_errmsg(db));
    return -1;
  }
  // The four suffixes must agree with those used in coverage_store.cpp when the load statements
  // are compiled, and with those in drop_coverage.
  const std::string levels = name + "_levels", sections = name + "_sections", tiles = name + "_tiles",
                    data = name + "_tile_data";
  // Only the 1:1 resolutions are NOT NULL, because hv2_insert_section_levels writes NULL in the
  // other columns for samples smaller than a byte. Loading supplies the key 0 explicitly.
  if (!run(db,
           "CREATE TABLE " + quoted(levels) +
               " (\tpyramid_level INTEGER PRIMARY KEY AUTOINCREMENT,\n\tx_resolution_1_1 DOUBLE NOT NULL,\n"
               "\ty_resolution_1_1 DOUBLE NOT NULL,\n\tx_resolution_1_2 DOUBLE,\n\ty_resolution_1_2 DOUBLE,\n"
               "\tx_resolution_1_4 DOUBLE,\n\ty_resolution_1_4 DOUBLE,\n\tx_resolution_1_8 DOUBLE,\n"
               "\ty_resolution_1_8 DOUBLE)\n",
           "CREATE TABLE \"%s_levels\" error: %s\n", name))
    return -1;
  // The statistics column may be NULL because a section is inserted first and gets its statistics
  // from a later UPDATE. The geometry column is not listed here; add_geometry adds it further
  // down.
  if (!run(db,
           "CREATE TABLE " + quoted(sections) +
               " (\tsection_id INTEGER PRIMARY KEY AUTOINCREMENT,\n\tsection_name TEXT NOT NULL,\n"
               "\twidth INTEGER NOT NULL,\n\theight INTEGER NOT NULL,\n\tfile_path TEXT,\n\tstatistics BLOB)",
           "CREATE TABLE \"%s\" error: %s\n", sections))
    return -1;
  // One pass builds the insert trigger and the other the update trigger. RAISE(ABORT) runs only if
  // the WHERE clause holds, so a NULL passes and a BLOB that IsValidRasterStatistics judges
  // invalid stops the statement. The function must be registered on every connection that writes
  // to the table.
  for (const bool insert_trigger : {true, false}) {
    const std::string trig = sections + (insert_trigger ? "_statistics_insert" : "_statistics_update");
    const std::string sql = "CREATE TRIGGER " + quoted(trig) + "\n" +
                            (insert_trigger ? "BEFORE INSERT ON " : "BEFORE UPDATE OF 'statistics' ON ") +
                            literal(sections) + "\nFOR EACH ROW BEGIN\nSELECT RAISE(ABORT," +
                            (insert_trigger ? "'insert" : " 'update") + " on " + sections +
                            " violates constraint: invalid statistics')\nWHERE NEW.statistics IS NOT NULL AND "
                            "IsValidRasterStatistics(" +
                            literal(name) + ", NEW.statistics) <> 1;\nEND";
    if (!run(db, sql, "CREATE TRIGGER \"%s\" error: %s\n", trig)) return -1;
  }
  if (!add_geometry(db, sections, srid)) return -1;
  const std::string section_index = "idx_" + sections;
  // Section names are unique within a coverage. As names may be derived from the path, loading
  // /a/north.tif and then /b/north.tif without explicit names makes the second insert fail.
  if (!run(db, "CREATE UNIQUE INDEX " + quoted(section_index) + " ON " + quoted(sections) + " (section_name)",
           "CREATE INDEX \"%s\" error: %s\n", section_index))
    return -1;
  // Deleting a section or a level removes its tiles by cascade, and the tile_data rows go with
  // them through the foreign key of that table. SQLite applies this only on connections where
  // foreign keys are switched on.
  if (!run(db,
           "CREATE TABLE " + quoted(tiles) +
               " (\ttile_id INTEGER PRIMARY KEY AUTOINCREMENT,\n\tpyramid_level INTEGER NOT NULL,\n"
               "\tsection_id INTEGER,\n\tCONSTRAINT " +
               quoted("fk_" + tiles + "_section") + " FOREIGN KEY (section_id) REFERENCES " + quoted(sections) +
               " (section_id) ON DELETE CASCADE,\n\tCONSTRAINT " + quoted("fk_" + tiles + "_level") +
               " FOREIGN KEY (pyramid_level) REFERENCES " + quoted(levels) + " (pyramid_level) ON DELETE CASCADE)",
           "CREATE TABLE \"%s_tiles\" error: %s\n", name))
    return -1;
  if (!add_geometry(db, tiles, srid)) return -1;
  const std::string tiles_index = "idx_" + tiles;
  // This index is not unique, since a section has many tiles. It lets SQLite find a section's
  // tiles without scanning the table, which the cascade from sections also benefits from.
  if (!run(db, "CREATE INDEX " + quoted(tiles_index) + " ON " + quoted(tiles) + " (section_id)",
           "CREATE INDEX \"%s\" error: %s\n", tiles_index))
    return -1;
  // tile_id is the primary key here without AUTOINCREMENT: its value is supplied by the writer and
  // equals the key of the tiles row, giving at most one data row per tile. The odd part is
  // mandatory, the even part optional.
  if (!run(db,
           "CREATE TABLE " + quoted(data) +
               " (\ttile_id INTEGER NOT NULL PRIMARY KEY,\n\ttile_data_odd BLOB NOT NULL,\n\ttile_data_even BLOB,\n"
               "CONSTRAINT " +
               quoted("fk_" + data) + " FOREIGN KEY (tile_id) REFERENCES " + quoted(tiles) +
               " (tile_id) ON DELETE CASCADE)",
           "CREATE TABLE \"%s_tile_data\" error: %s\n", name))
    return -1;
  // The check needs the tile's pyramid level, which tile_data does not hold, so the trigger looks
  // it up in the tiles table by NEW.tile_id. This is why the tiles row must exist before its data
  // is inserted.
  for (const bool insert_trigger : {true, false}) {
    const std::string trig = data + (insert_trigger ? "_insert" : "_update");
    const std::string sql = "CREATE TRIGGER " + quoted(trig) + "\n" +
                            (insert_trigger ? "BEFORE INSERT ON " : "BEFORE UPDATE ON ") + literal(data) +
                            "\nFOR EACH ROW BEGIN\nSELECT RAISE(ABORT," + (insert_trigger ? "'insert" : " 'update") +
                            " on " + data + " violates constraint: invalid tile_data')\nWHERE IsValidRasterTile(" +
                            literal(name) + ", (SELECT t.pyramid_level FROM " + quoted(tiles) +
                            " AS t WHERE t.tile_id = NEW.tile_id), NEW.tile_data_odd, NEW.tile_data_even) <> 1;\nEND";
    if (!run(db, sql, "CREATE TRIGGER \"%s\" error: %s\n", trig)) return -1;
  }
  return 0;
}

// Takes apart what create_coverage built, giving 0 on success and -1 at the first failure. A
// missing table is an error too, as no DROP uses IF EXISTS. Like create_coverage it relies on the
// surrounding savepoint and does no undoing of its own.
int drop_coverage(sqlite3 *db, const std::string &name) {
  // Only the sections and tiles tables have a geometry column, so only these two have a spatial
  // index to remove.
  for (const std::string &table : {name + "_sections", name + "_tiles"}) {
    if (!run(db, "SELECT DisableSpatialIndex(" + literal(table) + ", 'geometry')",
             "DisableSpatialIndex \"%s\" error: %s\n", table))
      return -1;
    // The index lives in a table of its own, for example idx_srtm_tiles_geometry for the coverage
    // srtm, which dropping srtm_tiles would not remove.
    const std::string rtree = "idx_" + table + "_geometry";
    if (!run(db, "DROP TABLE " + quoted(rtree), "DROP TABLE \"%s\" error: %s\n", rtree)) return -1;
  }
  // Tables that refer to others go first: tile_data refers to tiles, and tiles refers to sections
  // and levels. With foreign keys on, DROP TABLE first deletes the table's rows, so the reverse
  // order would set off cascades.
  if (!run(db, "DROP TABLE " + quoted(name + "_tile_data"), "DROP TABLE \"%s\" error: %s\n", name + "_tile_data"))
    return -1;
  // Both sides are lowered, so the entry is found even if the case of the name given now differs
  // from the one used at creation.
  if (!run(db, "DELETE FROM geometry_columns WHERE Lower(f_table_name) = Lower(" + literal(name + "_tiles") + ")",
           "DELETE TilesGeometry \"%s\" error: %s\n", name))
    return -1;
  if (!run(db, "DELETE FROM geometry_columns WHERE Lower(f_table_name) = Lower(" + literal(name + "_sections") + ")",
           "DELETE SectionsGeometry \"%s\" error: %s\n", name))
    return -1;
  for (const std::string &table : {name + "_tiles", name + "_sections", name + "_levels"})
    if (!run(db, "DROP TABLE " + quoted(table), "DROP TABLE \"%s\" error: %s\n", table)) return -1;
  // The register row goes last, as the counterpart of creation, where it is written first.
  return run(db, "DELETE FROM raster_coverages WHERE Lower(coverage_name) = Lower(" + literal(name) + ")",
             "DELETE raster_coverage \"%s\" error: %s\n", name)
             ? 0
             : -1;
}

}  // namespace

extern "C" {

int hv2_create_dbms_coverage(sqlite3 *handle, const char *coverage, unsigned char sample_type, unsigned char pixel_type,
                             unsigned char num_bands, unsigned char compression, int quality, unsigned int tile_width,
                             unsigned int tile_height, int srid, double x_res, double y_res, const hv2_pixel *no_data,
                             const hv2_palette *palette) {
  // The NULL test must stay ahead of the lambda: create_coverage takes a std::string, and building
  // one from a null pointer is undefined.
  if (handle == nullptr || coverage == nullptr) return -1;
  return hv2cov::write_in_savepoint("hv2_create_dbms_coverage", handle, [&] {
    return create_coverage(handle, coverage, sample_type, pixel_type, num_bands, compression, quality, tile_width,
                           tile_height, srid, x_res, y_res, no_data, palette);
  });
}

// Gives -1 for a null handle or name before any savepoint is opened; otherwise all the deletions
// of drop_coverage run within one savepoint.
int hv2_drop_dbms_coverage(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return -1;
  return hv2cov::write_in_savepoint("hv2_drop_dbms_coverage", handle, [&] { return drop_coverage(handle, coverage); });
}

}  // extern "C"
