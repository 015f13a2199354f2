// Section pyramids of 1-, 2-, 4-bit and palette coverages, made from the section's raw pixels:
// the whole section is read once at full resolution and every level is computed from it with
// area weights, as grey (MONOCHROME) or true colour (PALETTE).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "halvane/coverage/pyramid/pyramid_internal.h"

namespace hv2pyr {

using hv2cov::Buffer;

// Picks the colour that build_raw paints into a level before rescaling. White is the answer
// whenever nothing better is found: a null coverage, no no-data pixel, a failed query, a NULL
// palette or an index past the palette's end.
void get_coverage_background(sqlite3 *db, const hv2_coverage *cvg, unsigned char *red, unsigned char *green,
                             unsigned char *blue) {
  *red = *green = *blue = 255;
  if (cvg == nullptr || cvg->no_data == nullptr) return;
  unsigned char v = 0;
  std::memcpy(&v, &cvg->no_data->samples[0], 1);
  // For monochrome a sample of 1 is black and anything else stays white, the same reading
  // rescale_raw_section gives to raw pixels. No palette is needed, so the database isn't touched.
  if (cvg->pixel_type == HV2_PIXEL_MONOCHROME) {
    if (v == 1) *red = *green = *blue = 0;
    return;
  }
  char *sql = sqlite3_mprintf("SELECT palette FROM raster_coverages WHERE Lower(coverage_name) = Lower(%Q)", cvg->name);
  sqlite3_stmt *stmt = prepare_logged(db, sql);
  if (stmt == nullptr) return;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SELECT section_info; sqlite3_step() error: %s\n", sqlite3_errmsg(db));
      break;
    }
    if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB) continue;
    hv2_palette *p = hv2_palette_from_blob(static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0)),
                                           sqlite3_column_bytes(stmt, 0));
    // The no-data value is an index into packed three-byte entries: index 5 reads bytes 15, 16 and
    // 17. The bound check must come first, because v can be as high as 255 while the palette may
    // be shorter.
    if (p != nullptr && v < p->num_entries) {
      *red = p->entries[3 * v];
      *green = p->entries[3 * v + 1];
      *blue = p->entries[3 * v + 2];
    }
    hv2_destroy_palette(p);
  }
  sqlite3_finalize(stmt);
}

// Reads the pixel size of level 0, from which build_raw derives every level's resolution and tile
// extent. The outputs may already be written when 0 is returned, so use them only after a 1.
int load_base_resolution(sqlite3 *db, const char *coverage, double *x_res, double *y_res) {
  // A table name can't be bound as a statement parameter, so it goes into the text through
  // quoted().
  const std::string sql = "SELECT x_resolution_1_1, y_resolution_1_1 FROM " +
                          quoted(std::string(coverage) + "_levels") + " WHERE pyramid_level = 0";
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    hv2msg::error("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(db));
    return 0;
  }
  int found = 0;
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::error("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(db));
      found = 0;
      break;
    }
    // Only REAL values count; a NULL or an INTEGER in either column makes the row be skipped as if
    // absent.
    if (sqlite3_column_type(stmt, 0) != SQLITE_FLOAT || sqlite3_column_type(stmt, 1) != SQLITE_FLOAT) continue;
    *x_res = sqlite3_column_double(stmt, 0);
    *y_res = sqlite3_column_double(stmt, 1);
    found = 1;
  }
  sqlite3_finalize(stmt);
  // Zero, negative, infinite and NaN resolutions are refused here, since they would give tiles
  // with an empty, reversed or undefined extent.
  return found && *x_res > 0 && *y_res > 0 && std::isfinite(*x_res) && std::isfinite(*y_res) ? 1 : 0;
}

