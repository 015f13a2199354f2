// Reading and maintaining a coverage's catalogue entry: the coverage object, its sections,
// palette, extent and statistics.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/tiff/tiff_origin_internal.h"

namespace {

// Reads and updates a coverage's row in raster_coverages, and the table of its sections, whose
// name is the coverage name plus "_sections". Catalogue rows are looked up through Lower() on both
// sides, so case does not matter. Extent and statistics reach the row in two ways: update_coverage
// computes them from all sections, while merge_section_into_catalogue adds one section to the
// stored values and falls back on the first when there are none to build on; both end in
// write_catalogue. Each statement is held by a Stmt, which finalizes it when its scope ends, so
// early returns need no cleanup.
struct Stmt {
  sqlite3_stmt *s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

// Table names cannot be bound as parameters, so they are put into the SQL text as quoted
// identifiers. A quote inside the name is doubled: a"b_sections becomes "a""b_sections". Trailing
// spaces are dropped first.
std::string quoted(const std::string &name) {
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  std::string out = "\"";
  for (char c : trimmed) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Turns a catalogue text into its code by trying the name of each code from first to last. The
// result 0 means null or unrecognised text, so callers must not use a range in which 0 is a real
// code.
unsigned char code_of(const unsigned char *text, unsigned first, unsigned last, const char *(*name_of)(unsigned char),
                      bool any_case) {
  if (text == nullptr) return 0;
  const char *t = reinterpret_cast<const char *>(text);
  // The counter is wider than the code, so the loop would end even with a last code of 255.
  for (unsigned c = first; c <= last; c++) {
    const char *n = name_of(static_cast<unsigned char>(c));
    // Codes named UNKNOWN are skipped; otherwise a column holding that word would match one and
    // pass as a valid type.
    if (std::strcmp(n, "UNKNOWN") == 0) continue;
    if (any_case ? sqlite3_stricmp(t, n) == 0 : std::strcmp(t, n) == 0) return static_cast<unsigned char>(c);
  }
  return 0;
}

// On failure SQLite leaves the statement null, which sqlite3_finalize accepts, so the caller can
// simply return.
bool prepare(sqlite3 *db, const std::string &sql, Stmt *st) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st->s, nullptr) == SQLITE_OK) return true;
  hv2msg::error("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(db));
  return false;
}

struct StatsDeleter {
  void operator()(hv2_raster_statistics *s) const { hv2_destroy_raster_statistics(s); }
};
using StatsPtr = std::unique_ptr<hv2_raster_statistics, StatsDeleter>;

int update_palette(sqlite3 *db, const char *coverage, const hv2_palette *palette) {
  Stmt q;
  const std::string sql = "SELECT sample_type, pixel_type FROM raster_coverages WHERE Lower(coverage_name) = Lower(?)";
  if (!prepare(db, sql, &q)) return -1;
  sqlite3_bind_text(q.s, 1, coverage, -1, SQLITE_TRANSIENT);
  unsigned char sample = 0;
  bool is_palette = false;
  int rc;
  // Stepping on until something other than a row comes back tells a read error apart from the
  // normal end. If names differ only in case and several rows match, the last one decides.
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    // The range ends at UINT8, so wider sample types are not recognised here. The comparison is
    // case-sensitive, unlike the one in hv2_create_coverage_from_dbms.
    sample = code_of(sqlite3_column_text(q.s, 0), HV2_SAMPLE_1_BIT, HV2_SAMPLE_UINT8, hv2_sample_type_name, false);
    const unsigned char *p = sqlite3_column_text(q.s, 1);
    is_palette = p != nullptr && std::strcmp(reinterpret_cast<const char *>(p), "PALETTE") == 0;
  }
  if (rc != SQLITE_DONE) {
    hv2msg::error("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(db));
    return -1;
  }
  // A coverage that was not found also stops here, since is_palette is still false.
  if (!is_palette || sample == HV2_SAMPLE_INT8) return -1;
  unsigned char *blob = nullptr;
  int size = 0;
  if (hv2_palette_to_blob(palette, &blob, &size) != 0) return -1;
  hv2cov::Buffer owned(blob);
  // The encoded palette is checked against the coverage's sample type before the update is
  // prepared, so a refused palette leaves the row unchanged.
  if (hv2_check_palette_blob(blob, size, sample) != 0) return -1;
  Stmt u;
  const std::string update = "UPDATE raster_coverages SET palette = ? WHERE Lower(coverage_name) = Lower(?)";
  if (!prepare(db, update, &u)) return -1;
  // SQLITE_STATIC means SQLite keeps the pointer instead of a copy. `owned` is declared before `u`
  // and so is destroyed after it, which keeps the bytes alive until the statement is finalized.
  sqlite3_bind_blob(u.s, 1, blob, size, SQLITE_STATIC);
  sqlite3_bind_text(u.s, 2, coverage, -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(u.s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    hv2msg::error("sqlite3_step() error: UPDATE raster_coverages \"%s\"\n", sqlite3_errmsg(db));
    return -1;
  }
  return 0;
}

// Writes the extent (each corner NULL where unknown) and the statistics into the coverage's row.
int write_catalogue(sqlite3 *db, const char *coverage, const double ext[4], const bool known[4],
                    hv2_raster_statistics *total) {
  // Has to come before the blob is made, which records the statistics as they stand at that
  // moment.
  hv2_finalize_raster_statistics(total);
  unsigned char *blob = nullptr;
  int size = 0;
  if (hv2_statistics_to_blob(total, &blob, &size) != 0) return -1;
  hv2cov::Buffer owned(blob);
  Stmt u;
  if (sqlite3_prepare_v2(db,
                         "UPDATE raster_coverages SET extent_minx = ?, extent_miny = ?, extent_maxx = ?, "
                         "extent_maxy = ?, statistics = ? WHERE Lower(coverage_name) = Lower(?)",
                         -1, &u.s, nullptr) != SQLITE_OK) {
    hv2msg::report("UPDATE Coverage extent SQL error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  // A parameter that is never bound is NULL in SQLite, and that is how an unknown corner is
  // stored. Corners 0 to 3 go to parameters 1 to 4.
  for (int i = 0; i < 4; i++)
    if (known[i]) sqlite3_bind_double(u.s, i + 1, ext[i]);
  // Not copied by SQLite, so the blob's owner has to outlive the statement, as the order of the
  // declarations above ensures.
  sqlite3_bind_blob(u.s, 5, blob, size, SQLITE_STATIC);
  sqlite3_bind_text(u.s, 6, coverage, -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(u.s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    hv2msg::error("UPDATE Coverage Extent sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  return 0;
}

// Computes the extent and the merged statistics of all sections first, then writes both in one
// statement: a failure (no sections, a section without valid statistics) leaves the row as it was.
int update_coverage(sqlite3 *db, const char *coverage) {
  const std::string sections = quoted(std::string(coverage) + "_sections");
  double ext[4] = {0, 0, 0, 0};
  bool known[4] = {false, false, false, false};  // sections without footprints leave it unknown (NULL)
  {
    Stmt q;
    if (sqlite3_prepare_v2(db,
                           ("SELECT Min(MbrMinX(geometry)), Min(MbrMinY(geometry)), Max(MbrMaxX(geometry)), "
                            "Max(MbrMaxY(geometry)) FROM " +
                            sections)
                               .c_str(),
                           -1, &q.s, nullptr) != SQLITE_OK) {
      hv2msg::report("SELECT Coverage extent SQL error: %s\n", sqlite3_errmsg(db));
      return -1;
    }
    int rc;
    // Aggregates without GROUP BY give one row even for an empty table. Its columns are then NULL,
    // so all four corners stay unknown and the failure comes only later, from the missing
    // statistics.
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW)
      for (int i = 0; i < 4; i++) {
        // The type has to be asked for, because sqlite3_column_double returns 0.0 for NULL and an
        // unknown corner would look like a real coordinate of 0.
        known[i] = sqlite3_column_type(q.s, i) != SQLITE_NULL;
        ext[i] = sqlite3_column_double(q.s, i);
      }
    if (rc != SQLITE_DONE) {
      hv2msg::error("SELECT Coverage Extent sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      return -1;
    }
  }
  StatsPtr total;
  {
    Stmt q;
    if (sqlite3_prepare_v2(db, ("SELECT statistics FROM " + sections).c_str(), -1, &q.s, nullptr) != SQLITE_OK) {
      hv2msg::report("SELECT Coverage Statistics SQL error: %s\n", sqlite3_errmsg(db));
      return -1;
    }
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
      StatsPtr part(hv2_statistics_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 0)),
                                             sqlite3_column_bytes(q.s, 0)));
      // One unreadable section ends the whole computation; skipping it would store totals that
      // leave out part of the coverage.
      if (!part) return -1;
      // The first section sets the sample type and the number of bands of the total, and every
      // section, the first included, is then merged into it.
      if (!total) {
        total.reset(hv2_create_raster_statistics(part->sample_type, part->num_bands));
        if (!total) return -1;
      }
      if (hv2_merge_raster_statistics(part.get(), total.get()) != 0) return -1;
    }
    if (rc != SQLITE_DONE) {
      hv2msg::error("SELECT Coverage Statistics sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      return -1;
    }
  }
  if (!total) return -1;
  return write_catalogue(db, coverage, ext, known, total.get());
}

}  // namespace

namespace hv2cov {

// The catalogue as it stands plus one new section. Merging the section's statistics into the
// stored total is the step update_coverage takes for it: that one folds the sections in row order
// into an empty total, and finalising adds nothing to statistics read from blobs, so the stored
// blob is that fold up to the section before, read back bit for bit, and the new section (the
// highest section_id) comes last in both. The extent corners take the section's where it lies
// further out (strictly, as Min() and Max() keep the first of equal values). A coverage whose
// statistics are still NULL (no section before, or a catalogue an interrupted import of an
// earlier release left behind) is recomputed over all of its sections instead.
int merge_section_into_catalogue(sqlite3 *db, const char *coverage, int64_t section_id) {
  double ext[4] = {0, 0, 0, 0};
  bool known[4] = {false, false, false, false};
  StatsPtr total;
  {
    Stmt q;
    if (!prepare(db,
                 "SELECT extent_minx, extent_miny, extent_maxx, extent_maxy, statistics FROM raster_coverages "
                 "WHERE Lower(coverage_name) = Lower(?)",
                 &q))
      return -1;
    sqlite3_bind_text(q.s, 1, coverage, -1, SQLITE_TRANSIENT);
    int rc;
    bool found = false;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
      // Separates a coverage that does not exist, which is an error, from one whose statistics are
      // NULL, which is recomputed below.
      found = true;
      for (int i = 0; i < 4; i++) {
        known[i] = sqlite3_column_type(q.s, i) != SQLITE_NULL;
        ext[i] = sqlite3_column_double(q.s, i);
      }
      total.reset(sqlite3_column_type(q.s, 4) == SQLITE_BLOB
                      ? hv2_statistics_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 4)),
                                                 sqlite3_column_bytes(q.s, 4))
                      : nullptr);
    }
    if (rc != SQLITE_DONE) {
      hv2msg::error("SELECT Coverage Statistics sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      return -1;
    }
    if (!found) return -1;
  }
  // Null for a column that is not a blob and also for a blob that cannot be read, so damaged
  // statistics are rebuilt from the sections as well. The catalogue query has already been
  // finalized at the end of its block.
  if (!total) return update_coverage(db, coverage);
  Stmt q;
  if (sqlite3_prepare_v2(db,
                         ("SELECT MbrMinX(geometry), MbrMinY(geometry), MbrMaxX(geometry), MbrMaxY(geometry), "
                          "statistics FROM " +
                          quoted(std::string(coverage) + "_sections") + " WHERE section_id = ?")
                             .c_str(),
                         -1, &q.s, nullptr) != SQLITE_OK) {
    hv2msg::report("SELECT Coverage extent SQL error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  sqlite3_bind_int64(q.s, 1, section_id);
  int rc;
  StatsPtr part;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    for (int i = 0; i < 4; i++) {
      // A section without a footprint leaves the stored corner as it is, known or not.
      if (sqlite3_column_type(q.s, i) == SQLITE_NULL) continue;
      const double v = sqlite3_column_double(q.s, i);
      // Corners 0 and 1 are minima, 2 and 3 maxima. With a stored extent_minx of 10 and a section
      // starting at 8 the corner becomes 8; a section starting at 12 changes nothing. A corner
      // that was unknown takes the section's value.
      if (!known[i] || (i < 2 ? v < ext[i] : v > ext[i])) ext[i] = v;
      known[i] = true;
    }
    part.reset(hv2_statistics_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 4)),
                                        sqlite3_column_bytes(q.s, 4)));
    if (!part) return -1;
  }
  if (rc != SQLITE_DONE) {
    hv2msg::error("SELECT Coverage Extent sqlite3_step() error: %s\n", sqlite3_errmsg(db));
    return -1;
  }
  // `part` is still null when no section has this id. Returning here leaves the row as it was,
  // since only write_catalogue writes to it.
  if (!part || hv2_merge_raster_statistics(part.get(), total.get()) != 0) return -1;
  return write_catalogue(db, coverage, ext, known, total.get());
}

}  // namespace hv2cov

