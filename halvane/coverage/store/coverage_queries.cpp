// Questions about coverages and styled groups answered straight from the catalogue tables:
// sample type and bands, tile layout, the default no-data pixel of a pixel kind, the pyramid
// level whose resolution fits a request, a coverage's title and abstract, styled groups.
#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halvane/compression/codec_table.h"
#include "halvane/coverage/coverage.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"
#include "quorvex/runtime/runtime.h"

namespace {

// Pairs a name as raster_coverages stores it with its numeric code; code_of scans arrays of these
// from the front.
struct Code {
  const char *name;
  unsigned char code;
};

// The text must equal the stored column exactly, case included. A sample type without an entry
// here stays HV2_SAMPLE_UNKNOWN, which makes both catalogue queries below return 0.
constexpr Code kSampleNames[] = {
    {"1-BIT", HV2_SAMPLE_1_BIT},   {"2-BIT", HV2_SAMPLE_2_BIT},   {"4-BIT", HV2_SAMPLE_4_BIT},
    {"INT8", HV2_SAMPLE_INT8},     {"UINT8", HV2_SAMPLE_UINT8},   {"INT16", HV2_SAMPLE_INT16},
    {"UINT16", HV2_SAMPLE_UINT16}, {"INT32", HV2_SAMPLE_INT32},   {"UINT32", HV2_SAMPLE_UINT32},
    {"FLOAT", HV2_SAMPLE_FLOAT},   {"DOUBLE", HV2_SAMPLE_DOUBLE},
};
constexpr Code kPixelNames[] = {
    {"MONOCHROME", HV2_PIXEL_MONOCHROME}, {"PALETTE", HV2_PIXEL_PALETTE},
    {"GRAYSCALE", HV2_PIXEL_GRAYSCALE},   {"RGB", HV2_PIXEL_RGB},
    {"MULTIBAND", HV2_PIXEL_MULTIBAND},   {"DATAGRID", HV2_PIXEL_DATAGRID},
};

// The code of a stored compression name (compared exactly); the current value when none matches.
unsigned char compression_of(const char *text, unsigned char current) {
  if (text == nullptr) return current;
  int count = 0;
  const hv2codec::Codec *table = hv2codec::codecs(&count);
  // Entries without the kQueryName flag are passed over before their name is compared, so a codec
  // can be in the table and still not be recognised from catalogue text.
  for (int i = 0; i < count; i++)
    if ((table[i].use & hv2codec::kQueryName) && std::strcmp(table[i].name, text) == 0) return table[i].code;
  return current;
}

// The code of a stored name (compared exactly); the current value when none matches.
template <size_t N>
unsigned char code_of(const Code (&table)[N], const char *text, unsigned char current) {
  // sqlite3_get_table hands over a NULL column as a null pointer, which must not reach strcmp;
  // such a column leaves the current value as it was.
  if (text == nullptr) return current;
  for (const Code &c : table)
    if (std::strcmp(c.name, text) == 0) return c.code;
  return current;
}

// A stored integer read as its leading digits (blanks and a sign first, as the C library's
// string-to-integer conversion reads it); 0 when there are none or they do not fit.
int64_t leading_integer(const char *text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here.
  if (*text == '+') text++;
  int64_t value = 0;
  const char *end = text + std::strlen(text);
  // Parsing stops at the first character that is not a digit: "256px" gives 256. Text without
  // digits or beyond int64_t sets an error code, and the result is then 0.
  const auto res = std::from_chars(text, end, value);
  return res.ec == std::errc() ? value : 0;
}

// One result table of sqlite3_get_table, released at the end of its scope.
struct Table {
  char **rows = nullptr;
  int nrows = 0, ncols = 0;
  ~Table() { sqlite3_free_table(rows); }
  // The format must contain a single string conversion for value; the callers use %Q, which adds
  // the quotes and doubles embedded ones. The SQL text can be freed at once because the result
  // does not refer to it.
  bool run(sqlite3 *handle, const char *format, const char *value) {
    char *sql = sqlite3_mprintf(format, value);
    if (sql == nullptr) return false;
    const int rc = sqlite3_get_table(handle, sql, &rows, &nrows, &ncols, nullptr);
    sqlite3_free(sql);
    return rc == SQLITE_OK;
  }
  // The array starts with one row of column names, hence row + 1. With six columns, at(0, 4) reads
  // rows[10]. The row must be below nrows, and the returned pointer lives as long as the Table and
  // may be null for a NULL column.
  const char *at(int row, int col) const { return rows[(row + 1) * ncols + col]; }
};

// Finalizes on every way out of the scope; finalizing a null statement, as after a failed prepare,
// does nothing. It must not be copied, since both copies would finalize the same statement.
struct Statement {
  sqlite3_stmt *s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

// The public call `name`'s body f: what it throws is the call's failure, said as the call's.
template <typename F, typename R>
R guarded(const char *name, F &&f, R failure) {
  try {
    // Inside the try, so whatever this throws is reported and turned into the failure value just
    // like an exception from f. Nothing may propagate from here into a C caller.
    hv2::faultPoint(name);
    return f();
  } catch (...) {
    hv2_call_exception(name);
    return failure;
  }
}

// Reads the levels table into a list ordered from the highest pyramid level to the lowest, numbers
// it with factors from the tail, then picks an entry. Returns 1 with the outputs set, or 0 with
// none of them touched; each output pointer may be null.
int find_best_resolution_level(sqlite3 *handle, const char *coverage, double x_res, double y_res, int *level,
                               int *scale, int *factor, double *out_x, double *out_y) {
  if (handle == nullptr || coverage == nullptr) return 0;
  char *table = sqlite3_mprintf("%s_levels", coverage);
  if (table == nullptr) return 0;
  // The name ends up between double quotes in the SELECT, so it goes through the quoting routine
  // first. Its result is released with free, while strings from sqlite3_mprintf need sqlite3_free.
  char *xtable = veskDoubleQuotedSql(table);
  sqlite3_free(table);
  if (xtable == nullptr) return 0;
  char *sql = sqlite3_mprintf(
      "SELECT pyramid_level, x_resolution_1_8, y_resolution_1_8, x_resolution_1_4, y_resolution_1_4, "
      "x_resolution_1_2, y_resolution_1_2, x_resolution_1_1, y_resolution_1_1 FROM \"%s\" "
      "ORDER BY pyramid_level DESC",
      xtable);
  std::free(xtable);
  if (sql == nullptr) return 0;
  // Keeps the SQL text alive to the end of the function, because the error message after a failed
  // step still prints it, and frees it on each return.
  struct SqlText {
    char *p;
    ~SqlText() { sqlite3_free(p); }
  } sql_text{sql};
  Statement st;
  if (sqlite3_prepare_v2(handle, sql, -1, &st.s, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(handle));
    return 0;
  }
  hv2_resolution_list *list = hv2_create_resolution_list();
  if (list == nullptr) return 0;
  struct ListHolder {
    hv2_resolution_list *l;
    ~ListHolder() { hv2_destroy_resolution_list(l); }
  } holder{list};
  // In the same order as the column pairs of the SELECT, so index p selects both the scale and its
  // columns.
  const int scales[4] = {HV2_SCALE_1_8, HV2_SCALE_1_4, HV2_SCALE_1_2, HV2_SCALE_1_1};
  for (;;) {
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SQL error: %s\n%s\n", sql, sqlite3_errmsg(handle));
      return 0;
    }
    const int lvl = sqlite3_column_int(st.s, 0);
    for (int p = 0; p < 4; p++) {
      // Column 0 is the level and the pairs follow it: p = 2 reads columns 5 and 6, the 1:2
      // resolutions.
      const int cx = 1 + 2 * p, cy = 2 + 2 * p;
      // A pair counts only when both values are floating point; a NULL in either one means the
      // level does not offer that scale.
      if (sqlite3_column_type(st.s, cx) != SQLITE_FLOAT || sqlite3_column_type(st.s, cy) != SQLITE_FLOAT) continue;
      const double x = sqlite3_column_double(st.s, cx), y = sqlite3_column_double(st.s, cy);
      // The first entry with a given resolution wins, and rows arrive with the highest level
      // first. If level 1 at 1:1 and level 0 at 1:8 both have 8.0, level 1 is kept. A duplicate
      // would also take up a place in the list and double the factors after it. The comparison is
      // exact, so nearly equal values stay separate.
      bool listed = false;
      for (const hv2_resolution_item *i = list->first; i != nullptr && !listed; i = i->next)
        listed = i->x_resolution == x && i->y_resolution == y;
      if (!listed) {
        // hv2_add_resolution returns nothing, so an unchanged tail is the sign that it could not
        // append.
        const hv2_resolution_item *before = list->last;
        hv2_add_resolution(list, lvl, scales[p], x, y);
        if (list->last == before) return 0;  // no memory for the item
      }
    }
  }
  // An empty table, or one without a usable pair, ends here; past this point the fallback choice
  // relies on a last item.
  if (list->last == nullptr) return 0;
  // Factors double from the finest resolution (the last item) toward the front; they stop
  // growing where an int could no longer hold them.
  int f = 1;
  for (hv2_resolution_item *i = list->last; i != nullptr; i = i->prev) {
    i->factor = f;
    // The factor depends on the position in the list, not on the resolutions themselves. The
    // largest value reached is 1073741824, which any further items share.
    if (f <= INT32_MAX / 2) f *= 2;
  }
  // Walks from the tail and lets later matches overwrite earlier ones, so the fitting entry
  // nearest the front wins. With 8, 4, 2 and 1 listed, a request of 5 by 5 matches 1, 2 and then
  // 4, giving resolution 4 with factor 4. Both axes must fit.
  const hv2_resolution_item *choice = nullptr;
  for (const hv2_resolution_item *i = list->last; i != nullptr; i = i->prev)
    if (i->x_resolution <= x_res && i->y_resolution <= y_res) choice = i;
  // Taken when no entry is as fine as the request, for example 0.5 against a finest resolution of
  // 1.
  if (choice == nullptr) choice = list->last;
  if (level) *level = choice->level;
  if (scale) *scale = choice->scale;
  if (factor) *factor = choice->factor;
  if (out_x) *out_x = choice->x_resolution;
  if (out_y) *out_y = choice->y_resolution;
  return 1;
}

int set_coverage_infos(sqlite3 *handle, const char *coverage, const char *title, const char *abstract) {
  if (handle == nullptr || coverage == nullptr || title == nullptr || abstract == nullptr) return 0;
  {
    // An UPDATE that matches no row still finishes with SQLITE_DONE, so the coverage is looked up
    // first to return 0 for an unknown name. The enclosing block finalizes this SELECT before the
    // UPDATE is prepared.
    Statement st;
    if (sqlite3_prepare_v2(handle, "SELECT coverage_name FROM raster_coverages WHERE coverage_name = Lower(?)", -1,
                           &st.s, nullptr) != SQLITE_OK) {
      hv2msg::error("SetCoverageInfos: \"%s\"\n", sqlite3_errmsg(handle));
      return 0;
    }
    sqlite3_bind_text(st.s, 1, coverage, -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(st.s) == SQLITE_ROW) rows++;
    if (rows == 0) return 0;
  }
  Statement st;
  if (sqlite3_prepare_v2(handle, "UPDATE raster_coverages SET title = ?, abstract = ? WHERE coverage_name = Lower(?)",
                         -1, &st.s, nullptr) != SQLITE_OK) {
    hv2msg::error("SetCoverageInfos: \"%s\"\n", sqlite3_errmsg(handle));
    return 0;
  }
  // SQLITE_STATIC makes SQLite use the caller's strings without copying them; they must stay
  // unchanged until the statement is finalized, which happens before this function returns.
  sqlite3_bind_text(st.s, 1, title, -1, SQLITE_STATIC);
  sqlite3_bind_text(st.s, 2, abstract, -1, SQLITE_STATIC);
  sqlite3_bind_text(st.s, 3, coverage, -1, SQLITE_STATIC);
  const int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return 1;
  hv2msg::error("SetCoverageInfos() error: \"%s\"\n", sqlite3_errmsg(handle));
  return 0;
}

}  // namespace

