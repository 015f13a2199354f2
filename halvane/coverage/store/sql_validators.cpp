// The SQL validators that the coverage tables' triggers call, over the blob checks.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "quorvex/runtime/registry_raster_checks.h"

namespace {

// Code of a stored type name (the coverage tables' text form), 0 when unknown.
unsigned char code_by_name(const char *name, unsigned char first, unsigned char last,
                           const char *(*name_of)(unsigned char)) {
  // A null name, which SQLite gives for a NULL column, counts as unknown. Since 0 is the failure
  // answer, the ranges passed in must start above it.
  if (name == nullptr) return 0;
  for (unsigned c = first; c <= last; c++) {
    const char *known = name_of(static_cast<unsigned char>(c));
    // Codes inside the range that have no name report UNKNOWN. Skipping them keeps a stored text
    // of UNKNOWN from matching such a code. The comparison ignores ASCII case.
    if (std::strcmp(known, "UNKNOWN") != 0 && sqlite3_stricmp(name, known) == 0) return static_cast<unsigned char>(c);
  }
  return 0;
}

unsigned char sample_by_name(const unsigned char *name) {
  return code_by_name(reinterpret_cast<const char *>(name), HV2_SAMPLE_1_BIT, HV2_SAMPLE_DOUBLE, hv2_sample_type_name);
}

// Callers have already checked that the value is a BLOB, so neither call converts it and size and
// pointer belong together. SQLite owns the bytes, which must not be freed or kept beyond the SQL
// function call. A zero-length blob comes back as null, which the blob checks reject.
const unsigned char *blob_of(sqlite3_value *v, int *size) {
  *size = sqlite3_value_bytes(v);
  return static_cast<const unsigned char *>(sqlite3_value_blob(v));
}

// Coverage definition read by name for the checks that take one.
struct CoverageRow {
  // The text columns are held as codes, with 0 for a name that is not known. The fields are
  // meaningful only when load_coverage returned true, since a rejected row may leave them partly
  // filled.
  unsigned char sample = 0, pixel = 0, bands = 0, compression = 0;
  unsigned int tile_width = 0, tile_height = 0;
};

// Looks the coverage up on the connection that is running the validator, in its main schema, and
// ignores ASCII case in the name. False covers a failed prepare, a name without a row and a row
// whose values are out of range, so callers cannot tell these apart.
bool load_coverage(sqlite3 *db, const unsigned char *name, CoverageRow *row) {
  sqlite3_stmt *stmt = nullptr;
  const char *sql =
      "SELECT sample_type, pixel_type, num_bands, compression, tile_width, tile_height FROM main.raster_coverages "
      "WHERE Lower(coverage_name) = Lower(?)";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  // A null name binds as NULL, which equals nothing in SQL, so the lookup then finds no row.
  sqlite3_bind_text(stmt, 1, reinterpret_cast<const char *>(name), -1, SQLITE_TRANSIENT);
  bool ok = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    // The column text belongs to the statement and is gone after finalize, so the names are turned
    // into codes here instead of being kept.
    row->sample = sample_by_name(sqlite3_column_text(stmt, 0));
    row->pixel = code_by_name(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), HV2_PIXEL_MONOCHROME,
                              HV2_PIXEL_DATAGRID, hv2_pixel_type_name);
    const sqlite3_int64 bands = sqlite3_column_int64(stmt, 2);
    row->compression = code_by_name(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)), HV2_COMPRESSION_NONE,
                                    HV2_COMPRESSION_LZW, hv2_compression_name);
    const sqlite3_int64 tw = sqlite3_column_int64(stmt, 4), th = sqlite3_column_int64(stmt, 5);
    // The ranges are tested on the 64-bit values before these are narrowed. A band count of 257
    // would otherwise become 1 in an unsigned char and look valid. The tile sides are held to
    // 65535 because tile blobs store them in 16 bits.
    ok = row->sample != 0 && row->pixel != 0 && row->compression != 0 && bands >= 1 && bands <= 255 && tw > 0 &&
         tw <= 65535 && th > 0 && th <= 65535;
    row->bands = static_cast<unsigned char>(bands);
    row->tile_width = static_cast<unsigned int>(tw);
    row->tile_height = static_cast<unsigned int>(th);
  }
  sqlite3_finalize(stmt);
  return ok;
}