extern "C" {

hv2_coverage *hv2_create_coverage_from_dbms(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return nullptr;
  try {
    hv2::faultPoint("hv2_create_coverage_from_dbms");
    Stmt q;
    if (!prepare(handle,
                 "SELECT sample_type, pixel_type, num_bands, compression, quality, tile_width, tile_height, "
                 "horz_resolution, vert_resolution, srid, nodata_pixel FROM raster_coverages WHERE "
                 "Lower(coverage_name) = Lower(?)",
                 &q))
      return nullptr;
    sqlite3_bind_text(q.s, 1, coverage, -1, SQLITE_TRANSIENT);
    // Follows the last row read, so it stays false when no row matches.
    bool accepted = false;
    unsigned char sample = 0, pixel = 0, comp = 0;
    sqlite3_int64 v[6] = {0, 0, 0, 0, 0, 0};  // bands, quality, tile width, tile height, srid
    double xres = 0, yres = 0;
    hv2_pixel *no_data = nullptr;
    while (sqlite3_step(q.s) == SQLITE_ROW) {
      // Frees the pixel of an earlier row, so that at most one is held when the loop ends.
      hv2_destroy_pixel(no_data);
      no_data = nullptr;
      sample = code_of(sqlite3_column_text(q.s, 0), HV2_SAMPLE_1_BIT, HV2_SAMPLE_DOUBLE, hv2_sample_type_name, true);
      pixel = code_of(sqlite3_column_text(q.s, 1), HV2_PIXEL_MONOCHROME, HV2_PIXEL_DATAGRID, hv2_pixel_type_name, true);
      comp =
          code_of(sqlite3_column_text(q.s, 3), HV2_COMPRESSION_NONE, HV2_COMPRESSION_LZW, hv2_compression_name, true);
      // A text that code_of does not know gives 0 and makes the row unacceptable.
      bool ok = sample && pixel && comp;
      // Result columns for v[0] to v[4]: the gaps are the texts in columns 0, 1 and 3 and the
      // resolutions in 7 and 8.
      const int ints[5] = {2, 4, 5, 6, 9};
      for (int i = 0; i < 5; i++) {
        // The stored type is checked because sqlite3_column_int64 converts silently: NULL would
        // read as 0 and a text as whatever number it begins with.
        ok = ok && sqlite3_column_type(q.s, ints[i]) == SQLITE_INTEGER;
        v[i] = sqlite3_column_int64(q.s, ints[i]);
      }
      // Both resolutions must be stored as REAL; a value held as an INTEGER is refused, not
      // converted.
      ok = ok && sqlite3_column_type(q.s, 7) == SQLITE_FLOAT && sqlite3_column_type(q.s, 8) == SQLITE_FLOAT;
      xres = sqlite3_column_double(q.s, 7);
      yres = sqlite3_column_double(q.s, 8);
      bool nd_valid = true;
      // The no-data pixel is optional: a column that is not a blob means there is none. Only a
      // blob that cannot be read rejects the row.
      if (sqlite3_column_type(q.s, 10) == SQLITE_BLOB) {
        no_data = hv2_pixel_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 10)),
                                      sqlite3_column_bytes(q.s, 10));
        nd_valid = no_data != nullptr;
      }
      // These ranges must hold before the casts further down, which would cut larger values
      // without notice: 256 bands would become 0 as an unsigned char.
      ok = ok && nd_valid && v[0] >= 1 && v[0] <= 255 && v[2] > 0 && v[2] <= 65535 && v[3] > 0 && v[3] <= 65535 &&
           v[1] >= INT32_MIN && v[1] <= INT32_MAX && v[4] >= INT32_MIN && v[4] <= INT32_MAX;
      accepted = ok;
    }
    // A missing coverage and a row with unacceptable values end in the same message.
    if (!accepted) {
      hv2_destroy_pixel(no_data);
      hv2msg::error("ERROR: unable to find a Coverage named \"%s\"\n", coverage);
      return nullptr;
    }
    hv2_coverage *cov = hv2_create_coverage(coverage, sample, pixel, static_cast<unsigned char>(v[0]), comp,
                                            static_cast<int>(v[1]), static_cast<unsigned int>(v[2]),
                                            static_cast<unsigned int>(v[3]), no_data);
    // The no-data pixel is still held here when creation fails, so it is freed. Once the coverage
    // exists, the code below destroys only the coverage and no longer touches the pixel.
    if (cov == nullptr) {
      hv2_destroy_pixel(no_data);
      hv2msg::error("ERROR: unable to create a Coverage Object supporting \"%s\"\n", coverage);
      return nullptr;
    }
    if (hv2_set_coverage_georeference(cov, static_cast<int>(v[4]), xres, yres) != 0) {
      hv2msg::error("ERROR: unable to Georeference a Coverage Object supporting \"%s\"\n", coverage);
      hv2_destroy_coverage(cov);
      return nullptr;
    }
    return cov;
  } catch (...) {
    // Nothing may be thrown out of a C function, and building the strings and statements above can
    // throw, so exceptions end here as a null result.
    hv2_call_exception("hv2_create_coverage_from_dbms");
    return nullptr;
  }
}

