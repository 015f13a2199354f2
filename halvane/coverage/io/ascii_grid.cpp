// ASCII grids: the origin reads a grid's text once into a binary copy of the coverage's sample
// type and serves coverage tiles from it; the destination writes a grid row by row.
#include <sqlite3.h>
#include <sys/types.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/coverage_store.h"
#include "halvane/tiff/tiff.h"
#include "quorvex/runtime/numbers.h"

// Turns ASCII grid text into binary cells and back. On the reading side
// hv2cov::create_ascii_grid_origin checks the header, then read_cells streams the remaining text
// into a temporary file, and the tile getter later seeks in that file instead of parsing text
// again. On the writing side a destination is created over the caller's pixels, and the calls must
// come in this order: header once, one scanline call per row, finish to learn whether the bytes
// arrived, then destroy. Tile reads share the origin's one stream and move its position, so two of
// them must not run on the same origin at once.
struct hv2_ascii_grid_origin {
  char *path;
  // Rows lie top first without padding, so the cell (row, col) starts at byte (row * width + col)
  // * bytes per cell.
  FILE *copy;  // the converted cells, deleted by the system when closed
  uint32_t width, height;
  int srid;
  double horz_res, vert_res;
  double minx, miny, maxx, maxy;
  // The NODATA_value of the grid's own header, not the coverage's no-data pixel; it fills the
  // cells of edge tiles that lie outside the grid.
  double no_data;
  unsigned char sample_type;
};

// Owns the path copy, the stream and the pixels. The header flag and rows_written are the state
// that enforces the order of the writing calls.
struct hv2_ascii_grid_destination {
  char *path;
  FILE *out;
  uint32_t width, height;
  double cell_size;
  double x, y;
  int centered;
  double no_data;
  int digits;
  // Doubles as the index of the next row to write.
  uint32_t rows_written;
  char header;  // 'N' until the header is written, then 'Y'
  unsigned char *pixels;
  unsigned char sample_type;
  // Sticky: once set, every later write_text reports failure and finishing returns -1, even if
  // later writes go through.
  bool failed;  // a write did not reach the file
};

namespace {

// Bounds a header line as well as the text of a single cell; the buffers add one byte for the
// terminator.
constexpr size_t kMaxLine = 1024;
constexpr uint32_t kMaxSide = 65535;

// An ASCII grid holds whole-byte samples only: the bytes of one cell, 0 for the sub-byte kinds
// and anything unknown.
int cell_bytes(unsigned char sample) { return sample < HV2_SAMPLE_INT8 ? 0 : hv2_sample_bytes(sample); }

// Closes the stream on every early return; release() is what lets a stream outlive its scope.
struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The header's values. ncols and nrows are read as the C library's integer conversion reads them,
// but in 64 bits with saturation, so that an overflowing count cannot wrap onto a small one.
struct Header {
  // Signed and 64 bits wide so that negative and saturated counts survive unchanged until the 1 to
  // 65535 check refuses them.
  int64_t ncols = 0, nrows = 0;
  double x = 0, y = 0, cellsize = 0, no_data = 0;
  // How often each keyword was met. The order of the lines is free, but six lines are read for six
  // keywords, so one duplicate, blank or unknown line leaves another keyword missing and the
  // header invalid.
  int n_cols = 0, n_rows = 0, n_x = 0, n_y = 0, n_cell = 0, n_nodata = 0;
  // Cleared by any header number that parses to NaN or an infinity, the NODATA_value included;
  // such a grid is refused after the counts are checked.
  bool finite = true;
  bool valid() const { return n_cols == 1 && n_rows == 1 && n_x == 1 && n_y == 1 && n_cell == 1 && n_nodata == 1; }
};

// Conversion stops at the first character that is not a digit: "12.7" gives 12, and text without
// leading digits gives 0, which the range check refuses.
int64_t parse_count(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' || *text == '\r') text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    // Tested before multiplying, so value * 10 + 9 still fits. Once the value is INT64_MAX the
    // test stays false, and further digits leave it saturated.
    if (value < INT64_MAX / 10)
      value = value * 10 + (*text - '0');
    else
      value = INT64_MAX;
  }
  return negative ? -value : value;
}

// Ignores ASCII case. The keywords passed in end with a blank, so a longer word that merely begins
// alike does not match.
bool starts_with_keyword(const char *line, const char *keyword) {
  return sqlite3_strnicmp(line, keyword, static_cast<int>(std::strlen(keyword))) == 0;
}

double header_number(const char *text, Header *h) {
  const double v = veskParseNumber(text);
  if (!std::isfinite(v)) h->finite = false;
  return v;
}

