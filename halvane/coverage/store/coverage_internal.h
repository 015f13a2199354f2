/*
 * What the parts of the coverage database share: byte-order routines of every blob format,
 * mask runs, bit packing and the row splitting and joining of tiles. Not part of the public
 * interface.
 */
#ifndef HALVANE_COVERAGE_INTERNAL_H
#define HALVANE_COVERAGE_INTERNAL_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>

#include <libxml/tree.h>
#include <sqlite3.h>

#include "halvane/compression/codec_table.h"
#include "halvane/coverage/coverage.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"

// A group style: its named layers with the flags the database check sets.
struct hv2_group_style_layer {
  char *layer_name;
  char *style_name;
  int layer_valid;
  int style_valid;
  hv2_group_style_layer *next;
};

struct hv2_group_style {
  char *name, *title, *abstract;
  hv2_group_style_layer *first, *last;
  int valid;
};

// The Normalize range of one band of the given sample type: the 2 % cuts of its histogram.
extern "C" void hv2_normalize_band_range(const struct hv2_band_statistics *band, unsigned char sample_type,
                                         double *minimum, double *maximum, double *step);

namespace hv2cov {

// A compression as the refusals name it: its name in the codec table (GIF too, which no tile
// stores), else its code.
inline std::string compression_label(unsigned char compression) {
  const hv2codec::Codec *c = hv2codec::find_codec(compression);
  if (c != nullptr && c->name != nullptr) return c->name;
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(compression));
  return code;
}

// The 256 histogram bins of a band whose bins are not its values each span (max - min) / 255 of
// its range, so that the last one holds the maximum alone. The contrast lookups turn a bin index
// back into a value in steps of (max - min) / 254 of their own.
constexpr double kRangeBinDivisor = 255.0;

// The value of bin 0 of a band whose histogram is indexed by value (bin i holds the value
// origin + i): 0, or -128 for INT8; NaN for the types histogrammed over their range.
inline double value_bin_origin(unsigned char sample_type) {
  switch (sample_type) {
    case HV2_SAMPLE_1_BIT:
    case HV2_SAMPLE_2_BIT:
    case HV2_SAMPLE_4_BIT:
    case HV2_SAMPLE_UINT8: return 0.0;
    case HV2_SAMPLE_INT8: return -128.0;
    default: return std::nan("");
  }
}

// Blob byte order: 1 little-endian, 0 big-endian.
inline int host_is_little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1 ? 1 : 0;
}

template <typename T>
inline T swap_bytes(T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T) / 2; i++) {
    const unsigned char t = b[i];
    b[i] = b[sizeof(T) - 1 - i];
    b[sizeof(T) - 1 - i] = t;
  }
  std::memcpy(&value, b, sizeof(T));
  return value;
}

// Writes value in the blob's order (little_endian flag).
template <typename T>
inline void put(unsigned char *dst, T value, int little_endian) {
  if ((little_endian != 0) != (host_is_little_endian() != 0)) value = swap_bytes(value);
  std::memcpy(dst, &value, sizeof(T));
}

// Reads a value stored in the blob's order.
template <typename T>
inline T get(const unsigned char *src, int little_endian) {
  T value;
  std::memcpy(&value, src, sizeof(T));
  if ((little_endian != 0) != (host_is_little_endian() != 0)) value = swap_bytes(value);
  return value;
}

inline uint32_t crc32_of(const unsigned char *data, size_t size);

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

inline unsigned char *alloc_bytes(uint64_t size) {
  if (size > INT32_MAX) return nullptr;
  return static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : static_cast<size_t>(size)));
}

// Bytes of one sample in tile rows (1 for the sub-byte types); 0 for an unknown type.
int tile_sample_bytes(unsigned char sample_type);
bool is_sub_byte(unsigned char sample_type);

// Header values of an odd tile blob.
struct OddHeader {
  int little_endian;
  unsigned char compression, sample_type, pixel_type, num_bands;
  unsigned short width, height, row_stride, rows;
  uint32_t pixels_raw, pixels_stored, mask_raw, mask_stored;
  uint32_t crc;
  const unsigned char *pixels;
  const unsigned char *mask;
};
bool read_odd_header(const unsigned char *blob, int size, OddHeader *out);

// While it lives, the tile blobs given (the pair an import has just encoded and is inserting) pass
// the header checks of this thread without their checksums being computed again: the encoder has
// just computed and written them, and the same bytes at the same place are all that is read. Only
// blobs this library made may be vouched for; blobs from a caller are always checked in full.
class JustEncoded {
 public:
  JustEncoded(const unsigned char *odd, int odd_size, const unsigned char *even, int even_size);
  ~JustEncoded();
  JustEncoded(const JustEncoded &) = delete;
  JustEncoded &operator=(const JustEncoded &) = delete;
  // Whether this thread vouches for the blob of that size at that place.
  static bool vouched(const unsigned char *blob, int size);
};

struct EvenHeader {
  int little_endian;
  unsigned short rows;
  uint32_t pixels_raw, pixels_stored;
  const unsigned char *pixels;
};
bool read_even_header(const unsigned char *blob, int size, const OddHeader &odd, EvenHeader *out);

// Mask run coding; each returns a new buffer or nullptr.
unsigned char *encode_mask_runs(unsigned int width, unsigned int height, const unsigned char *mask,
                                uint32_t *runs_size);