int hv2_get_dbms_section_id(sqlite3 *handle, const char *coverage, const char *section, int64_t *section_id) {
  if (handle == nullptr || coverage == nullptr || section == nullptr || section_id == nullptr) return -1;
  try {
    hv2::faultPoint("hv2_get_dbms_section_id");
    Stmt q;
    // The section name is compared with a plain equals sign, without the Lower() used for coverage
    // names.
    const std::string sql = "SELECT section_id FROM " + quoted(std::string(coverage) + "_sections") +
                            " WHERE section_name = ?";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &q.s, nullptr) != SQLITE_OK) {
      hv2msg::report("SELECT section_name SQL error: %s\n", sqlite3_errmsg(handle));
      return -1;
    }
    sqlite3_bind_text(q.s, 1, section, -1, SQLITE_TRANSIENT);
    int rows = 0, rc;
    int64_t id = 0;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
      rows++;
      id = sqlite3_column_int64(q.s, 0);
    }
    if (rc != SQLITE_DONE) {
      hv2msg::error("SELECT section_name; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
      return -1;
    }
    // No match and several matches both fail, since neither identifies one section. The caller's
    // section_id is written only after this test.
    if (rows != 1) return -1;
    *section_id = id;
    return 0;
  } catch (...) {
    hv2_call_exception("hv2_get_dbms_section_id");
    return -1;
  }
}