namespace {

// Finalizes its statement on every return path. A holder whose prepare never ran is fine too, as
// sqlite3_finalize does nothing on a null pointer.
struct StmtHolder {
  sqlite3_stmt *s = nullptr;
  ~StmtHolder() { sqlite3_finalize(s); }
};

// The section's level-0 pixels, one byte each, no-data where no tile lands.
unsigned char *get_section_raw_raster_data(sqlite3 *db, const char *coverage, int64_t section_id, unsigned width,
                                           unsigned height, unsigned char sample, unsigned char pixel, double minx,
                                           double maxy, double x_res, double y_res, const hv2_palette *palette,
                                           const hv2_pixel *no_data) {
  const bool sub_byte = sample == HV2_SAMPLE_1_BIT || sample == HV2_SAMPLE_2_BIT || sample == HV2_SAMPLE_4_BIT;
  if (!sub_byte && !(sample == HV2_SAMPLE_UINT8 && pixel == HV2_PIXEL_PALETTE)) return nullptr;
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, which would wrap in 32 bits and slip
  // under the limit below.
  const uint64_t size = static_cast<uint64_t>(width) * height;
  if (size > HV2_MAX_RAW_PYRAMID_PIXELS) return nullptr;
  // An empty section still asks for one byte, because calloc may return null for size zero and
  // that would be taken for lack of memory.
  Buffer buf(static_cast<unsigned char *>(std::calloc(size == 0 ? 1 : static_cast<size_t>(size), 1)));
  if (!buf) {
    hv2msg::error("get_section_raw_raster_data: Insufficient Memory !!!\n");
    return nullptr;
  }
  StmtHolder tiles, data;
  // The top-left corner of each tile comes along with its id, so that the tile can be placed
  // relative to the section's minx and maxy.
  std::string sql = "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM " +
                    quoted(std::string(coverage) + "_tiles") + " WHERE pyramid_level = 0 AND section_id = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &tiles.s, nullptr) != SQLITE_OK) {
    hv2msg::report("SELECT section raw tiles SQL error: %s\n", sqlite3_errmsg(db));
    return nullptr;
  }
  sql = "SELECT tile_data_odd, tile_data_even FROM " + quoted(std::string(coverage) + "_tile_data") +
        " WHERE tile_id = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &data.s, nullptr) != SQLITE_OK) {
    hv2msg::report("SELECT section raw tiles data(2) SQL error: %s\n", sqlite3_errmsg(db));
    return nullptr;
  }
  // The fill has to precede the loading: tiles overwrite their own area, and what no tile covers
  // keeps the no-data value.
  if (pixel == HV2_PIXEL_PALETTE)
    hv2_fill_palette_no_data_buffer(buf.get(), width, height, no_data);
  else
    hv2_fill_no_data_buffer(buf.get(), width, height, sample, 1, no_data);
  if (!hv2_load_dbms_section_tiles(db, section_id, tiles.s, data.s, buf.get(), width, height, sample, 1, x_res, y_res,
                                   minx, maxy, HV2_SCALE_1_1, palette, no_data))
    return nullptr;
  // Ownership passes to the caller; on the earlier returns the Buffer still holds the pixels and
  // frees them.
  return buf.release();
}