void header_line(const char *line, Header *h) {
  // The offset added to line in each branch is the length of its keyword with the blank, here 6
  // for "ncols "; change both together.
  if (starts_with_keyword(line, "ncols ")) {
    h->ncols = parse_count(line + 6);
    h->n_cols++;
  } else if (starts_with_keyword(line, "nrows ")) {
    h->nrows = parse_count(line + 6);
    h->n_rows++;
  } else if (starts_with_keyword(line, "xllcorner ") || starts_with_keyword(line, "xllcenter ")) {
    h->x = header_number(line + 10, h);
    h->n_x++;
  } else if (starts_with_keyword(line, "yllcorner ") || starts_with_keyword(line, "yllcenter ")) {
    h->y = header_number(line + 10, h);
    h->n_y++;
  } else if (starts_with_keyword(line, "cellsize ")) {
    h->cellsize = header_number(line + 9, h);
    h->n_cell++;
  } else if (starts_with_keyword(line, "NODATA_value ")) {
    h->no_data = header_number(line + 13, h);
    h->n_nodata++;
  }
}

// Reads the six header lines; false when a line is too long (the header is then invalid). The
// stream is left just after the sixth line feed (or at the end of the file).
bool read_header(FILE *in, Header *h) {
  char line[kMaxLine + 1];
  for (int n = 0; n < 6; n++) {
    size_t len = 0;
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
      // Dropping the carriage return makes CR LF files read like LF files, and it does not count
      // toward the line limit.
      if (c == '\r') continue;
      if (len == kMaxLine) return false;
      line[len++] = static_cast<char>(c);
    }
    // True here does not promise a full header: the counters of the unread lines stay 0, and
    // valid() then refuses it.
    if (c == EOF) return true;  // the characters after the last line feed are not looked at
    line[len] = '\0';
    header_line(line, h);
  }
  return true;
}

// The bytes of the coverage's no-data value for an integer sample type; false when there is
// none of that type.
bool no_data_bytes(const hv2_pixel *nd, unsigned char sample, unsigned char *dst) {
  // The type must match exactly, because the sample's bytes are copied as they are, without
  // conversion.
  if (nd == nullptr || nd->sample_type != sample || nd->num_bands != 1) return false;
  std::memcpy(dst, &nd->samples[0], static_cast<size_t>(cell_bytes(sample)));
  return true;
}

enum class CellsResult { ok, malformed, not_a_number, no_data_without_value, write_failed };

// The nearest single-precision value of a double beyond the largest FLOAT: the largest itself up
// to half a unit in its last place (2^103) above it, an infinity from there on (the tie rounds to
// the even infinity).
float nearest_float_beyond(double v) {
  // FLT_MAX is 2^128 - 2^104, so its last place is worth 2^104 and half of it 2^103. The limit
  // 2^128 - 2^103 is exact in a double, so the comparison below has no rounding of its own.
  const double half_ulp = 0x1p103;
  const double top = static_cast<double>(FLT_MAX);
  const double magnitude = std::fabs(v);
  const float out = magnitude < top + half_ulp ? FLT_MAX : std::numeric_limits<float>::infinity();
  return v < 0 ? -out : out;
}

// A cell value converted to the sample type in place. NaN and the infinities are handled alike
// whether a word ("nan", "inf") or an overflowing number ("1e400") gave them: integer types clamp
// an infinity as they clamp any value at or beyond the type's bounds (values between are truncated
// toward zero), and take NaN as the coverage's no-data value (no such value: not_a_number); FLOAT
// keeps NaN and rounds every value to the nearest single-precision one; DOUBLE keeps everything. No conversion here is undefined for any double.
CellsResult store_cell(double v, unsigned char sample, const hv2_pixel *coverage_no_data, unsigned char *dst) {
  const bool integer = sample != HV2_SAMPLE_FLOAT && sample != HV2_SAMPLE_DOUBLE;
  // NaN has no integer counterpart and must be settled before the switch, whose integer cases
  // clamp by magnitude.
  if (integer && std::isnan(v))
    return no_data_bytes(coverage_no_data, sample, dst) ? CellsResult::ok : CellsResult::not_a_number;
  switch (sample) {
    case HV2_SAMPLE_INT8: {
      const signed char s = hv2_clamp_int8(v);
      // Copied as bytes because the destination is a plain byte buffer, not an object of the
      // sample type.
      std::memcpy(dst, &s, 1);
      break;
    }
    case HV2_SAMPLE_UINT8: *dst = hv2_clamp_uint8(v); break;
    case HV2_SAMPLE_INT16: {
      const short s = hv2_clamp_int16(v);
      std::memcpy(dst, &s, 2);
      break;
    }
    case HV2_SAMPLE_UINT16: {
      const unsigned short s = hv2_clamp_uint16(v);
      std::memcpy(dst, &s, 2);
      break;
    }
    case HV2_SAMPLE_INT32: {
      const int s = hv2_clamp_int32(v);
      std::memcpy(dst, &s, 4);
      break;
    }
    case HV2_SAMPLE_UINT32: {
      const unsigned int s = hv2_clamp_uint32(v);
      std::memcpy(dst, &s, 4);
      break;
    }
    case HV2_SAMPLE_FLOAT: {
      float s;
      // Range is tested before the cast, since converting a double outside the range of float is
      // undefined behaviour.
      if (std::isnan(v))
        s = std::numeric_limits<float>::quiet_NaN();
      else if (v > FLT_MAX || v < -FLT_MAX)
        s = nearest_float_beyond(v);
      else
        s = static_cast<float>(v);
      std::memcpy(dst, &s, 4);
      break;
    }
    default: std::memcpy(dst, &v, 8);
  }
  return CellsResult::ok;
}