// Deletes only the section row and leaves the coverage's extent and statistics to be recomputed by
// hv2_update_dbms_coverage. An id that matches no row still returns 0, because a DELETE that
// removes nothing completes normally.
int hv2_delete_dbms_section(sqlite3 *handle, const char *coverage, int64_t section_id) {
  if (handle == nullptr || coverage == nullptr) return -1;
  try {
    hv2::faultPoint("hv2_delete_dbms_section");
    Stmt q;
    const std::string sql = "DELETE FROM " + quoted(std::string(coverage) + "_sections") + " WHERE section_id = ?";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &q.s, nullptr) != SQLITE_OK) {
      hv2msg::report("DELETE sections SQL error: %s\n", sqlite3_errmsg(handle));
      return -1;
    }
    sqlite3_bind_int64(q.s, 1, section_id);
    const int rc = sqlite3_step(q.s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      hv2msg::error("DELETE sections; sqlite3_step() error: %s\n", sqlite3_errmsg(handle));
      return -1;
    }
    return 0;
  } catch (...) {
    hv2_call_exception("hv2_delete_dbms_section");
    return -1;
  }
}

hv2_palette *hv2_get_dbms_palette(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return nullptr;
  try {
    hv2::faultPoint("hv2_get_dbms_palette");
    Stmt q;
    if (!prepare(handle, "SELECT palette FROM raster_coverages WHERE Lower(coverage_name) = Lower(?)", &q))
      return nullptr;
    sqlite3_bind_text(q.s, 1, coverage, -1, SQLITE_TRANSIENT);
    hv2_palette *palette = nullptr;
    while (sqlite3_step(q.s) == SQLITE_ROW) {
      // Keeps only the palette of the last matching row. Null therefore stands for no such
      // coverage, no stored palette or an unreadable one, and the caller cannot tell which; a
      // palette returned is the caller's to destroy.
      hv2_destroy_palette(palette);
      palette = sqlite3_column_type(q.s, 0) == SQLITE_BLOB
                    ? hv2_palette_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 0)),
                                            sqlite3_column_bytes(q.s, 0))
                    : nullptr;
    }
    return palette;
  } catch (...) {
    hv2_call_exception("hv2_get_dbms_palette");
    return nullptr;
  }
}