// Cuts one tile out of a level; the mask only where the tile reaches past the level.
bool extract_level_tile(unsigned char level_pixel, const unsigned char *level, unsigned row_off, unsigned col_off,
                        unsigned level_w, unsigned level_h, unsigned tw, unsigned th, const hv2_pixel *no_data,
                        Buffer *tile, Buffer *mask, int *mask_size) {
  const unsigned b = level_pixel == HV2_PIXEL_RGB ? 3 : 1;
  tile->reset(hv2cov::alloc_bytes(static_cast<uint64_t>(tw) * th * b));
  if (!*tile) return false;
  hv2_fill_no_data_buffer(tile->get(), tw, th, HV2_SAMPLE_UINT8, static_cast<unsigned char>(b), no_data);
  *mask_size = 0;
  // With a level 300 wide and tiles of 256, the tile at column 256 would end at 512, so it gets a
  // mask: 1 in its first 44 columns and 0 in the other 212. A tile wholly inside the level leaves
  // the mask empty and its size 0.
  if (static_cast<uint64_t>(row_off) + th > level_h || static_cast<uint64_t>(col_off) + tw > level_w) {
    mask->reset(hv2cov::alloc_bytes(static_cast<uint64_t>(tw) * th));
    if (!*mask) return false;
    for (unsigned i = 0; i < th; i++)
      for (unsigned j = 0; j < tw; j++)
        mask->get()[static_cast<size_t>(i) * tw + j] =
            static_cast<uint64_t>(row_off) + i < level_h && static_cast<uint64_t>(col_off) + j < level_w ? 1 : 0;
    *mask_size = static_cast<int>(tw * th);
  }
  for (unsigned i = 0; i < th && row_off + i < level_h; i++) {
    // The inner min keeps the unsigned subtraction from wrapping if col_off lies past the level.
    // In the 300-wide example this gives n = min(256, 300 - 256) = 44.
    const unsigned n = std::min(tw, level_w - std::min(level_w, col_off));
    if (n == 0) break;
    // Source rows are level_w pixels apart and target rows tw pixels apart, hence one copy per
    // row.
    std::memcpy(tile->get() + static_cast<size_t>(i) * tw * b,
                level + (static_cast<size_t>(row_off + i) * level_w + col_off) * b, static_cast<size_t>(n) * b);
  }
  return true;
}

// What differs between the low-bit and the UINT8 palette builds; build_raw is otherwise shared by
// both.
struct Family {
  bool palette_required;
  unsigned divisor_step;  // from one level to the next: 2 (low-bit) or 4 (UINT8 palette); level 1 is 1:2
  unsigned char compression;
};