// Accepts 1 to 255, what the one-byte band field of the blobs can hold apart from 0. On failure
// bands is left as it was.
bool band_count(sqlite3_value *v, unsigned char *bands) {
  const sqlite3_int64 n = sqlite3_value_int64(v);
  if (n < 1 || n > 255) return false;
  *bands = static_cast<unsigned char>(n);
  return true;
}

// IsValidPixel and IsValidNoDataPixel(pixel BLOB, sample_type TEXT, num_bands INTEGER)
void is_valid_pixel(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // The validators answer in three ways: -1 for arguments of the wrong SQL type, 0 for well-typed
  // arguments that fail the check, and 1 for a pass. A NULL pixel therefore gives -1, not 0.
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_type(argv[1]) != SQLITE_TEXT ||
      sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  int size = 0;
  const unsigned char *blob = blob_of(argv[0], &size);
  unsigned char bands = 0;
  const unsigned char sample = sample_by_name(sqlite3_value_text(argv[1]));
  // The order of the && terms matters: band_count fills bands before the blob check reads it, and
  // an unknown sample type stops the chain before either runs.
  sqlite3_result_int(
      ctx, sample != 0 && band_count(argv[2], &bands) && hv2_check_pixel_blob(blob, size, sample, bands) == 0 ? 1 : 0);
}

// IsValidRasterPalette(palette BLOB, sample_type TEXT)
void is_valid_palette(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  int size = 0;
  const unsigned char *blob = blob_of(argv[0], &size);
  const unsigned char sample = sample_by_name(sqlite3_value_text(argv[1]));
  // Sample types other than 1-, 2-, 4-bit and UINT8 give 0 here however well formed the blob is,
  // because hv2_check_palette_blob has no palette size for them.
  sqlite3_result_int(ctx, sample != 0 && hv2_check_palette_blob(blob, size, sample) == 0 ? 1 : 0);
}

// IsValidRasterStatistics(coverage_name TEXT, statistics BLOB) and
// IsValidRasterStatistics(statistics BLOB, sample_type TEXT, num_bands INTEGER)
void is_valid_statistics(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  int size = 0;
  // The argument count picks the form. Anything but 2 goes on to read argv[2], so the function
  // must be registered with two or three arguments.
  if (argc == 2) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_BLOB) {
      sqlite3_result_int(ctx, -1);
      return;
    }
    const unsigned char *blob = blob_of(argv[1], &size);
    CoverageRow row;
    // A coverage that cannot be loaded is a failed check, 0, and not an argument error.
    if (!load_coverage(sqlite3_context_db_handle(ctx), sqlite3_value_text(argv[0]), &row)) {
      sqlite3_result_int(ctx, 0);
      return;
    }
    sqlite3_result_int(ctx, hv2_check_statistics_blob(blob, size, row.sample, row.bands) == 0 ? 1 : 0);
    return;
  }
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_type(argv[1]) != SQLITE_TEXT ||
      sqlite3_value_type(argv[2]) != SQLITE_INTEGER) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  const unsigned char *blob = blob_of(argv[0], &size);
  unsigned char bands = 0;
  const unsigned char sample = sample_by_name(sqlite3_value_text(argv[1]));
  sqlite3_result_int(ctx, sample != 0 && band_count(argv[2], &bands) &&
                                  hv2_check_statistics_blob(blob, size, sample, bands) == 0
                              ? 1
                              : 0);
}