int hv2_update_dbms_palette(sqlite3 *handle, const char *coverage, const hv2_palette *palette) {
  if (handle == nullptr || coverage == nullptr || palette == nullptr) return -1;
  return hv2cov::write_in_savepoint("hv2_update_dbms_palette", handle,
                                    [&] { return update_palette(handle, coverage, palette); });
}

// Adds the colours of the origin's palette to the coverage's stored one and copies the result to
// origin->tile_palette. If black and white are stored and the origin has white and red, the result
// is black, white, red. A coverage without a stored palette fails.
int hv2_merge_dbms_palette(sqlite3 *handle, const hv2_coverage *coverage, hv2_tiff_origin *origin) {
  if (handle == nullptr || coverage == nullptr || origin == nullptr) return -1;
  try {
    hv2::faultPoint("hv2_merge_dbms_palette");
    hv2_palette *stored = hv2_get_dbms_palette(handle, coverage->name);
    if (stored == nullptr) return -1;
    unsigned char rgb[256][3];
    int count = 0;
    // Returns false only when a new colour no longer fits. A colour already present returns true
    // without setting `added`, so `appended` records whether the database needs a write at all.
    auto collect = [&](unsigned char r, unsigned char g, unsigned char b, bool *added) {
      for (int i = 0; i < count; i++)
        if (rgb[i][0] == r && rgb[i][1] == g && rgb[i][2] == b) return true;
      // The limit is the 256 values of a one-byte index: a 257th distinct colour fails the whole
      // merge, and nothing is written.
      if (count == 256) return false;
      rgb[count][0] = r;
      rgb[count][1] = g;
      rgb[count][2] = b;
      count++;
      if (added) *added = true;
      return true;
    };
    bool ok = true, appended = false;
    // Stored colours are gathered before the origin's, so new ones come after them.
    for (int i = 0; ok && i < stored->num_entries; i++)
      ok = collect(stored->entries[3 * i], stored->entries[3 * i + 1], stored->entries[3 * i + 2], nullptr);
    const int map = origin->palette.count > 256 ? 256 : origin->palette.count;
    for (int i = 0; ok && i < map; i++)
      ok = collect(origin->palette.red[i], origin->palette.green[i], origin->palette.blue[i], &appended);
    hv2_palette *use = stored;
    // With nothing new the stored palette is used as it is, and the database is not written.
    if (ok && appended) {
      use = hv2_create_palette(count);
      ok = use != nullptr;
      for (int i = 0; ok && i < count; i++) ok = hv2_set_palette_color(use, i, rgb[i][0], rgb[i][1], rgb[i][2]) == 0;
      ok = ok && hv2_update_dbms_palette(handle, coverage->name, use) == 0;
      // From here on `use` is the only palette left to free. When this block is skipped, `use` is
      // still `stored`, so the single destroy at the end is right in both cases.
      hv2_destroy_palette(stored);
    }
    // The origin gets its tile palette only after the database write has succeeded, so it does not
    // refer to colours the coverage lacks.
    if (ok) {
      origin->tile_palette.count = use->num_entries;
      for (int i = 0; i < use->num_entries; i++) {
        origin->tile_palette.red[i] = use->entries[3 * i];
        origin->tile_palette.green[i] = use->entries[3 * i + 1];
        origin->tile_palette.blue[i] = use->entries[3 * i + 2];
      }
    }
    hv2_destroy_palette(use);
    return ok ? 0 : -1;
  } catch (...) {
    hv2_call_exception("hv2_merge_dbms_palette");
    return -1;
  }
}