// Loads the section once, then for each level rescales, records the level and cuts, encodes and
// stores its tiles. Returns 1 after the first level smaller than a tile in both directions. A
// failure returns 0 without undoing the levels and tiles already inserted, which is left to the
// caller.
int build_raw(sqlite3 *db, const char *coverage, const char *section, unsigned char sample, unsigned char pixel,
              int srid, unsigned tw, unsigned th, const unsigned char bg[3], const Family &fam) {
  SectionInfo info;
  if (!load_section_info(db, coverage, section, &info)) return 0;
  // Without a palette rescale_raw_section returns early, and the levels would hold nothing but
  // background.
  if (fam.palette_required && info.palette == nullptr) return 0;
  double base_x = 0, base_y = 0;
  if (!load_base_resolution(db, coverage, &base_x, &base_y)) return 0;
  // Kept for the whole loop: each level is computed from these base pixels and not from the level
  // before, so rounding doesn't build up.
  Buffer raw(get_section_raw_raster_data(db, coverage, info.id, info.width, info.height, sample, pixel, info.minx,
                                         info.maxy, base_x, base_y, info.palette, info.no_data));
  if (!raw) return 0;
  Statements st;
  if (!prepare_pyramid_statements(db, coverage, &st)) return 0;
  const unsigned char level_pixel = pixel == HV2_PIXEL_MONOCHROME ? HV2_PIXEL_GRAYSCALE : HV2_PIXEL_RGB;
  const unsigned bands = level_pixel == HV2_PIXEL_RGB ? 3 : 1;
  // The divisor runs 2, 4, 8 with a step of 2, and 2, 8, 32 with a step of 4. xr and yr must be
  // multiplied along with it, so that they stay the base resolution times d.
  uint64_t d = 2;
  double xr = 2 * base_x, yr = 2 * base_y;
  for (int k = 1;; k++) {
    // Every base pixel lands in the level: its size is the base size divided by the factor,
    // rounded up, and its last row and column are the means of what they cover.
    const unsigned lw = static_cast<unsigned>((info.width + d - 1) / d),
                   lh = static_cast<unsigned>((info.height + d - 1) / d);
    Buffer level(hv2cov::alloc_bytes(static_cast<uint64_t>(lw) * lh * bands));
    if (!level) return 0;
    // Grey levels depend on this paint: rescale_raw_section compares with the value already there
    // and writes only darker ones, so the rest keep the background.
    for (size_t p = 0; p < static_cast<size_t>(lw) * lh; p++)
      for (unsigned b = 0; b < bands; b++) level.get()[p * bands + b] = bg[b];
    rescale_raw_section(level.get(), pixel, raw.get(), info.width, info.height, static_cast<unsigned>(d), lw, lh,
                        info.palette);
    if (!insert_pyramid_level(db, k, xr, yr, st.level_insert)) return 0;
    // Rows run downwards while map y grows upwards, so y starts at the section's top edge and
    // drops by one tile height per row of tiles.
    double y = info.maxy;
    for (unsigned row = 0; row < lh; row += th, y -= th * yr) {
      double x = info.minx;
      for (unsigned col = 0; col < lw; col += tw, x += tw * xr) {
        // Made anew for every tile, because each raster takes over its no-data pixel.
        hv2_pixel *tile_nd = nullptr;
        if (info.no_data != nullptr) {
          tile_nd = hv2_create_pixel(HV2_SAMPLE_UINT8, level_pixel, static_cast<unsigned char>(bands));
          for (unsigned b = 0; b < bands && tile_nd != nullptr; b++)
            hv2_set_pixel_sample_uint8(tile_nd, static_cast<unsigned char>(b), bg[b]);
        }
        Buffer tile, mask;
        int mask_size = 0;
        if (!extract_level_tile(level_pixel, level.get(), row, col, lw, lh, tw, th, info.no_data, &tile, &mask,
                                &mask_size)) {
          // tile_nd is a plain pointer, so until a raster has taken it, each failure path must
          // destroy it by hand; the two Buffers look after themselves.
          hv2_destroy_pixel(tile_nd);
          hv2msg::error("ERROR: unable to extract a Pyramid Tile\n");
          return 0;
        }
        hv2_raster *r = hv2_create_raster(tw, th, HV2_SAMPLE_UINT8, level_pixel, static_cast<unsigned char>(bands),
                                          tile.get(), static_cast<int>(tw * th * bands), nullptr, mask.get(), mask_size,
                                          tile_nd);
        if (r == nullptr) {
          hv2_destroy_pixel(tile_nd);
          hv2msg::error("ERROR: unable to create a Pyramid Tile\n");
          return 0;
        }
        // The raster now owns the pixels, the mask and tile_nd, and hv2_destroy_raster below frees
        // them. Without these releases the Buffers would free the same memory a second time.
        tile.release();
        mask.release();
        // The extent is that of a full tile even at the right and bottom edges, where the mask
        // tells which pixels belong to the level.
        const int ok =
            encode_and_store(db, r, fam.compression, 100, k, info.id, srid, x, y - th * yr, x + tw * xr, y, st);
        hv2_destroy_raster(r);
        if (!ok) return 0;
      }
    }
    // A 1000 x 600 section with 256 x 256 tiles and a step of 2 gives 500 x 300, then 250 x 150,
    // and stops there. Both sides must be strictly smaller, so a level of exactly 256 x 256 is
    // followed by another.
    if (lw < tw && lh < th) return 1;
    d *= fam.divisor_step;
    xr *= fam.divisor_step;
    yr *= fam.divisor_step;
    // Bounds the loop when the size test can't end it: sizes are rounded up, so with tiles one
    // pixel wide a non-empty level never gets narrower than a tile.
    if (d > (1u << 20)) return 0;
  }
}

}  // namespace