// IsValidRasterTile(coverage_name TEXT, pyramid_level INTEGER, odd BLOB, even BLOB or NULL)
void is_valid_tile(sqlite3_context *ctx, int, sqlite3_value **argv) {
  // The even blob is optional: NULL means the tile has just its odd half, while any other type
  // that is not a BLOB is an argument error.
  const int even_type = sqlite3_value_type(argv[3]);
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_INTEGER ||
      sqlite3_value_type(argv[2]) != SQLITE_BLOB || (even_type != SQLITE_BLOB && even_type != SQLITE_NULL)) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  CoverageRow row;
  if (!load_coverage(sqlite3_context_db_handle(ctx), sqlite3_value_text(argv[0]), &row)) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  const sqlite3_int64 level = sqlite3_value_int64(argv[1]);
  // The level arrives as a 64-bit integer and is narrowed to int below, so larger values are
  // refused here before they could wrap to another level, such as 4294967296 to 0.
  if (level < 0 || level > INT32_MAX) {
    sqlite3_result_int(ctx, 0);
    return;
  }
  int odd_size = 0, even_size = 0;
  const unsigned char *odd = blob_of(argv[2], &odd_size);
  // A null pointer tells hv2_check_tile_for_coverage to leave out the even half, so a zero-length
  // even BLOB is treated like NULL.
  const unsigned char *even = even_type == SQLITE_BLOB ? blob_of(argv[3], &even_size) : nullptr;
  sqlite3_result_int(ctx, hv2_check_tile_for_coverage(static_cast<int>(level), row.tile_width, row.tile_height, odd,
                                                      odd_size, even, even_size, row.sample, row.pixel, row.bands,
                                                      row.compression) == 0
                              ? 1
                              : 0);
}

// Whether any compression stores tiles of the kind.
bool is_tile_kind(unsigned char sample, unsigned char pixel, unsigned char bands) {
  // The kind is tested as a bit mask against each codec's set. A kind of 0 would share no bit with
  // any codec and so count as not stored.
  const uint32_t kind = hv2raster::kind_of(sample, pixel, bands);
  int count = 0;
  const hv2codec::Codec *all = hv2codec::codecs(&count);
  for (int i = 0; i < count; i++)
    if (all[i].tile_kinds & kind) return true;
  return false;
}

// IsValidRasterTileEncoding(sample_type TEXT, pixel_type TEXT, num_bands INTEGER, compression TEXT):
// the codec table's answer; -1 when the names and count make no kind that any tile takes.
void is_valid_tile_encoding(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT ||
      sqlite3_value_type(argv[2]) != SQLITE_INTEGER || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  const unsigned char sample = sample_by_name(sqlite3_value_text(argv[0]));
  const unsigned char pixel = code_by_name(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])),
                                           HV2_PIXEL_MONOCHROME, HV2_PIXEL_DATAGRID, hv2_pixel_type_name);
  unsigned char bands = 0;
  // Impossible combinations are settled before the compression is looked at. A known kind with an
  // unknown or unsuitable compression gives 0 instead, so a caller can tell a bad pairing from a
  // meaningless question.
  if (sample == 0 || pixel == 0 || !band_count(argv[2], &bands) || !is_tile_kind(sample, pixel, bands)) {
    sqlite3_result_int(ctx, -1);
    return;
  }
  const unsigned char compression = code_by_name(reinterpret_cast<const char *>(sqlite3_value_text(argv[3])),
                                                 HV2_COMPRESSION_NONE, HV2_COMPRESSION_LZW, hv2_compression_name);
  sqlite3_result_int(ctx, compression != 0 && hv2_is_valid_tile_encoding(sample, pixel, bands, compression) ? 1 : 0);
}

// The checks behind Quorvex's raster validators. Quorvex owns and registers those SQL names;
// this library only supplies what they answer, for the whole process.
const quorvex_raster_checks kRasterChecks = {is_valid_pixel, is_valid_palette, is_valid_statistics, is_valid_tile};

}  // namespace

// Must be called for each connection, because SQL functions belong to the handle they were created
// on. A failure of the first registration is returned at once and leaves the second undone.
extern "C" int hv2_register_coverage_validators(sqlite3 *handle) {
  if (handle == nullptr) return SQLITE_MISUSE;
  // The table has static storage, so the pointer stays valid for the life of the process. Later
  // calls pass the same address again.
  quorvex_set_raster_checks(&kRasterChecks);
  // IsValidPixel, which the no-data triggers of raster_coverages call, and
  // IsValidRasterTileEncoding, which asks the codec table, are registered by no other
  // component: these are their one registrations. Without IsValidPixel every insert into
  // raster_coverages fails to prepare.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // Both functions compute their answer from their arguments without querying the database, which
  // is what the deterministic flag promises SQLite. The innocuous flag lets triggers call them
  // even when the schema is not trusted.
  const int rc =
      sqlite3_create_function_v2(handle, "IsValidPixel", 3, flags, nullptr, is_valid_pixel, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(handle, "IsValidRasterTileEncoding", 4, flags, nullptr, is_valid_tile_encoding,
                                    nullptr, nullptr, nullptr);
}