// Rebuilds extent and statistics from the sections that are there now, which also drops what a
// deleted section had contributed. With no sections left it returns -1.
int hv2_update_dbms_coverage(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return -1;
  return hv2cov::write_in_savepoint("hv2_update_dbms_coverage", handle,
                                    [&] { return update_coverage(handle, coverage); });
}

hv2_raster_statistics *hv2_create_raster_statistics_from_dbms(sqlite3 *handle, const char *coverage) {
  if (handle == nullptr || coverage == nullptr) return nullptr;
  try {
    hv2::faultPoint("hv2_create_raster_statistics_from_dbms");
    Stmt q;
    if (!prepare(handle, "SELECT statistics FROM raster_coverages WHERE Lower(coverage_name) = Lower(?)", &q))
      return nullptr;
    sqlite3_bind_text(q.s, 1, coverage, -1, SQLITE_TRANSIENT);
    hv2_raster_statistics *stats = nullptr;
    while (sqlite3_step(q.s) == SQLITE_ROW) {
      // The last matching row wins, as in hv2_get_dbms_palette, and the statistics of an earlier
      // row are freed first. Null covers a missing row, a NULL column and an unreadable blob;
      // otherwise the caller owns the result.
      hv2_destroy_raster_statistics(stats);
      stats = sqlite3_column_type(q.s, 0) == SQLITE_BLOB
                  ? hv2_statistics_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(q.s, 0)),
                                             sqlite3_column_bytes(q.s, 0))
                  : nullptr;
    }
    return stats;
  } catch (...) {
    hv2_call_exception("hv2_create_raster_statistics_from_dbms");
    return nullptr;
  }
}

}  // extern "C"