unsigned char *decode_mask_runs(unsigned int width, unsigned int height, const unsigned char *runs, uint32_t runs_size);

// Packing of 1-, 2- and 4-bit rows (bits: 1, 2 or 4), most significant bits first.
unsigned char *pack_rows(unsigned int width, unsigned int height, int bits, const unsigned char *pixels,
                         unsigned int *row_stride, uint32_t *packed_size);
unsigned char *unpack_rows(unsigned int width, unsigned int height, int bits, unsigned int row_stride,
                           const unsigned char *packed, uint64_t packed_size);

// Style documents are outside input: parsed without network access, DTD loading or entity
// substitution, and without touching libxml2's global error handler. NULL when not well-formed.
xmlDoc *parse_style_document(const char *xml);
// Local name equality; the text of the element's text children (NULL when none has content).
bool is_element(const xmlNode *node, const char *name);
const char *first_text(const xmlNode *node);

// One savepoint around a whole operation: released on success, rolled back on failure.
class Savepoint {
 public:
  explicit Savepoint(struct sqlite3 *db) : db_(db) {
    ok_ = sqlite3_exec(db, "SAVEPOINT hv2_coverage_write", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~Savepoint() {
    if (!ok_) return;
    if (!committed_) sqlite3_exec(db_, "ROLLBACK TO hv2_coverage_write", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE hv2_coverage_write", nullptr, nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  int commit(int rc) {
    committed_ = rc == 0;
    return rc;
  }

 private:
  sqlite3 *db_;
  bool ok_ = false, committed_ = false;
};

// While it lives, the writes SQLite makes to the main database file of `db` that continue one
// another are gathered into writes of up to 64 KiB (a database in memory has no file, and a file of
// a host's own VFS may take each write for one page, and the file of a shared cache is used by
// the other connections of that cache from their own threads: nothing is gathered for these). finish()
// writes what is gathered and gives the file its own methods back: SQLITE_OK, or the error of the
// first gathered write that failed, after which SQLite's writes since the start may be incomplete
// and must be rolled back (once finish() has returned). Only for a connection that no other thread
// uses meanwhile.
class GatheredWrites {
 public:
  explicit GatheredWrites(struct sqlite3 *db);
  ~GatheredWrites();
  GatheredWrites(const GatheredWrites &) = delete;
  GatheredWrites &operator=(const GatheredWrites &) = delete;
  int finish();

 private:
  void *state_ = nullptr;
};

// A catalogue write of the public call `name` as one unit: the coverage validators registered,
// work() (0 done, anything else failed) inside a savepoint that is rolled back unless it gives 0;
// -1 when the validators or the savepoint cannot be had or work throws (the call then says why).
template <typename Work>
int write_in_savepoint(const char *name, sqlite3 *db, Work &&work) {
  if (hv2_register_coverage_validators(db) != SQLITE_OK) return -1;
  try {
    Savepoint sp(db);
    if (!sp.ok()) return -1;
    hv2::faultPoint(name);
    return sp.commit(work());
  } catch (...) {
    hv2_call_exception(name);
    return -1;
  }
}

// Brings the coverage's extent and statistics in raster_coverages up to date with one section just
// stored (the coverage's highest section_id), by merging the section's figures into the stored
// ones: the same bytes as recomputing over every section. 0, or -1 (the caller rolls back).
int merge_section_into_catalogue(sqlite3 *db, const char *coverage, int64_t section_id);

// The style a DATAGRID or MULTIBAND layer of a group gets when it names none: "default", opacity
// 1, band 0 alone, no contrast enhancement (gamma 1), no colour map and no relief; NULL when
// memory runs out.
hv2_coverage_style *default_layer_style();

// An ASCII grid origin for a coverage: its NODATA cells, and the NaN cells of an integer sample
// type, take the coverage's no-data value (coverage_no_data may be null: such a grid is then
// refused, naming the first line holding one). With keep_no_data_cells the NODATA cells keep
// their value, as a grid read on its own does.
hv2_ascii_grid_origin *create_ascii_grid_origin(const char *path, int srid, unsigned char sample_type,
                                                const hv2_pixel *coverage_no_data, bool keep_no_data_cells = false);

// hv2_insert_section_tile with the tile's statistics given (made from the raster the blobs were
// encoded from, which the blobs decode back to exactly when the compression is lossless); null
// statistics are computed from the blobs as hv2_insert_section_tile does. The palette is taken
// over in every case.
int insert_section_tile(sqlite3 *handle, unsigned char *blob_odd, int blob_odd_size, unsigned char *blob_even,
                        int blob_even_size, int64_t section_id, int srid, double x_res, double y_res,
                        unsigned int tile_width, unsigned int tile_height, double section_miny, double section_maxx,
                        double tile_minx, double tile_maxy, double *tile_maxx, double *tile_miny, hv2_palette *palette,
                        const hv2_pixel *no_data, sqlite3_stmt *tiles, sqlite3_stmt *data,
                        hv2_raster_statistics *accumulator, const hv2_raster_statistics *statistics);

}  // namespace hv2cov

#include <zlib.h>

inline uint32_t hv2cov::crc32_of(const unsigned char *data, size_t size) {
  return static_cast<uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

#endif