// Converts every cell after the header into the binary copy, row by row; a cell holding the grid's
// NODATA value becomes the coverage's no-data pixel (none: no_data_without_value). *line tells the
// text line (from 1, the header counted) of a value that fails.
struct CellAt {
  uint64_t line = 0;  // the text line, from 1 with the header counted
  // Row, column and value are filled in only when store_cell refuses a value; the other failures
  // report just the text line.
  uint64_t row = 0;   // the grid row and column, from 1
  uint32_t col = 0;
  double value = 0;
};

// Splits the stream into tokens and passes each to the value lambda, which keeps track of row and
// column. One row of cells is held in memory and written out when its last cell arrives. After a
// failure the copy is incomplete and the caller must discard it.
CellsResult read_cells(FILE *in, FILE *copy, uint32_t ncols, uint32_t nrows, unsigned char sample, double grid_no_data,
                       const hv2_pixel *coverage_no_data, CellAt *at) {
  uint64_t *line = &at->line;
  const size_t bytes = static_cast<size_t>(cell_bytes(sample));
  std::unique_ptr<unsigned char[]> row(new unsigned char[ncols * bytes]);
  std::unique_ptr<char[]> chunk(new char[1 << 20]);
  // Lives outside the chunk loop because a number may begin in one chunk and end in the next.
  char token[kMaxLine + 1];
  size_t token_len = 0;
  uint64_t rows = 0;
  uint32_t col = 0;
  *line = 7;
  // A line feed only marks that a row is due; the next value opens it. Blank lines and a final
  // line feed therefore add no rows: "1 2", an empty line and "3 4" make two rows of two columns.
  bool row_pending = true;  // the next value starts a new row
  auto value = [&]() -> CellsResult {
    token[token_len] = '\0';
    const double v = veskParseNumberN(token, token_len, nullptr);
    if (row_pending) {
      if (rows > 0 && col != ncols) return CellsResult::malformed;
      if (++rows > nrows) return CellsResult::malformed;
      col = 0;
      row_pending = false;
    }
    // A grid row may not run on over its text line's column count; surplus values are refused
    // rather than moved to the next row.
    if (col >= ncols) return CellsResult::malformed;
    // Compares numbers, not text, so "-9999" and "-9999.0" both match. When the caller passes NaN
    // here the test is false for every value, and NODATA cells are converted like any other: -9999
    // then clamps to 0 for UINT8.
    if (v == grid_no_data) {
      if (!no_data_bytes(coverage_no_data, sample, &row[col * bytes])) return CellsResult::no_data_without_value;
    } else {
      const CellsResult stored = store_cell(v, sample, coverage_no_data, &row[col * bytes]);
      if (stored != CellsResult::ok) {
        at->row = rows;
        at->col = col + 1;
        at->value = v;
        return stored;
      }
    }
    // col stays at ncols after the write, which is how a surplus value, the start of the next row
    // and the final check recognise a full row.
    if (++col == ncols && std::fwrite(row.get(), bytes, ncols, copy) != ncols) return CellsResult::write_failed;
    return CellsResult::ok;
  };
  size_t got;
  while ((got = std::fread(chunk.get(), 1, 1 << 20, in)) > 0) {
    for (size_t i = 0; i < got; i++) {
      const char c = chunk[i];
      if (c == '\r') continue;
      if (c == ' ' || c == '\n') {
        // Runs of blanks and the blank before the first cell of a line produce no empty values.
        if (token_len > 0) {
          const CellsResult r = value();
          if (r != CellsResult::ok) return r;
          token_len = 0;
        }
        if (c == '\n') {
          // Set after the pending token has been handled, so that the line's last value still
          // belongs to this row and a failure in it names this line.
          row_pending = true;
          ++*line;
        }
        continue;
      }
      if (token_len == kMaxLine) return CellsResult::malformed;
      token[token_len++] = c;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; a read error is reported as
  // malformed.
  if (std::ferror(in)) return CellsResult::malformed;
  // The last value may end at the end of the file without a line feed.
  if (token_len > 0) {
    const CellsResult r = value();
    if (r != CellsResult::ok) return r;
  }
  // Catches missing rows and a short last row, which no following value would reveal.
  if (rows != nrows || col != ncols) return CellsResult::malformed;
  // Buffered cells may fail to reach the disk only now, and tiles will be read back through this
  // same stream.
  if (std::fflush(copy) != 0) return CellsResult::write_failed;
  return CellsResult::ok;
}

// The grid's no-data value as a cell: truncated toward zero and cut to the sample's low bits for
// integers (not clamped), the nearest single-precision value for FLOAT.
void fill_cell(double no_data, unsigned char sample, unsigned char *dst) {
  int64_t i = 0;
  // The bounds of 9.2e18 lie just inside the 64-bit range (about 9.223e18), so the cast in the
  // last branch is defined for every value that reaches it.
  if (std::isnan(no_data))
    i = 0;
  else if (no_data >= 9.2e18)
    i = INT64_MAX;
  else if (no_data <= -9.2e18)
    i = INT64_MIN;
  else
    i = static_cast<int64_t>(no_data);
  // Unsigned bits make the cut keep the two's complement pattern: -9999 ends in 0xD8F1, which
  // INT16 reads back as -9999 and UINT16 as 55537, while the 8-bit types keep 0xF1. store_cell
  // would clamp instead.
  const uint64_t bits = static_cast<uint64_t>(i);
  switch (sample) {
    case HV2_SAMPLE_INT8:
    case HV2_SAMPLE_UINT8: *dst = static_cast<unsigned char>(bits & 0xFF); break;
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_UINT16: {
      const uint16_t s = static_cast<uint16_t>(bits & 0xFFFF);
      std::memcpy(dst, &s, 2);
      break;
    }
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32: {
      const uint32_t s = static_cast<uint32_t>(bits & 0xFFFFFFFFu);
      std::memcpy(dst, &s, 4);
      break;
    }
    case HV2_SAMPLE_FLOAT: {
      float s;
      if (std::isfinite(no_data) && std::fabs(no_data) > FLT_MAX)
        s = no_data > 0 ? INFINITY : -INFINITY;
      else
        s = static_cast<float>(no_data);
      std::memcpy(dst, &s, 4);
      break;
    }
    default: std::memcpy(dst, &no_data, 8);
  }
}

// The tolerance is a share of the reference: for 10 the range is 9.9 to 10.1, ends included. A
// reference of 0 matches only 0, and a negative one matches nothing.
bool within_one_percent(double value, double reference) {
  const double tolerance = reference / 100.0;
  return value >= reference - tolerance && value <= reference + tolerance;
}

// A cell of the destination's pixels as a double.
double cell_value(const unsigned char *p, unsigned char sample) { return hv2raster::sample_as_double(sample, p); }

// A NULL text, as sqlite3_mprintf gives when memory runs out, counts as a failed write, so callers
// can pass its result unchecked.
bool write_text(hv2_ascii_grid_destination *d, const char *text) {
  if (text == nullptr) {
    d->failed = true;
    return false;
  }
  const size_t n = std::strlen(text);
  if (std::fwrite(text, 1, n, d->out) != n) d->failed = true;
  return !d->failed;
}

}  // namespace

extern "C" {

// Without a coverage there is no no-data pixel to substitute: NODATA cells are kept as converted
// numbers, and a NaN cell makes an integer origin fail.
hv2_ascii_grid_origin *hv2_create_ascii_grid_origin(const char *path, int srid, unsigned char sample_type) {
  return hv2cov::create_ascii_grid_origin(path, srid, sample_type, nullptr, true);
}

}  // extern "C"

// With keep_no_data_cells false, cells equal to the grid's NODATA_value become coverage_no_data,
// and the first such cell fails the call when that pixel is NULL or of another type or band count.
// The result belongs to the caller, to be released with hv2_destroy_ascii_grid_origin.
hv2_ascii_grid_origin *hv2cov::create_ascii_grid_origin(const char *path, int srid, unsigned char sample_type,
                                                        const hv2_pixel *coverage_no_data, bool keep_no_data_cells) {
  if (path == nullptr || srid <= 0 || cell_bytes(sample_type) == 0 || sample_type == HV2_SAMPLE_UNKNOWN) return nullptr;
  try {
    hv2::faultPoint("hv2_create_ascii_grid_origin");
    File in(std::fopen(path, "rb"));
    if (!in) {
      hv2msg::error("ASCII Origin: Unable to open %s\n", path);
      return nullptr;
    }
    Header h;
    if (!read_header(in.get(), &h) || !h.valid()) {
      hv2msg::error("ASCII Origin: invalid Header found on %s\n", path);
      return nullptr;
    }
    // The origin keeps its width and height in 16 bits, as the rasters do.
    if (h.ncols < 1 || h.ncols > kMaxSide || h.nrows < 1 || h.nrows > kMaxSide) {
      hv2msg::error("ASCII Origin: ncols and nrows must be 1 to 65535 on %s\n", path);
      return nullptr;
    }
    const double maxx = h.x + static_cast<double>(h.ncols) * h.cellsize;
    const double maxy = h.y + static_cast<double>(h.nrows) * h.cellsize;
    // Finite header values can still overflow here: a cellsize of 1e305 times 65535 columns
    // exceeds the largest double.
    if (!h.finite || !std::isfinite(maxx) || !std::isfinite(maxy)) {
      hv2msg::error("ASCII Origin: number out of range on %s\n", path);
      return nullptr;
    }
    File copy(std::tmpfile());
    if (!copy) {
      hv2msg::error("ASCII Origin: unable to write the binary copy of %s\n", path);
      return nullptr;
    }
    const uint32_t ncols = static_cast<uint32_t>(h.ncols), nrows = static_cast<uint32_t>(h.nrows);
    CellAt at;
    // A reference, not a copy, so that the messages below see the line read_cells stopped at.
    const uint64_t &line = at.line;
    switch (read_cells(in.get(), copy.get(), ncols, nrows, sample_type, keep_no_data_cells ? std::nan("") : h.no_data,
                       coverage_no_data, &at)) {
      case CellsResult::ok: break;
      case CellsResult::no_data_without_value:
        hv2msg::error("ASCII Origin: a NODATA cell on line %llu of %s, and the coverage has no no-data value for it\n",
                      static_cast<unsigned long long>(line), path);
        return nullptr;
      case CellsResult::not_a_number:
        hv2msg::error(
            "ASCII Origin: a cell on line %llu of %s is not a number, and the coverage has no no-data value "
            "for it\n",
            static_cast<unsigned long long>(line), path);
        return nullptr;
      case CellsResult::write_failed:
        hv2msg::error("ASCII Origin: unable to write the binary copy of %s\n", path);
        return nullptr;
      case CellsResult::malformed:
        hv2msg::error("ASCII Origin: line %llu of %s does not fit a grid of %u columns and %u rows\n",
                      static_cast<unsigned long long>(line), path, static_cast<unsigned>(ncols),
                      static_cast<unsigned>(nrows));
        return nullptr;
    }
    const size_t path_len = std::strlen(path);
    char *path_copy = static_cast<char *>(std::malloc(path_len + 1));
    auto *o = static_cast<hv2_ascii_grid_origin *>(std::malloc(sizeof(hv2_ascii_grid_origin)));
    // Either allocation may have succeeded alone; free accepts the NULL of the other.
    if (path_copy == nullptr || o == nullptr) {
      std::free(path_copy);
      std::free(o);
      return nullptr;
    }
    std::memcpy(path_copy, path, path_len + 1);
    o->path = path_copy;
    // Given up only once both allocations have succeeded; until here every return closes, and
    // thereby deletes, the temporary file.
    o->copy = copy.release();
    o->width = ncols;
    o->height = nrows;
    o->srid = srid;
    o->horz_res = o->vert_res = h.cellsize;
    o->minx = h.x;
    o->miny = h.y;
    o->maxx = maxx;
    o->maxy = maxy;
    o->no_data = h.no_data;
    o->sample_type = sample_type;
    return o;
  } catch (...) {
    // Exceptions, such as a failed allocation of the row buffers, end here as NULL instead of
    // passing into C callers.
    hv2_call_exception("hv2_create_ascii_grid_origin");
    return nullptr;
  }
}

extern "C" {

void hv2_destroy_ascii_grid_origin(hv2_ascii_grid_origin *o) {
  if (o == nullptr) return;
  std::free(o->path);
  if (o->copy) std::fclose(o->copy);
  std::free(o);
}

// The string belongs to the origin and ends with it.
const char *hv2_get_ascii_grid_origin_path(const hv2_ascii_grid_origin *o) { return o ? o->path : nullptr; }

// Each output may be NULL when it is not wanted; the other getters follow the same rule.
int hv2_get_ascii_grid_origin_size(const hv2_ascii_grid_origin *o, unsigned int *width, unsigned int *height) {
  if (o == nullptr) return -1;
  if (width) *width = o->width;
  if (height) *height = o->height;
  return 0;
}

int hv2_get_ascii_grid_origin_srid(const hv2_ascii_grid_origin *o, int *srid) {
  if (o == nullptr) return -1;
  if (srid) *srid = o->srid;
  return 0;
}

int hv2_get_ascii_grid_origin_extent(const hv2_ascii_grid_origin *o, double *minx, double *miny, double *maxx,
                                     double *maxy) {
  if (o == nullptr) return -1;
  if (minx) *minx = o->minx;
  if (miny) *miny = o->miny;
  if (maxx) *maxx = o->maxx;
  if (maxy) *maxy = o->maxy;
  return 0;
}

int hv2_get_ascii_grid_origin_resolution(const hv2_ascii_grid_origin *o, double *horz_res, double *vert_res) {
  if (o == nullptr) return -1;
  if (horz_res) *horz_res = o->horz_res;
  if (vert_res) *vert_res = o->vert_res;
  return 0;
}

int hv2_get_ascii_grid_origin_type(const hv2_ascii_grid_origin *o, unsigned char *sample_type,
                                   unsigned char *pixel_type, unsigned char *num_bands) {
  if (o == nullptr) return -1;
  if (sample_type) *sample_type = o->sample_type;
  if (pixel_type) *pixel_type = HV2_PIXEL_DATAGRID;
  if (num_bands) *num_bands = 1;
  return 0;
}

// Also -1 when the coverage's type, srid or resolution cannot be read, so compare the result with
// 1 instead of testing for nonzero.
int hv2_eval_ascii_grid_origin_compatibility(const hv2_coverage *coverage, const hv2_ascii_grid_origin *o) {
  if (coverage == nullptr || o == nullptr) return -1;
  unsigned char sample = 0, pixel = 0, bands = 0;
  int srid = 0;
  double hres = 0, vres = 0;
  if (hv2_get_coverage_type(coverage, &sample, &pixel, &bands) != 0 || hv2_get_coverage_srid(coverage, &srid) != 0 ||
      hv2_get_coverage_resolution(coverage, &hres, &vres) != 0)
    return -1;
  if (sample != o->sample_type || pixel != HV2_PIXEL_DATAGRID || bands != 1 || srid != o->srid) return 0;
  if (!within_one_percent(o->horz_res, hres) || !within_one_percent(o->vert_res, vres)) return 0;
  return 1;
}

// Lays the grid's rows over a tile that was filled with no-data where it crosses an edge. For a
// 600 x 500 grid, 256-pixel tiles and the start row 256, column 512, past_right is 168 and
// past_bottom 12: 88 cells are read in each of 244 rows, and the mask is 1 for exactly those.
hv2_raster *hv2_get_tile_from_ascii_grid_origin(const hv2_coverage *coverage, hv2_ascii_grid_origin *o,
                                                unsigned int start_row, unsigned int start_col) {
  if (coverage == nullptr || o == nullptr || o->copy == nullptr) return nullptr;
  if (hv2_eval_ascii_grid_origin_compatibility(coverage, o) != 1) return nullptr;
  unsigned int tw = 0, th = 0;
  if (hv2_get_coverage_tile_size(coverage, &tw, &th) != 0 || tw == 0 || th == 0) return nullptr;
  // A start equal to the width or height passes when it is a multiple of the tile size, and gives
  // a tile of fill cells only, with a mask of zeros.
  if (start_col > o->width || start_row > o->height || start_col % tw != 0 || start_row % th != 0) return nullptr;
  try {
    hv2::faultPoint("hv2_get_tile_from_ascii_grid_origin");
    const size_t bytes = static_cast<size_t>(cell_bytes(o->sample_type));
    const size_t cells = static_cast<size_t>(tw) * th;
    hv2cov::Buffer pixels(hv2cov::alloc_bytes(static_cast<uint64_t>(cells) * bytes));
    if (!pixels) return nullptr;
    const uint64_t past_right = start_col + static_cast<uint64_t>(tw) > o->width ? start_col + tw - o->width : 0;
    const uint64_t past_bottom = start_row + static_cast<uint64_t>(th) > o->height ? start_row + th - o->height : 0;
    // Must come before the rows are read, which then overwrite the inside cells. A tile wholly
    // inside the grid skips it because every cell is read.
    if (past_right > 0 || past_bottom > 0) {
      unsigned char fill[8];
      fill_cell(o->no_data, o->sample_type, fill);
      for (size_t i = 0; i < cells; i++) std::memcpy(pixels.get() + i * bytes, fill, bytes);
    }
    const size_t in_cols = static_cast<size_t>(tw - past_right);
    for (unsigned int i = 0; i < th && start_row + static_cast<uint64_t>(i) < o->height; i++) {
      if (in_cols == 0) break;
      // Offsets in 64 bits: a copy of 65535 x 65535 DOUBLE cells holds some 34 GB.
      const uint64_t offset = ((static_cast<uint64_t>(start_row) + i) * o->width + start_col) * bytes;
      // Needed for every row: consecutive rows of a tile lie a whole grid row apart in the copy.
      if (fseeko(o->copy, static_cast<off_t>(offset), SEEK_SET) != 0) return nullptr;
      if (std::fread(pixels.get() + static_cast<size_t>(i) * tw * bytes, bytes, in_cols, o->copy) != in_cols)
        return nullptr;
    }
    // Stays empty for a tile wholly inside the grid, which is passed on as a NULL mask of size 0.
    hv2cov::Buffer mask;
    int mask_size = 0;
    if (past_right > 0 || past_bottom > 0) {
      mask.reset(hv2cov::alloc_bytes(cells));
      if (!mask) return nullptr;
      std::memset(mask.get(), 0, cells);
      for (size_t r = 0; r < th - past_bottom; r++) std::memset(mask.get() + r * tw, 1, in_cols);
      mask_size = static_cast<int>(cells);
    }
    // release() hands both buffers over, so nothing in this function frees them after the call.
    return hv2_adopt_raster(tw, th, o->sample_type, HV2_PIXEL_DATAGRID, 1, pixels.release(),
                            static_cast<int>(cells * bytes), nullptr, mask.release(), mask_size, nullptr);
  } catch (...) {
    hv2_call_exception("hv2_get_tile_from_ascii_grid_origin");
    return nullptr;
  }
}

hv2_ascii_grid_destination *hv2_create_ascii_grid_destination(const char *path, unsigned int width, unsigned int height,
                                                              double cell_size, double x, double y, int centered,
                                                              double no_data, int decimal_digits, void *pixels,
                                                              int pixels_size, unsigned char sample_type) {
  const int bytes = cell_bytes(sample_type);
  // All arguments are checked before the file is opened, since opening with "wb" empties an
  // existing file. The size must match exactly: 100 x 50 INT16 cells need 10000 bytes.
  if (path == nullptr || pixels == nullptr || bytes == 0 || pixels_size < 0 ||
      static_cast<uint64_t>(pixels_size) != static_cast<uint64_t>(width) * height * bytes)
    return nullptr;
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr) {
    hv2msg::error("ASCII Destination: Unable to open %s\n", path);
    return nullptr;
  }
  const size_t len = std::strlen(path);
  char *path_copy = static_cast<char *>(std::malloc(len + 1));
  // The zeroed memory is what starts the failed flag as false; it is not assigned below.
  auto *d = static_cast<hv2_ascii_grid_destination *>(std::calloc(1, sizeof(hv2_ascii_grid_destination)));
  if (path_copy == nullptr || d == nullptr) {
    std::free(path_copy);
    std::free(d);
    std::fclose(out);
    return nullptr;
  }
  std::memcpy(path_copy, path, len + 1);
  d->path = path_copy;
  d->out = out;
  d->width = width;
  d->height = height;
  d->cell_size = cell_size;
  d->x = x;
  d->y = y;
  d->centered = centered;
  d->no_data = no_data;
  d->digits = decimal_digits < 0 ? 0 : decimal_digits > 18 ? 18 : decimal_digits;
  d->rows_written = 0;
  d->header = 'N';
  d->pixels = static_cast<unsigned char *>(pixels);
  d->sample_type = sample_type;
  return d;
}

// Reports no write errors, so call hv2_finish_ascii_grid_destination first when the result
// matters. The pixels are released with free and must come from malloc or its kin.
void hv2_destroy_ascii_grid_destination(hv2_ascii_grid_destination *d) {
  if (d == nullptr) return;
  std::free(d->path);
  if (d->out) std::fclose(d->out);
  std::free(d->pixels);
  std::free(d);
}

// The stream is closed even when the flush fails. A second call returns -1, as there is no stream
// left.
int hv2_finish_ascii_grid_destination(hv2_ascii_grid_destination *d) {
  if (d == nullptr || d->out == nullptr) return -1;
  const bool flushed = std::fflush(d->out) == 0 && std::ferror(d->out) == 0;
  const bool closed = std::fclose(d->out) == 0;
  // Keeps destroy from closing the stream twice and makes later header or row calls return -1.
  d->out = nullptr;
  return flushed && closed && !d->failed ? 0 : -1;
}

const char *hv2_get_ascii_grid_destination_path(const hv2_ascii_grid_destination *d) { return d ? d->path : nullptr; }

int hv2_get_ascii_grid_destination_size(const hv2_ascii_grid_destination *d, unsigned int *width,
                                        unsigned int *height) {
  if (d == nullptr) return -1;
  if (width) *width = d->width;
  if (height) *height = d->height;
  return 0;
}

int hv2_get_ascii_grid_destination_lower_left(const hv2_ascii_grid_destination *d, double *x, double *y) {
  if (d == nullptr) return -1;
  if (x) *x = d->x;
  if (y) *y = d->y;
  return 0;
}

int hv2_get_ascii_grid_destination_resolution(const hv2_ascii_grid_destination *d, double *cell_size) {
  if (d == nullptr) return -1;
  if (cell_size) *cell_size = d->cell_size;
  return 0;
}

int hv2_write_ascii_grid_header(hv2_ascii_grid_destination *d) {
  if (d == nullptr || d->out == nullptr || d->header != 'N') return -1;
  // Formatted by SQLite's own printf, whose decimal point does not depend on the locale.
  const char *lines[6] = {"ncols %u\r\n",
                          "nrows %u\r\n",
                          d->centered ? "xllcenter %1.8f\r\n" : "xllcorner %1.8f\r\n",
                          d->centered ? "yllcenter %1.8f\r\n" : "yllcorner %1.8f\r\n",
                          "cellsize %1.8f\r\n",
                          "NODATA_value %1.8f\r\n"};
  const double values[4] = {d->x, d->y, d->cell_size, d->no_data};
  // The two counts come first, so line i takes values[i - 2] from i = 2 on: the cellsize line, i =
  // 4, takes values[2].
  for (int i = 0; i < 6; i++) {
    char *text = i < 2 ? sqlite3_mprintf(lines[i], i == 0 ? d->width : d->height)
                       : sqlite3_mprintf(lines[i], values[i - 2]);
    const bool ok = write_text(d, text);
    sqlite3_free(text);
    if (!ok) return -1;
  }
  // Set only after all six lines are written; until then the row writer refuses to run.
  d->header = 'Y';
  return 0;
}

int hv2_write_ascii_grid_scanlines(hv2_ascii_grid_destination *d, int *rows_written) {
  if (d == nullptr || d->out == nullptr || d->header != 'Y' || d->rows_written >= d->height) return -1;
  const size_t bytes = static_cast<size_t>(cell_bytes(d->sample_type));
  // Held in 64 bits so that the cell index below is not computed in 32 bits.
  const uint64_t row = d->rows_written;
  for (uint32_t c = 0; c < d->width; c++) {
    const unsigned char *p = d->pixels + (row * d->width + c) * bytes;
    char *text = hv2_format_ascii_grid_value(cell_value(p, d->sample_type), d->digits);
    const bool ok = write_text(d, text);
    sqlite3_free(text);
    if (!ok) return -1;
  }
  if (!write_text(d, "\r\n")) return -1;
  // Counted only when the cells and the line end were all accepted, so rows_written covers
  // complete rows.
  d->rows_written++;
  if (rows_written) *rows_written = static_cast<int>(d->rows_written);
  return 0;
}

char *hv2_format_ascii_grid_value(double value, int digits) {
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  char *text = sqlite3_mprintf(" %1.*f", digits, value);
  // Without decimals the zeros are significant: 100 must not become 1. A text without a point,
  // such as that of an infinity, is also left alone.
  if (text == nullptr || digits == 0 || std::strchr(text, '.') == nullptr) return text;
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == '0') text[--len] = '\0';
  // Follows the removal of zeros: with 3 digits " 12.500" becomes " 12.5", and " 3.000" first
  // becomes " 3." and then " 3".
  if (len > 0 && text[len - 1] == '.') text[--len] = '\0';
  return text;
}

}  // extern "C"