extern "C" {

// Returns 1 only when both values were recognised, and 0 for null arguments, an SQL error, no
// matching row or an unusable value. The outputs are written only on success and may be null.
int hv2_query_coverage_sample_bands(sqlite3 *handle, const char *coverage, unsigned char *sample_type,
                                    unsigned char *num_bands) {
  return guarded(
      "hv2_query_coverage_sample_bands",
      [&]() -> int {
        if (handle == nullptr || coverage == nullptr) return 0;
        Table t;
        if (!t.run(handle, "SELECT sample_type, num_bands FROM raster_coverages WHERE Lower(coverage_name) = Lower(%Q)",
                   coverage))
          return 0;
        // Lowercasing both sides can match several rows, such as names differing only in case.
        // Each variable then keeps the last recognised value, and starting from unknown and 0 also
        // covers the case of no rows.
        unsigned char sample = HV2_SAMPLE_UNKNOWN, bands = 0;
        for (int r = 0; r < t.nrows; r++) {
          sample = code_of(kSampleNames, t.at(r, 0), sample);
          const int64_t n = leading_integer(t.at(r, 1));
          // The range check comes before the narrowing cast: 300 bands would otherwise become 44.
          // Here such a value is ignored and bands stays 0.
          if (n >= 1 && n <= 255) bands = static_cast<unsigned char>(n);
        }
        if (sample == HV2_SAMPLE_UNKNOWN || bands == 0) return 0;
        if (sample_type) *sample_type = sample;
        if (num_bands) *num_bands = bands;
        return 1;
      },
      0);
}

// Succeeds only when all six properties are usable, so a caller never receives a partly filled
// layout.
int hv2_query_coverage_layout(sqlite3 *handle, const char *coverage, unsigned int *tile_width,
                              unsigned int *tile_height, unsigned char *sample_type, unsigned char *pixel_type,
                              unsigned char *num_bands, unsigned char *compression) {
  return guarded(
      "hv2_query_coverage_layout",
      [&]() -> int {
        if (handle == nullptr || coverage == nullptr) return 0;
        Table t;
        if (!t.run(handle,
                   "SELECT sample_type, pixel_type, num_bands, compression, tile_width, tile_height "
                   "FROM raster_coverages WHERE Lower(coverage_name) = Lower(%Q)",
                   coverage))
          return 0;
        unsigned char sample = HV2_SAMPLE_UNKNOWN, pixel = HV2_PIXEL_UNKNOWN, bands = 0, comp = HV2_COMPRESSION_UNKNOWN;
        unsigned int tw = 0, th = 0;
        for (int r = 0; r < t.nrows; r++) {
          sample = code_of(kSampleNames, t.at(r, 0), sample);
          pixel = code_of(kPixelNames, t.at(r, 1), pixel);
          const int64_t n = leading_integer(t.at(r, 2));
          if (n >= 1 && n <= 255) bands = static_cast<unsigned char>(n);
          comp = compression_of(t.at(r, 3), comp);
          // Only the low 16 bits are kept, so 65536 becomes 0 and is refused below. Unlike the
          // other columns, the tile sizes are replaced by each row, even when the text holds no
          // number.
          tw = static_cast<unsigned int>(static_cast<uint64_t>(leading_integer(t.at(r, 4))) & 0xFFFFu);
          th = static_cast<unsigned int>(static_cast<uint64_t>(leading_integer(t.at(r, 5))) & 0xFFFFu);
        }
        if (sample == HV2_SAMPLE_UNKNOWN || pixel == HV2_PIXEL_UNKNOWN || bands == 0 ||
            comp == HV2_COMPRESSION_UNKNOWN || tw == 0 || th == 0)
          return 0;
        if (tile_width) *tile_width = tw;
        if (tile_height) *tile_height = th;
        if (sample_type) *sample_type = sample;
        if (pixel_type) *pixel_type = pixel;
        if (num_bands) *num_bands = bands;
        if (compression) *compression = comp;
        return 1;
      },
      0);
}

// Sets the highest value the sample type can hold for the combinations handled here; the others
// keep the samples hv2_create_pixel gave them. Returns null when that call does; otherwise the
// caller owns the pixel.
hv2_pixel *hv2_create_default_no_data_pixel(unsigned char sample_type, unsigned char pixel_type,
                                            unsigned char num_bands) {
  hv2_pixel *p = hv2_create_pixel(sample_type, pixel_type, num_bands);
  if (p == nullptr) return nullptr;
  if (pixel_type == HV2_PIXEL_GRAYSCALE) {
    // The largest value for the bit depth: 1, 3, 15 or 255 for 1, 2, 4 or 8 bits.
    switch (sample_type) {
      case HV2_SAMPLE_1_BIT: hv2_set_pixel_sample_1bit(p, 1); break;
      case HV2_SAMPLE_2_BIT: hv2_set_pixel_sample_2bit(p, 3); break;
      case HV2_SAMPLE_4_BIT: hv2_set_pixel_sample_4bit(p, 15); break;
      case HV2_SAMPLE_UINT8: hv2_set_pixel_sample_uint8(p, 0, 255); break;
      default: break;
    }
  } else if ((pixel_type == HV2_PIXEL_RGB || pixel_type == HV2_PIXEL_MULTIBAND) && sample_type == HV2_SAMPLE_UINT8) {
    for (unsigned b = 0; b < num_bands; b++) hv2_set_pixel_sample_uint8(p, static_cast<unsigned char>(b), 255);
  }
  return p;
}

// Returns an empty list, or null when memory runs out; release it with
// hv2_destroy_resolution_list.
hv2_resolution_list *hv2_create_resolution_list(void) {
  auto *list = static_cast<hv2_resolution_list *>(std::malloc(sizeof(hv2_resolution_list)));
  if (list == nullptr) return nullptr;
  list->first = list->last = nullptr;
  return list;
}

// Appends at the tail without looking for duplicates, so the order of calls is the order of the
// list. A null list or a failed allocation leaves everything unchanged.
void hv2_add_resolution(hv2_resolution_list *list, int level, int scale, double x_res, double y_res) {
  if (list == nullptr) return;
  auto *item = static_cast<hv2_resolution_item *>(std::malloc(sizeof(hv2_resolution_item)));
  if (item == nullptr) return;
  item->level = level;
  item->scale = scale;
  // A starting value; the level search assigns the real factors once the list is complete.
  item->factor = 1;
  item->x_resolution = x_res;
  item->y_resolution = y_res;
  item->prev = list->last;
  item->next = nullptr;
  if (list->last != nullptr)
    list->last->next = item;
  else
    list->first = item;
  list->last = item;
}

void hv2_destroy_resolution_list(hv2_resolution_list *list) {
  if (list == nullptr) return;
  for (hv2_resolution_item *i = list->first; i != nullptr;) {
    // The link must be read before the item holding it is freed.
    hv2_resolution_item *next = i->next;
    std::free(i);
    i = next;
  }
  std::free(list);
}

int hv2_find_best_resolution_level(sqlite3 *handle, const char *coverage, double x_res, double y_res, int *level,
                                   int *scale, int *factor, double *out_x_res, double *out_y_res) {
  return guarded(
      "hv2_find_best_resolution_level",
      [&] {
        return find_best_resolution_level(handle, coverage, x_res, y_res, level, scale, factor, out_x_res, out_y_res);
      },
      0);
}

// Returns 1 when the title and abstract were stored, and 0 for a null argument, an unknown
// coverage or an SQL error.
int SetCoverageInfos(sqlite3 *handle, const char *coverage, const char *title, const char *abstract) {
  return guarded(
      "SetCoverageInfos", [&] { return set_coverage_infos(handle, coverage, title, abstract); }, 0);
}

// The name is compared without regard to case. A failed query, for instance when the
// SE_styled_groups table is absent, also gives 0 and looks the same as a missing group.
int hv2_styled_group_exists(sqlite3 *handle, const char *group_name) {
  return guarded(
      "hv2_styled_group_exists",
      [&]() -> int {
        if (handle == nullptr || group_name == nullptr) return 0;
        Table t;
        if (!t.run(handle, "SELECT group_name FROM SE_styled_groups WHERE Lower(group_name) = Lower(%Q)", group_name))
          return 0;
        return t.nrows > 0 ? 1 : 0;
      },
      0);
}

}  // extern "C"