// The caller must have filled level beforehand, as it isn't written at all for a palette source
// without a palette, and only in part for a grey one.
void rescale_raw_section(unsigned char *level, unsigned char source_pixel, const unsigned char *raw, unsigned src_w,
                         unsigned src_h, unsigned factor, unsigned level_w, unsigned level_h,
                         const hv2_palette *palette) {
  const bool pal = source_pixel == HV2_PIXEL_PALETTE;
  if (pal && palette == nullptr) return;
  if (level_w == 0 || level_h == 0 || factor == 0) return;
  // Level pixel (x, y) is the mean of the base pixels from (x, y) x factor up to the next
  // multiple, cut at the base's edge: a reduction by exactly the level's factor.
  for (unsigned y = 0; y < level_h; y++) {
    // With 5 source rows and a factor of 2, level row 2 starts at 4 and is cut from 6 to 5, so it
    // averages a single row.
    const uint64_t r0 = static_cast<uint64_t>(y) * factor, r1 = std::min<uint64_t>(r0 + factor, src_h);
    for (unsigned x = 0; x < level_w; x++) {
      const uint64_t c0 = static_cast<uint64_t>(x) * factor, c1 = std::min<uint64_t>(c0 + factor, src_w);
      double sr = 0, sg = 0, sb = 0, ws = 0;
      for (uint64_t r = r0; r < r1; r++) {
        for (uint64_t c = c0; c < c1; c++) {
          const unsigned char v = raw[static_cast<size_t>(r) * src_w + static_cast<size_t>(c)];
          unsigned char red = 0, green = 0, blue = 0;
          if (pal) {
            // An index beyond the palette counts as black and still weighs in the mean.
            if (v < palette->num_entries) {
              red = palette->entries[3 * v];
              green = palette->entries[3 * v + 1];
              blue = palette->entries[3 * v + 2];
            }
          } else if (v != 1) {
            red = green = blue = 255;
          }
          sr += red;
          sg += green;
          sb += blue;
          ws += 1;
        }
      }
      // ws is the number of pixels summed; it is 0 only if the block lies wholly outside the
      // source, where dividing would give NaN.
      if (ws != 0) {
        sr /= ws;
        sg /= ws;
        sb /= ws;
      }
      sr = std::min(sr, 255.0);
      sg = std::min(sg, 255.0);
      sb = std::min(sb, 255.0);
      const size_t o = static_cast<size_t>(y) * level_w + x;
      if (pal) {
        level[3 * o] = static_cast<unsigned char>(sr);
        level[3 * o + 1] = static_cast<unsigned char>(sg);
        level[3 * o + 2] = static_cast<unsigned char>(sb);
      } else if (sr <= 224 && level[o] > sr) {
        // Means above 224 leave the background alone. One black pixel in a 2 x 2 block gives 765 /
        // 4 = 191.25, stored as 191; one in a 4 x 4 block gives about 239 and isn't drawn, while
        // two give 223.125, stored as 223.
        level[o] = static_cast<unsigned char>(sr);
      }
    }
  }
}

// The unnamed argument is ignored: these levels are stored as PNG whatever the caller passes. Each
// level halves the one before.
int build_low_bit_section_pyramid(sqlite3 *db, const char *coverage, const char *section, unsigned char sample,
                                  unsigned char pixel, unsigned char, int srid, unsigned tw, unsigned th,
                                  unsigned char red, unsigned char green, unsigned char blue) {
  const unsigned char bg[3] = {red, green, blue};
  return build_raw(db, coverage, section, sample, pixel, srid, tw, th, bg, Family{false, 2, HV2_COMPRESSION_PNG});
}

// Levels come out as true colour in JPEG at 1:2, 1:8, 1:32 and so on, and the build fails if the
// section has no palette.
int build_palette_section_pyramid(sqlite3 *db, const char *coverage, const char *section, int srid, unsigned tw,
                                  unsigned th, unsigned char red, unsigned char green, unsigned char blue) {
  const unsigned char bg[3] = {red, green, blue};
  return build_raw(db, coverage, section, HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, srid, tw, th, bg,
                   Family{true, 4, HV2_COMPRESSION_JPEG});
}

}  // namespace hv2pyr
